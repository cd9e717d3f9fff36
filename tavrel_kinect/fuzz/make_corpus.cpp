// Writes the fuzz harness's seed corpus: one frame script (frame_script.h)
// per defect class, and a manifest that says what each script must do:
//
//   <file> TAB hands TAB <n>              Hands messages published after the prelude
//   <file> TAB refuse TAB <i> TAB <j> TAB <text>
//                                         record i completes a pair with record j whose cloud its frame
//                                         refuses with exactly <text>, and the frame puts out nothing else
//   <file> TAB drop TAB <i>               record i cannot be deserialised (the transport drops it)
//   <file> TAB answers TAB <i>            record i completes a frame that publishes or prints something
//   <file> TAB same TAB <other file>      publishes and prints exactly what <other file> does
//   <file> TAB prints TAB <i> TAB <text>  record i completes a frame whose console text holds <text>
//
// Every seed runs with the rules its prelude byte picks (frame_script.h,
// settingsOf()); the seeds of the opt-in rules are named after them.
//
// Usage: make_fuzz_corpus <corpus directory> <manifest file>
// (the directory is created; seeds of the same names are overwritten). The
// manifest lives outside the corpus so that the fuzzer does not take it for
// a seed. test_corpus_replay replays the committed corpus against it:
//   make_fuzz_corpus tavrel_kinect/fuzz/corpus tavrel_kinect/fuzz/corpus.manifest
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "frame_script.h"

namespace
{

using namespace tavrel_kinect::script;
using sensor_msgs::PointCloud2;
using tavrel_kinect::test::bodyCloudOf;
using tavrel_kinect::test::cloudOf;
using tavrel_kinect::test::makeField;
using tavrel_kinect::test::setJoint;
using tavrel_kinect::test::skeletonsOf;
using tavrel_kinect::test::stamped;
using tavrel_kinect::test::xyzCloud;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

struct Seed
{
  std::string name;
  uint8_t prelude = kPreludeNone;
  std::vector<Record> records;
  std::vector<std::string> expectations;

  Seed(std::string n, uint8_t p = kPreludeNone) : name(std::move(n)), prelude(p) {}

  void skeletons(body_msgs::Skeletons s, uint32_t seq, ros::Time t) { records.push_back(record(stamped(s, seq, t))); }
  void cloud(PointCloud2 c, uint32_t seq, ros::Time t) { records.push_back(record(stamped(c, seq, t))); }
  void frame(const Person& p, uint32_t seq, ros::Time t, bool body = false, bool joined = false)
  {
    addFrame(records, p, seq, t, body, joined);
  }
  void raw(RecordKind kind, std::vector<uint8_t> bytes) { records.push_back(Record{ kind, std::move(bytes) }); }

  void hands(int n) { expectations.push_back("hands\t" + std::to_string(n)); }
  void refuse(size_t record, size_t partner, const std::string& text)
  {
    expectations.push_back("refuse\t" + std::to_string(record) + "\t" + std::to_string(partner) + "\t" + text);
  }
  void drop(size_t record) { expectations.push_back("drop\t" + std::to_string(record)); }
  void answers(size_t record) { expectations.push_back("answers\t" + std::to_string(record)); }
  void same(const std::string& other) { expectations.push_back("same\t" + other); }
  void prints(size_t record, const std::string& text)
  {
    expectations.push_back("prints\t" + std::to_string(record) + "\t" + text);
  }
};

ros::Time at(double seconds)
{
  return ros::Time(seconds);
}

/** After a prelude (sequence numbers 1 to 13 at 100 s) scripts go on from seq 100 at 101 s. */
const uint32_t kSeq = 100;
const double kT = 101.0;

PointCloud2 goodCloud()
{
  return cloudOf(Person(), 4);
}

void setU32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
  for (int k = 0; k < 4; ++k)
    b[at + k] = uint8_t(v >> (8 * k));
}

/** Byte offset of the field count in a serialised cloud with header frame id @p frame_id. */
size_t fieldCountOffset(const std::string& frame_id)
{
  return 12 + 4 + frame_id.size() + 8;
}

// ------------------------------------------------------------ unreadable clouds

struct CloudDefect
{
  const char* name;
  std::function<void(PointCloud2&)> damage;
  std::function<std::string(const PointCloud2&)> text;  ///< the defect; null for a cloud that can be read
};

std::string str(uint64_t v)
{
  return std::to_string(v);
}

/** The end of the last read of a cloud whose x, y and z lie in its first 12 bytes. */
uint64_t lastRead(const PointCloud2& c)
{
  return (uint64_t(c.height) - 1) * c.row_step + (uint64_t(c.width) - 1) * c.point_step + 12;
}

/** The defect of a cloud whose last read ends at @p end, past its data. */
std::string pastData(const PointCloud2& c, uint64_t end)
{
  return "data holds " + str(c.data.size()) + " bytes, but its last point ends at byte " + str(end) +
         " (row_step " + str(c.row_step) + ", point_step " + str(c.point_step) + ")";
}

/** The defect of a cloud whose points' x, y and z, spanning @p span bytes, overlap within a row. */
std::string pointsOverlap(const PointCloud2& c, uint64_t span)
{
  return "point_step " + str(c.point_step) + " is less than " + str(span) +
         ", the span of x, y and z: points would overlap";
}

/** The defect of a cloud whose rows overlap; its points' x, y and z span @p span bytes. */
std::string rowsOverlap(const PointCloud2& c, uint64_t span)
{
  return "row_step " + str(c.row_step) + " is less than " + str((uint64_t(c.width) - 1) * c.point_step + span) +
         ", the span of a row's x, y and z: rows would overlap";
}

/**
 * Damage that leaves reads outside the data, fields the conversion cannot
 * take, or points whose coordinates overlap.
 */
std::vector<CloudDefect> cloudDefects()
{
  using F = std::function<std::string(const PointCloud2&)>;
  auto fixed = [](std::string s) -> F { return [s](const PointCloud2&) { return s; }; };
  auto past = [](const PointCloud2& c) { return pastData(c, lastRead(c)); };
  std::vector<CloudDefect> d;
  d.push_back({ "short_of_last_read", [](PointCloud2& c) { c.data.resize(lastRead(c) - 1); }, past });
  d.push_back({ "empty_data", [](PointCloud2& c) { c.data.clear(); }, past });
  d.push_back({ "data_rows_overflow_32bit",
                [](PointCloud2& c) {
                  c.height = 2;
                  c.row_step = 0x80000000u;
                },
                past });
  d.push_back({ "zero_point_step_short_data",
                [](PointCloud2& c) {
                  c.point_step = 0;
                  c.row_step = 0;
                  c.data.resize(11);
                },
                past });
  d.push_back({ "field_outside_point", [](PointCloud2& c) { c.fields[0].offset = 13; },
                [](const PointCloud2& c) { return pastData(c, lastRead(c) - 12 + 13 + 4); } });
  d.push_back({ "field_offset_wraps_32bit", [](PointCloud2& c) { c.fields[1].offset = 0xFFFFFFFEu; },
                [](const PointCloud2& c) { return pastData(c, lastRead(c) - 12 + 0xFFFFFFFEull + 4); } });
  d.push_back({ "missing_x", [](PointCloud2& c) { c.fields.erase(c.fields.begin()); },
                fixed("no field named 'x'") });
  d.push_back({ "missing_z", [](PointCloud2& c) { c.fields.pop_back(); }, fixed("no field named 'z'") });
  d.push_back({ "no_fields", [](PointCloud2& c) { c.fields.clear(); }, fixed("no field named 'x'") });
  d.push_back({ "renamed_field", [](PointCloud2& c) { c.fields[1].name = "Y"; }, fixed("no field named 'y'") });
  d.push_back({ "duplicate_x_first_float64",
                [](PointCloud2& c) { c.fields.insert(c.fields.begin(), makeField("x", 0, 8)); },
                fixed("field 'x' has datatype 8, not FLOAT32 (7)") });
  d.push_back({ "y_float64", [](PointCloud2& c) { c.fields[1].datatype = 8; },
                fixed("field 'y' has datatype 8, not FLOAT32 (7)") });
  d.push_back({ "z_int32", [](PointCloud2& c) { c.fields[2].datatype = 5; },
                fixed("field 'z' has datatype 5, not FLOAT32 (7)") });
  d.push_back({ "x_datatype_0", [](PointCloud2& c) { c.fields[0].datatype = 0; },
                fixed("field 'x' has datatype 0, not FLOAT32 (7)") });
  d.push_back({ "x_datatype_255", [](PointCloud2& c) { c.fields[0].datatype = 255; },
                fixed("field 'x' has datatype 255, not FLOAT32 (7)") });
  d.push_back({ "x_count_2", [](PointCloud2& c) { c.fields[0].count = 2; },
                fixed("field 'x' has count 2, not 1") });
  d.push_back({ "y_count_3", [](PointCloud2& c) { c.fields[1].count = 3; },
                fixed("field 'y' has count 3, not 1") });
  d.push_back({ "width_height_over_limit",
                [](PointCloud2& c) {
                  c.width = 65536;
                  c.height = 65537;
                },
                fixed("width x height = 65536 x 65537 exceeds the limit of 33554432 points") });
  d.push_back({ "width_height_wraps_32bit",
                [](PointCloud2& c) {
                  c.width = 65536;
                  c.height = 65536;
                },
                fixed("width x height = 65536 x 65536 exceeds the limit of 33554432 points") });
  d.push_back({ "huge_width_one_row",
                [](PointCloud2& c) { c.width = 0xFFFFFFFFu; },
                fixed("width 4294967295 exceeds the limit of 33554432 points") });
  d.push_back({ "huge_height_one_column",
                [](PointCloud2& c) {
                  c.width = 1;
                  c.height = 0xFFFFFFFFu;
                  c.row_step = 0;
                },
                fixed("height 4294967295 exceeds the limit of 33554432 rows") });
  d.push_back({ "width_point_step_overflow_32bit",
                [](PointCloud2& c) {
                  c.width = 1u << 25;
                  c.point_step = 1024;
                  c.row_step = 0xFFFFFFFFu;
                },
                past });
  // A few bytes standing for many points.
  d.push_back({ "zero_point_step", [](PointCloud2& c) { c.point_step = 0; },
                [](const PointCloud2& c) { return pointsOverlap(c, 12); } });
  d.push_back({ "tiny_point_step",
                [](PointCloud2& c) {
                  c.point_step = 8;
                  c.row_step = 8 * c.width;
                },
                [](const PointCloud2& c) { return pointsOverlap(c, 12); } });
  d.push_back({ "field_past_point_step",
                [](PointCloud2& c) {
                  c.fields[2].offset = 24;  // the next point's z; the last point's lies past its point
                  c.data.resize(c.data.size() + 12);
                },
                [](const PointCloud2& c) { return pointsOverlap(c, 28); } });
  d.push_back({ "overlapping_rows",
                [](PointCloud2& c) {
                  c.width = 4;
                  c.height = 5;
                  c.row_step = 16;
                },
                [](const PointCloud2& c) { return rowsOverlap(c, 12); } });
  d.push_back({ "few_bytes_claim_many_points",
                [](PointCloud2& c) {
                  c.data.resize(28);
                  c.width = 1u << 24;
                  c.height = 1;
                  c.point_step = 0;
                  c.row_step = 0;
                },
                [](const PointCloud2& c) { return pointsOverlap(c, 12); } });
  return d;
}

/**
 * Layouts that look wrong but whose every read stays inside the data and
 * whose points' coordinates do not overlap: read as they are.
 */
std::vector<CloudDefect> readableOddities()
{
  std::vector<CloudDefect> d;
  d.push_back({ "unread_tail_cut", [](PointCloud2& c) { c.data.resize(lastRead(c)); }, nullptr });
  d.push_back({ "one_point_zero_point_step",
                [](PointCloud2& c) {
                  c.width = 1;
                  c.point_step = 0;
                  c.row_step = 0;
                },
                nullptr });
  d.push_back({ "rows_back_to_back",
                [](PointCloud2& c) {
                  c.width = 4;
                  c.height = 2;
                  c.row_step = 3 * 16 + 12;  // each row starts where the last one's last z ends
                },
                nullptr });
  d.push_back({ "row_step_short", [](PointCloud2& c) { c.row_step -= 1; }, nullptr });
  d.push_back({ "huge_width_no_rows",
                [](PointCloud2& c) {
                  c.width = 0xFFFFFFFFu;
                  c.height = 0;
                },
                nullptr });
  d.push_back({ "huge_height_no_columns",
                [](PointCloud2& c) {
                  c.width = 0;
                  c.height = 0xFFFFFFFFu;
                  c.row_step = 0;
                },
                nullptr });
  d.push_back({ "no_points_no_fields",
                [](PointCloud2& c) {
                  c.width = 0;
                  c.fields.clear();
                  c.data.clear();
                },
                nullptr });
  return d;
}

/**
 * A good frame (records 0, 1); a skeleton and the damaged cloud, which pair
 * (2, 3); a good cloud within the stamp window of that skeleton, which has
 * taken part in a pair and must not pair again (4); a fresh skeleton with
 * only the right hand tracked, which pairs with that cloud (5). An
 * unreadable cloud is refused by its frame, which reads it at the first
 * tracked hand; a readable one makes a frame of its own.
 */
Seed damagedCloudSeed(const CloudDefect& d, uint8_t prelude)
{
  Seed s(std::string("cloud_") + d.name, prelude);
  s.frame(Person(), kSeq, at(kT));
  s.skeletons(skeletonsOf(Person()), kSeq + 1, at(kT + 0.033));
  PointCloud2 bad = goodCloud();
  d.damage(bad);
  s.cloud(bad, kSeq + 1, at(kT + 0.033));
  s.cloud(goodCloud(), kSeq + 2, at(kT + 0.033));
  Person right_hand_only;
  right_hand_only.skel.left_hand.confidence = 0.0f;
  s.skeletons(skeletonsOf(right_hand_only), kSeq + 2, at(kT + 0.066));
  if (d.text)
  {
    s.refuse(3, 2, d.text(bad));
    s.hands(2);
  }
  else
  {
    s.answers(3);
    s.hands(3);
  }
  s.answers(5);
  return s;
}

/**
 * Frames of @p prelude's mode whose middle frame tracks no hand: its cloud
 * is never read, so an unreadable one (@p bad) changes nothing. Without a
 * prelude the first frame holds the hands together, and the middle frame's
 * recognition reports them.
 */
Seed handlessFrameSeed(const std::string& name, uint8_t prelude, const CloudDefect* bad)
{
  Seed s(name, prelude);
  s.frame(prelude == kPreludeNone ? Person().handsTogether() : Person(), kSeq, at(kT));
  Person no_hands;
  no_hands.skel.left_hand.confidence = 0.25f;
  no_hands.skel.right_hand.confidence = 0.0f;
  s.skeletons(skeletonsOf(no_hands), kSeq + 1, at(kT + 0.033));
  PointCloud2 cloud = goodCloud();
  if (bad)
    bad->damage(cloud);
  s.cloud(cloud, kSeq + 1, at(kT + 0.033));
  s.answers(3);  // a report, a calibration frame, a command or a read-out
  s.frame(Person(), kSeq + 2, at(kT + 0.066));
  s.hands(2);
  return s;
}

// ------------------------------------------------------------ accepted layouts

/** Re-lays the points of @p c with fields in @p order ("xyz" etc.), @p step bytes a point, @p pad bytes after each row of @p rows rows. */
PointCloud2 relayout(const PointCloud2& c, const std::string& order, uint32_t step, uint32_t rows, uint32_t pad)
{
  PointCloud2 out;
  out.header = c.header;
  const uint32_t n = c.width * c.height;
  out.height = rows;
  out.width = n / rows;
  out.point_step = step;
  out.row_step = out.width * step + pad;
  out.is_dense = c.is_dense;
  for (size_t k = 0; k < order.size(); ++k)
    out.fields.push_back(makeField(std::string(1, order[k]).c_str(), uint32_t(4 * k)));
  out.data.assign(size_t(out.row_step) * rows, 0xAB);
  for (uint32_t i = 0; i < n; ++i)
    for (size_t k = 0; k < order.size(); ++k)
    {
      const size_t src = size_t(i) * 16 + size_t(order[k] - 'x') * 4;
      const size_t dst = size_t(i / out.width) * out.row_step + size_t(i % out.width) * step + 4 * k;
      std::memcpy(&out.data[dst], &c.data[src], 4);
    }
  return out;
}

/** One frame with @p cloud; the same frame with the plain cloud is the reference. */
Seed layoutSeed(const std::string& name, const PointCloud2& cloud, const std::string& reference, uint8_t prelude)
{
  Seed s(name, prelude);
  s.skeletons(skeletonsOf(Person()), kSeq, at(kT));
  s.cloud(cloud, kSeq, at(kT));
  s.hands(1);
  if (!reference.empty())
    s.same(reference);
  return s;
}

std::vector<float> pointsOf(const PointCloud2& c)
{
  std::vector<float> xyz(size_t(c.width) * 3);
  for (size_t i = 0; i < c.width; ++i)
    std::memcpy(&xyz[3 * i], &c.data[16 * i], 12);
  return xyz;
}

// ------------------------------------------------------------ the opt-in rules

/** Stamp of frame @p k of a stream at 30 frames a second from kT (negative: before it). */
ros::Time frameStamp(int k)
{
  return at(kT + k / 30.0);
}

/**
 * The nearest-stamp pairing through late, lost and repeated messages, a gap
 * longer than the window, stamps that jump back and a cloud whose nearest
 * skeleton lies beyond the window: each cloud pairs with its own skeleton
 * where that one arrives. Frames of the standing person.
 */
Seed nearestPairingSeed()
{
  Seed s("nearest_late_lost_gap_and_jump", kNearestPairing);
  const Person p;
  auto S = [&](int k, uint32_t seq) { s.skeletons(skeletonsOf(p), seq, frameStamp(k)); };
  auto C = [&](int k, uint32_t seq) { s.cloud(goodCloud(), seq, frameStamp(k)); };
  S(0, kSeq), C(0, kSeq);                                   // 0, 1: a pair
  S(1, kSeq + 1), S(2, kSeq + 2), C(1, kSeq + 1);           // 2, 3, 4: cloud 1 late, with its own skeleton
  C(2, kSeq + 2);                                           // 5: and cloud 2 with skeleton 2
  S(3, kSeq + 3), C(3, kSeq + 3);                           // 6, 7
  S(5, kSeq + 5), C(4, kSeq + 4);                           // 8, 9: skeleton 4 lost: cloud 4 waits
  C(5, kSeq + 5);                                           // 10: cloud 5 takes skeleton 5
  S(16, kSeq + 16), C(16, kSeq + 16);                       // 11, 12: after a gap of 0.37 s
  S(16, kSeq + 16), C(16, kSeq + 16);                       // 13, 14: the same messages again: stale
  S(-150, kSeq + 1000), C(-150, kSeq + 1000);               // 15, 16: 5.5 s back: afresh
  C(-149, kSeq + 1001), S(-149, kSeq + 1001);               // 17, 18: the cloud first
  C(-134, kSeq + 1002), S(-129, kSeq + 1002);               // 19, 20: 0.17 s apart, beyond the window
  C(-129, kSeq + 1003);                                     // 21: its own skeleton
  for (size_t record : { 1, 4, 5, 10, 12, 16, 18, 21 })
    s.answers(record);
  s.hands(9);
  return s;
}

/**
 * In the drive, with the nearest-stamp pairing: a burst of 300 skeletons in
 * 0.9 s (more than the history keeps), clouds that pair with one in its
 * middle and with its last, stale messages between, and a cloud half a second
 * ahead that pairs with the next skeleton only.
 */
Seed nearestHistorySeed()
{
  Seed s("nearest_burst_over_the_history_drive", kPreludeDrive | kNearestPairing);
  const Person p;
  const double step = 0.003;
  // Only the skeletons that pair hold the person (the others, empty lists,
  // keep the seed small).
  for (uint32_t i = 0; i < 300; ++i)
    s.skeletons(i == 200 || i == 299 ? skeletonsOf(p) : body_msgs::Skeletons(), kSeq + i, at(kT + step * i));
  s.cloud(goodCloud(), kSeq, at(kT + step * 200));              // 300: skeleton 200
  s.cloud(goodCloud(), kSeq + 1, at(kT + step * 100));          // 301: older than the pair's cloud: stale
  s.skeletons(skeletonsOf(p), kSeq + 400, at(kT + step * 150)); // 302: older than the pair's skeleton: stale
  s.skeletons(skeletonsOf(p), kSeq + 401, at(kT + step * 250)); // 303: a kept one's stamp: stale
  s.cloud(goodCloud(), kSeq, at(kT + step * 299 + 0.001));      // 304: the last pair's seq: stale
  // Within three quarters of the skeletons' period after skeleton 299: its
  // own (5 ms after it, the cloud would wait for the next skeleton).
  s.cloud(goodCloud(), kSeq + 2, at(kT + step * 299 + 0.001));  // 305: skeleton 299
  s.cloud(goodCloud(), kSeq + 3, at(kT + step * 299 + 0.5));    // 306: no skeleton near it yet
  s.skeletons(skeletonsOf(p), kSeq + 402, at(kT + step * 299 + 0.51));  // 307: pairs with it
  for (size_t record : { 300, 305, 307 })
    s.answers(record);
  s.hands(3);
  return s;
}

/** The poses of a gesture: the hands together for the depth rules' 3 updates, then @p pose for their 2. */
void heldGesture(std::vector<Person>& poses, const Person& pose)
{
  const tavrel_kinect::DepthTouchSettings held;
  poses.insert(poses.end(), size_t(held.handsFrames), Person().handsTogether());
  poses.insert(poses.end(), size_t(held.touchFrames), pose);
}

/**
 * Gestures confirmed by the cloud, from a fresh detector, the body under the
 * hand where it rests on it: the right hand on the left elbow (the left hand
 * switched on, in frame @p lhand), then on the head (hands together reported
 * in frame @p together, the arms cleared in frame @p cleared).
 */
std::vector<Person> depthGesturePoses(int& lhand, int& together, int& cleared)
{
  const Person start;
  std::vector<Person> poses;
  heldGesture(poses, Person().rightHandOn(start.skel.left_elbow));
  poses.push_back(Person());
  lhand = int(poses.size()) - 1;
  heldGesture(poses, Person().rightHandOn(start.skel.head));
  together = int(poses.size()) - 2;
  poses.push_back(Person());
  cleared = int(poses.size()) - 1;
  return poses;
}

/** depthGesturePoses() frame after frame, or with each cloud late, after the next frame's skeleton. */
Seed depthGestureSeed(const std::string& name, uint8_t prelude, bool late_clouds)
{
  Seed s(name, prelude);
  int lhand, together, cleared;
  const std::vector<Person> people = depthGesturePoses(lhand, together, cleared);
  std::vector<std::pair<Person, bool>> poses;
  for (const Person& p : people)
    poses.emplace_back(p, true);
  const int n = int(poses.size());
  // With the hand's own points, a body surface that holds together for them.
  const bool joined = prelude & kHandsOwnPoints;
  const double spacing = joined ? tavrel_kinect::test::kJoinedBodySpacing : 0.025;
  std::vector<size_t> cloud_record(poses.size());
  for (int k = 0; k < n; ++k)
  {
    const Person& p = poses[size_t(k)].first;
    const bool body = poses[size_t(k)].second;
    if (!late_clouds)
    {
      s.frame(p, kSeq + uint32_t(k), frameStamp(k), body, joined);
      cloud_record[size_t(k)] = s.records.size() - 1;
      continue;
    }
    s.skeletons(skeletonsOf(p), kSeq + uint32_t(k), frameStamp(k));
    if (k > 0)
    {
      const std::pair<Person, bool>& before = poses[size_t(k - 1)];
      s.cloud(before.second ? bodyCloudOf(before.first, 8, spacing) : cloudOf(before.first), kSeq + uint32_t(k - 1),
              frameStamp(k - 1));
      cloud_record[size_t(k - 1)] = s.records.size() - 1;
    }
  }
  if (late_clouds)
  {
    s.cloud(poses.back().second ? bodyCloudOf(poses.back().first, 8, spacing) : cloudOf(poses.back().first),
            kSeq + uint32_t(n - 1), frameStamp(n - 1));
    cloud_record[size_t(n - 1)] = s.records.size() - 1;
  }
  s.prints(cloud_record[size_t(lhand)], "LHAND 1");
  s.prints(cloud_record[size_t(together)], "HANDSTOGETHER");
  s.prints(cloud_record[size_t(cleared)], "Clean state machine");
  s.hands(n);
  return s;
}

/**
 * From a fresh detector with the depth rules: the calibration gesture with
 * the hand over the left shoulder in the air (no touch), then the hand lying
 * 0.1 m off the shoulder on the body (only the other arm's wider gate looks
 * there, and finds too few contacts), then on the shoulder with the elbow
 * held far out, so that the forearm's pull takes the refined palm further
 * from the tracker's hand than the extractor's points reach (the whole cloud
 * is read): calibration mode at last.
 */
Seed depthUnconfirmedSeed()
{
  Seed s("depth_in_the_air_along_the_arm_and_off_the_joint", kDepthTouches);
  const Person start;
  std::vector<Person> poses;
  heldGesture(poses, Person().rightHandOn(start.skel.left_shoulder));
  Person along = Person().rightHandOn(start.skel.left_shoulder);
  along.skel.right_hand.position.x += 0.1;
  Person pulled = Person().rightHandOn(start.skel.left_shoulder);
  setJoint(pulled.skel.right_elbow, 0.8, 0.0, 2.0);
  poses.insert(poses.end(), { Person(), along, along, Person(), pulled, pulled, Person() });
  for (size_t k = 0; k < poses.size(); ++k)
    s.frame(poses[k], kSeq + uint32_t(k), frameStamp(int(k)), k >= 6);
  s.answers(2 * 3 + 1);  // the hands together reported
  s.prints(s.records.size() - 1, "Usli u calib flag");
  s.hands(int(poses.size()));
  return s;
}

/**
 * The depth rules where the points the extractor kept near a hand do not
 * hold all the cloud the rules look at: the tracker's right hand 0.1 m in
 * front of its points, so that the refined palm lies 0.1 m behind it, and a
 * contact on the body just past the hand, outside the kept points' box; the
 * right hip over the hand in the image, just behind the contact.
 */
Seed depthBeyondTheKeptPointsSeed()
{
  Seed s("depth_palm_off_the_joint_contact_beyond_the_kept_points", kDepthTouches);
  Person p;
  setJoint(p.skel.right_hand, 0.3, -0.25, 2.0);
  setJoint(p.skel.right_elbow, 0.3, -0.25, 1.7);
  setJoint(p.skel.right_hip, 0.33, -0.25, 2.265);
  std::vector<float> xyz;
  for (int i = 0; i < 9; ++i)
    xyz.insert(xyz.end(), { 0.3f, -0.25f, 2.075f });
  xyz.insert(xyz.end(), { 0.3f, -0.25f, 2.188f, 0.3f, -0.25f, 2.215f });
  for (uint32_t k = 0; k < 2; ++k)
  {
    s.skeletons(skeletonsOf(p), kSeq + k, frameStamp(int(k)));
    s.cloud(xyzCloud(xyz), kSeq + k, frameStamp(int(k)));
  }
  s.hands(2);
  return s;
}

/**
 * In distance mode with the depth rules, whose evidence is taken in every
 * mode: the right hand resting on the left hip, the body under it.
 */
Seed depthDistanceSeed()
{
  Seed s("depth_evidence_in_distance_mode", kPreludeDistance | kDepthTouches);
  const Person start;
  for (uint32_t k = 0; k < 4; ++k)
    s.frame(Person().rightHandOn(start.skel.left_hip), kSeq + k, frameStamp(int(k)), true);
  for (size_t record : { 1, 3, 5, 7 })
    s.prints(record, "Distanca||");
  s.hands(4);
  return s;
}

// ------------------------------------------------------------ the hand's own points and the shape call

/**
 * A camera's organised view (16 x 20 points 1 cm apart) of the right hand of
 * Person() before a body 0.05 m behind it (beyond the depth step, within the
 * search): the hand 9 x 9 points at its joint, its forearm 3 points wide
 * running from it along +y to the edge and a finger one pixel wide at 45
 * degrees from its corner, all at the hand's depth;
 * @p organised false lays the same points out in one row. With @p few the
 * hand is 3 x 3 points and neither forearm nor body is near.
 */
PointCloud2 handBeforeBodyCloud(bool organised, bool few)
{
  const Person p;
  const geometry_msgs::Point& hand = p.skel.right_hand.position;
  std::vector<pcl::PointXYZ> points;
  for (int row = 0; row < 20; ++row)
    for (int col = 0; col < 16; ++col)
    {
      const double x = hand.x - 0.08 + 0.01 * col, y = hand.y - 0.07 + 0.01 * row;
      const int dc = col - 8, dr = row - 7;
      const bool on_hand = few ? std::abs(dc) <= 1 && std::abs(dr) <= 1 : std::abs(dc) <= 4 && std::abs(dr) <= 4;
      const bool on_forearm = !few && std::abs(dc) <= 1 && dr > 4;
      const bool on_finger = !few && dc > 4 && dr == -dc;  // from the hand's corner, pixels touching at their corners
      const double z = on_hand || on_forearm || on_finger ? hand.z : few ? hand.z + 0.6 : hand.z + 0.05;
      points.emplace_back(float(x), float(y), float(z));
    }
  tavrel_kinect::test::CloudLayout layout;
  layout.height = organised ? 20 : 1;
  return tavrel_kinect::test::makeCloud(points, layout);
}

/**
 * The hand's own points and the shape call on handBeforeBodyCloud(): the
 * elbow tracked along the forearm (the cut in the image and at the wrist),
 * then untracked (no wrist), the same points unorganised (joined in space),
 * and a hand of too few points for the call.
 */
Seed handRulesSeed(const std::string& name, uint8_t prelude)
{
  Seed s(name, prelude);
  Person along;
  const geometry_msgs::Point& hand = along.skel.right_hand.position;
  setJoint(along.skel.right_elbow, hand.x, hand.y + 0.3, hand.z);
  Person untracked = along;
  untracked.skel.right_elbow.confidence = 0.0f;
  const struct
  {
    const Person& person;
    bool organised, few;
  } frames[] = { { along, true, false }, { untracked, true, false }, { along, false, false }, { along, true, true } };
  uint32_t k = 0;
  for (const auto& f : frames)
  {
    s.skeletons(skeletonsOf(f.person), kSeq + k, frameStamp(int(k)));
    s.cloud(handBeforeBodyCloud(f.organised, f.few), kSeq + k, frameStamp(int(k)));
    s.answers(2 * k + 1);
    ++k;
  }
  s.hands(4);
  return s;
}

// ------------------------------------------------------------ the corpus

std::vector<Seed> corpus()
{
  std::vector<Seed> seeds;
  const std::vector<CloudDefect> defects = cloudDefects();
  for (size_t i = 0; i < defects.size(); ++i)
    seeds.push_back(damagedCloudSeed(defects[i], uint8_t(i % 4)));
  const std::vector<CloudDefect> oddities = readableOddities();
  for (size_t i = 0; i < oddities.size(); ++i)
    seeds.push_back(damagedCloudSeed(oddities[i], uint8_t(i % 4)));
  // A frame without a tracked hand runs in full on an unreadable cloud: as on a readable one.
  const char* const modes[4] = { "recognition", "calibration", "drive", "distance" };
  for (uint8_t p : { kPreludeNone, kPreludeCalibration, kPreludeDrive, kPreludeDistance })
  {
    const std::string readable = std::string("handless_frame_readable_cloud_") + modes[p];
    seeds.push_back(handlessFrameSeed(readable, p, nullptr));
    Seed unreadable = handlessFrameSeed(std::string("handless_frame_unreadable_cloud_") + modes[p], p,
                                        &defects[p * 5 % defects.size()]);
    unreadable.same(readable);
    seeds.push_back(unreadable);
  }

  // Layouts that carry the same points: each must give exactly what the plain cloud gives.
  for (uint8_t p : { kPreludeNone, kPreludeDrive })
  {
    const std::string suffix = p == kPreludeNone ? "" : "_drive";
    const std::string plain = "layout_plain" + suffix;
    PointCloud2 c = goodCloud();
    c.is_dense = 0;
    seeds.push_back(layoutSeed(plain, c, "", p));
    seeds.push_back(layoutSeed("layout_rgb_step32" + suffix, [&] {
      PointCloud2 r = relayout(c, "xyz", 32, 1, 0);
      r.fields.push_back(makeField("rgb", 16));
      return r;
    }(), plain, p));
    seeds.push_back(layoutSeed("layout_fields_zyx" + suffix, relayout(c, "zyx", 12, 1, 0), plain, p));
    seeds.push_back(layoutSeed("layout_two_padded_rows" + suffix, relayout(c, "xyz", 16, 2, 5), plain, p));
    PointCloud2 big_endian = c;
    big_endian.is_bigendian = 1;
    seeds.push_back(layoutSeed("layout_bigendian_flag" + suffix, big_endian, plain, p));
    PointCloud2 dup = c;
    dup.fields.push_back(makeField("x", 4));
    seeds.push_back(layoutSeed("layout_duplicate_x_second_ignored" + suffix, dup, plain, p));
    PointCloud2 count0 = c;
    count0.fields[0].count = 0;  // read as one element
    seeds.push_back(layoutSeed("layout_x_count_0" + suffix, count0, plain, p));
    // Non-finite points are never selected: the hands come out as without them.
    std::vector<float> xyz = pointsOf(c);
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };
    std::vector<float> with_bad;
    for (size_t i = 0; i < xyz.size(); i += 3)
    {
      with_bad.insert(with_bad.end(), xyz.begin() + i, xyz.begin() + i + 3);
      with_bad.insert(with_bad.end(), { xyz[i], xyz[i + 1], bad[i / 3 % 3] });
      with_bad.insert(with_bad.end(), { bad[(i / 3 + 1) % 3], xyz[i + 1], xyz[i + 2] });
    }
    PointCloud2 nonfinite = xyzCloud(with_bad);
    nonfinite.is_dense = 0;
    seeds.push_back(layoutSeed("cloud_nonfinite_points" + suffix, nonfinite, plain, p));
  }
  {
    std::vector<float> all_nan(30, std::numeric_limits<float>::quiet_NaN());
    PointCloud2 c = xyzCloud(all_nan);
    seeds.push_back(layoutSeed("cloud_all_nan_marked_dense", c, "", kPreludeDrive));
    PointCloud2 empty = xyzCloud({});
    empty.width = 0;
    empty.height = 0;
    seeds.push_back(layoutSeed("cloud_empty", empty, "", kPreludeCalibration));
    PointCloud2 empty_rows = xyzCloud({});
    empty_rows.height = 7;
    seeds.push_back(layoutSeed("cloud_seven_empty_rows", empty_rows, "", kPreludeDrive));
  }

  // Skeletons with non-finite or extreme numbers.
  {
    Seed s("skel_nan_confidences");
    Person p;
    p.skel.left_hand.confidence = std::numeric_limits<float>::quiet_NaN();
    p.skel.right_hand.confidence = std::numeric_limits<float>::quiet_NaN();
    p.skel.head.confidence = std::numeric_limits<float>::quiet_NaN();
    s.frame(p, kSeq, at(kT));
    s.hands(1);
    seeds.push_back(s);
  }
  {
    Seed s("skel_infinite_confidences", kPreludeDrive);
    Person p;
    p.skel.left_hand.confidence = std::numeric_limits<float>::infinity();
    p.skel.right_hand.confidence = -std::numeric_limits<float>::infinity();
    s.frame(p, kSeq, at(kT));
    Person q;
    for (body_msgs::SkeletonJoint* j : { &q.skel.left_hand, &q.skel.right_hand, &q.skel.left_shoulder })
      j->confidence = -std::numeric_limits<float>::infinity();
    s.frame(q, kSeq + 1, at(kT + 0.033));
    s.hands(1);
    seeds.push_back(s);
  }
  {
    Seed s("skel_low_confidences");
    Person p;
    p.skel.left_hand.confidence = 0.0f;
    p.skel.right_hand.confidence = 0.49f;
    s.frame(p, kSeq, at(kT));
    s.hands(0);
    seeds.push_back(s);
  }
  const double extremes[][3] = { { kNaN, kNaN, kNaN }, { kInf, -kInf, kInf }, { 1e300, -1e300, 1e300 },
                                 { 3.4e38, -3.4e38, 1e-45 } };
  const char* extreme_names[] = { "nan", "inf", "beyond_float", "float_max" };
  for (int e = 0; e < 4; ++e)
    for (uint8_t prelude : { kPreludeCalibration, kPreludeDrive, kPreludeDistance })
    {
      Seed s(std::string("skel_") + extreme_names[e] + "_positions_" +
                 (prelude == kPreludeCalibration ? "calibration" : prelude == kPreludeDrive ? "drive" : "distance"),
             prelude);
      // Every joint at the extreme, then only the hands, then only the shoulders.
      for (int k = 0; k < 3; ++k)
      {
        Person p;
        body_msgs::Skeleton& sk = p.skel;
        std::vector<body_msgs::SkeletonJoint*> joints;
        if (k == 0)
          joints = { &sk.head, &sk.left_hand, &sk.right_hand, &sk.left_shoulder, &sk.right_shoulder, &sk.left_elbow,
                     &sk.right_elbow, &sk.torso, &sk.left_hip, &sk.right_hip };
        else if (k == 1)
          joints = { &sk.left_hand, &sk.right_hand };
        else
          joints = { &sk.left_shoulder, &sk.right_shoulder };
        for (body_msgs::SkeletonJoint* j : joints)
          setJoint(*j, extremes[e][0], extremes[e][1], extremes[e][2]);
        s.frame(p, kSeq + k, at(kT + 0.033 * k));
      }
      s.hands(3);
      seeds.push_back(s);
    }
  {
    // A calibration that never sees a hand or a shoulder: every maximum is 0,
    // so the drive divides by 0 (a reach of 0 by 0 too).
    Seed s("calibration_zero_reach");
    Person start, untracked, at_shoulders;
    for (body_msgs::SkeletonJoint* j : { &untracked.skel.left_hand, &untracked.skel.right_hand,
                                         &untracked.skel.left_shoulder, &untracked.skel.right_shoulder })
      j->confidence = 0.0f;
    at_shoulders.skel.left_hand.position = at_shoulders.skel.left_shoulder.position;
    at_shoulders.skel.right_hand.position = at_shoulders.skel.right_shoulder.position;
    std::vector<Person> poses = { Person().handsTogether(), Person().rightHandOn(start.skel.left_shoulder) };
    for (int k = 0; k < 10; ++k)
      poses.push_back(untracked);
    poses.insert(poses.end(), { Person(), at_shoulders, Person().armsUp(0.3), Person() });
    for (size_t k = 0; k < poses.size(); ++k)
    {
      s.skeletons(skeletonsOf(poses[k]), uint32_t(k + 1), at(kT + 0.033 * double(k)));
      s.cloud(xyzCloud({}), uint32_t(k + 1), at(kT + 0.033 * double(k)));
    }
    s.hands(6);
    seeds.push_back(s);
  }

  // Skeleton lists.
  {
    Seed s("skel_empty_list");
    s.skeletons(body_msgs::Skeletons(), kSeq, at(kT));
    s.cloud(goodCloud(), kSeq, at(kT));
    s.frame(Person(), kSeq + 1, at(kT + 0.033));
    s.hands(1);
    seeds.push_back(s);
  }
  {
    Seed s("skel_huge_list", kPreludeDrive);
    body_msgs::Skeletons many;
    for (int k = 0; k < 32; ++k)
    {
      Person p;
      p.skel.playerid = k;
      if (k > 0)
        setJoint(p.skel.left_hand, kNaN, kInf, -kInf, std::numeric_limits<float>::quiet_NaN());
      many.skeletons.push_back(p.skel);
    }
    s.skeletons(many, kSeq, at(kT));
    s.cloud(goodCloud(), kSeq, at(kT));
    s.hands(1);
    seeds.push_back(s);
  }
  {
    // The list claims 2^32 - 1 skeletons but carries one.
    Seed s("skel_claimed_huge_count");
    s.frame(Person(), kSeq, at(kT));
    body_msgs::Skeletons one = skeletonsOf(Person());
    std::vector<uint8_t> b = encode(stamped(one, kSeq + 1, at(kT + 0.033)));
    setU32(b, 12 + 4 + one.header.frame_id.size(), 0xFFFFFFFFu);
    s.raw(kSkeletons, b);
    s.frame(Person(), kSeq + 2, at(kT + 0.066));
    s.drop(2);
    s.hands(2);
    seeds.push_back(s);
  }
  {
    Seed s("skel_truncated");
    s.frame(Person(), kSeq, at(kT));
    body_msgs::Skeletons one = skeletonsOf(Person());
    std::vector<uint8_t> b = encode(stamped(one, kSeq + 1, at(kT + 0.033)));
    b.resize(b.size() - 30);
    s.raw(kSkeletons, b);
    s.frame(Person(), kSeq + 2, at(kT + 0.066));
    s.drop(2);
    s.hands(2);
    seeds.push_back(s);
  }
  {
    Seed s("cloud_truncated_and_claimed_huge", kPreludeDrive);
    s.frame(Person(), kSeq, at(kT));
    PointCloud2 c = goodCloud();
    std::vector<uint8_t> b = encode(stamped(c, kSeq + 1, at(kT + 0.033)));
    std::vector<uint8_t> truncated(b.begin(), b.end() - 20);
    s.raw(kCloud, truncated);
    std::vector<uint8_t> huge_data = b;
    setU32(huge_data, b.size() - 1 - c.data.size() - 4, 0xFFFFFFF0u);
    s.raw(kCloud, huge_data);
    std::vector<uint8_t> huge_fields = b;
    setU32(huge_fields, fieldCountOffset(c.header.frame_id), 0x7FFFFFFFu);
    s.raw(kCloud, huge_fields);
    s.frame(Person(), kSeq + 2, at(kT + 0.066));
    s.drop(2);
    s.drop(3);
    s.drop(4);
    s.hands(2);
    seeds.push_back(s);
  }

  // Stamps and sequence numbers.
  {
    Seed s("stamp_zero");
    s.frame(Person(), kSeq, ros::Time(0, 0));
    s.hands(1);
    seeds.push_back(s);
  }
  {
    // 0.149 s apart pairs; a skeleton 0.15 s after the cloud does not. (A
    // skeleton 0.15 s before the cloud differs by -1 s + 0.85 s, which in
    // double precision is a little less than 0.15 s, and pairs, as the
    // middleware's own durations would.)
    Seed s("stamp_window_edges");
    s.skeletons(skeletonsOf(Person()), kSeq, ros::Time(200, 0));
    s.cloud(goodCloud(), kSeq, ros::Time(200, 149000000));
    s.skeletons(skeletonsOf(Person()), kSeq + 1, ros::Time(201, 150000000));
    s.cloud(goodCloud(), kSeq + 1, ros::Time(201, 0));
    s.hands(1);
    seeds.push_back(s);
  }
  {
    Seed s("stamp_backward", kPreludeDrive);
    for (int k = 0; k < 4; ++k)
      s.frame(Person(), kSeq + k, at(300.0 - k));
    s.hands(4);
    seeds.push_back(s);
  }
  {
    // Seconds that differ by 2^32 - 1 as signed 32-bit numbers never pair;
    // 0xFFFFFFFF.999999999 and 0.0 differ by 1 ns as the middleware counts.
    Seed s("stamp_far_apart_and_wrapped");
    s.skeletons(skeletonsOf(Person()), kSeq, ros::Time(0x7FFFFFFFu, 0));
    s.cloud(goodCloud(), kSeq, ros::Time(0x80000000u, 0));
    s.cloud(goodCloud(), kSeq + 1, ros::Time(0, 0));
    s.skeletons(skeletonsOf(Person()), kSeq + 1, ros::Time(0xFFFFFFFFu, 999999999));
    s.hands(1);
    seeds.push_back(s);
  }
  {
    // Nanoseconds beyond one second, as a peer may send them unnormalised.
    Seed s("stamp_nsec_unnormalised");
    body_msgs::Skeletons sk = skeletonsOf(Person());
    stamped(sk, kSeq, at(kT));
    sk.header.stamp.sec = 10;
    sk.header.stamp.nsec = 0xFFFFFFFFu;
    s.records.push_back(record(sk));
    s.cloud(goodCloud(), kSeq, ros::Time(10, 0));
    s.hands(1);
    seeds.push_back(s);
  }
  {
    Seed s("seq_reused");
    s.frame(Person(), 5, at(kT));
    s.skeletons(skeletonsOf(Person()), 5, at(kT + 0.033));
    s.cloud(goodCloud(), 6, at(kT + 0.033));
    s.skeletons(skeletonsOf(Person()), 6, at(kT + 0.066));
    s.frame(Person(), 6, at(kT + 0.1));
    s.hands(2);
    seeds.push_back(s);
  }
  {
    Seed s("seq_zero");
    s.frame(Person(), 0, at(kT));
    s.cloud(goodCloud(), 1, at(kT));
    s.skeletons(skeletonsOf(Person()), 1, at(kT));
    s.hands(1);
    seeds.push_back(s);
  }
  {
    // The camera restarts: its sequence numbers begin again at 1.
    Seed s("seq_camera_restart", kPreludeDrive);
    for (uint32_t k = 0; k < 3; ++k)
      s.frame(Person(), kSeq + k, at(kT + 0.033 * k));
    for (uint32_t k = 0; k < 3; ++k)
    {
      s.skeletons(skeletonsOf(Person()), kSeq + 3 + k, at(kT + 0.1 + 0.033 * k));
      s.cloud(goodCloud(), 1 + k, at(kT + 0.1 + 0.033 * k));
    }
    s.hands(6);
    seeds.push_back(s);
  }
  {
    // Ten skeletons in the time of one camera frame.
    Seed s("burst_of_skeletons");
    for (uint32_t k = 0; k < 10; ++k)
      s.skeletons(skeletonsOf(Person()), kSeq + k, at(kT + 0.0033 * k));
    s.cloud(goodCloud(), kSeq, at(kT + 0.03));
    s.hands(1);
    seeds.push_back(s);
  }
  {
    // The gestures from a fresh detector: hands together, right hand on the left
    // hip (distance mode), then on the left elbow after distance mode ends.
    Seed s("gestures_distance_and_left_hand");
    Person start;
    std::vector<Person> poses = { Person().handsTogether(), Person().rightHandOn(start.skel.left_hip) };
    for (int k = 0; k < 21; ++k)
      poses.push_back(Person());
    poses.push_back(Person().handsTogether());
    poses.push_back(Person().rightHandOn(start.skel.left_elbow));
    poses.push_back(Person());
    for (size_t k = 0; k < poses.size(); ++k)
    {
      body_msgs::Skeletons sk = skeletonsOf(poses[k]);
      s.skeletons(sk, uint32_t(k + 1), at(kT + 0.033 * double(k)));
      s.cloud(xyzCloud({}), uint32_t(k + 1), at(kT + 0.033 * double(k)));
    }
    s.hands(int(poses.size()));
    seeds.push_back(s);
  }

  // The opt-in rules.
  seeds.push_back(nearestPairingSeed());
  seeds.push_back(nearestHistorySeed());
  seeds.push_back(depthGestureSeed("depth_gestures_on_the_body", kDepthTouches, false));
  seeds.push_back(depthGestureSeed("depth_hand_points_gestures_on_the_body", kDepthTouches | kHandsOwnPoints, false));
  seeds.push_back(handRulesSeed("hand_points_shape_state_before_a_body", kHandsOwnPoints | kShapeState));
  seeds.push_back(handRulesSeed("hand_points_in_calibration", kPreludeCalibration | kHandsOwnPoints));
  seeds.push_back(handRulesSeed("shape_state_in_the_drive", kPreludeDrive | kShapeState));
  seeds.push_back(handRulesSeed("nearest_hand_rules_before_a_body", kNearestPairing | kHandsOwnPoints | kShapeState));
  seeds.push_back(depthGestureSeed("depth_nearest_hand_rules_gestures_with_late_clouds",
                                   kDepthTouches | kNearestPairing | kHandsOwnPoints | kShapeState, true));
  seeds.push_back(depthGestureSeed("depth_nearest_gestures_with_late_clouds", kDepthTouches | kNearestPairing, true));
  seeds.push_back(depthUnconfirmedSeed());
  seeds.push_back(depthBeyondTheKeptPointsSeed());
  seeds.push_back(depthDistanceSeed());
  return seeds;
}

}  // namespace

int main(int argc, char** argv)
{
  if (argc != 3)
  {
    std::cerr << "usage: make_fuzz_corpus <corpus directory> <manifest file>\n";
    return 2;
  }
  const std::string dir = argv[1];
  mkdir(dir.c_str(), 0755);
  std::ofstream manifest(argv[2]);
  manifest << "# file\texpectation (written by make_fuzz_corpus; see fuzz/make_corpus.cpp)\n";
  size_t bytes = 0;
  const std::vector<Seed> seeds = corpus();
  for (const Seed& s : seeds)
  {
    const std::vector<uint8_t> script = joinScript(s.prelude, s.records);
    std::ofstream out(dir + "/" + s.name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(script.data()), std::streamsize(script.size()));
    if (!out)
    {
      std::cerr << "cannot write " << dir << "/" << s.name << "\n";
      return 1;
    }
    bytes += script.size();
    for (const std::string& e : s.expectations)
      manifest << s.name << "\t" << e << "\n";
  }
  std::cout << "wrote " << seeds.size() << " seeds, " << bytes << " bytes, to " << dir << "\n";
  return manifest ? 0 : 1;
}

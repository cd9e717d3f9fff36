/*
 * Frame scripts: a byte format for a sequence of skeleton and cloud messages
 * as they would arrive on "/skeletons" and "/camera/rgb/points", shared by
 * the fuzz harness, the corpus generator and the reliability tests.
 *
 * Script layout:
 *   byte 0        prelude: bits 0 and 1 select a canned, well-formed sequence
 *                 of frames run first (see Prelude), so that the fuzzer starts
 *                 in every mode without having to discover the gestures; the
 *                 bits above pick the detector's rules (RuleBits,
 *                 settingsOf()): the pairing, the touch rules, the hand's
 *                 points and its state; 0 the defaults;
 *   then records  each one byte kind (even: body_msgs/Skeletons, odd:
 *                 sensor_msgs/PointCloud2), a little-endian uint32 length and
 *                 that many bytes of the message in ROS wire form. A length
 *                 past the end takes the rest of the input.
 *
 * Messages are deserialised with ros::serialization, as the transport does.
 * A message that the transport could not deserialise (too short, or an array
 * count larger than the bytes that follow) never reaches a callback: the
 * transport drops it. Such records are skipped here too, before the
 * deserialiser would try to allocate the claimed array.
 */
#ifndef TAVREL_KINECT_FUZZ_FRAME_SCRIPT_H
#define TAVREL_KINECT_FUZZ_FRAME_SCRIPT_H

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <body_msgs/Skeletons.h>
#include <ros/serialization.h>
#include <sensor_msgs/PointCloud2.h>

#include "tavrel_kinect/hand_detector.h"

#include "cloud_builders.h"
#include "person.h"

namespace tavrel_kinect
{
namespace script
{

enum RecordKind : uint8_t
{
  kSkeletons = 0,
  kCloud = 1
};

struct Record
{
  RecordKind kind;
  std::vector<uint8_t> bytes;
};

enum Prelude : uint8_t
{
  kPreludeNone = 0,         ///< a fresh detector in recognition mode
  kPreludeCalibration = 1,  ///< calibration mode switched on, first calibration frame done
  kPreludeDrive = 2,        ///< calibrated and driving the turtle
  kPreludeDistance = 3,     ///< distance mode, first read-out printed
  kPreludeModes = 3         ///< the bits of the prelude byte that select the mode
};

/**
 * Bits of the prelude byte that pick the detector's rules; clear, the
 * defaults. Bits 6 and 7 are free for further rules of DetectorSettings: a
 * new rule takes a bit here, in kRuleBits and in settingsOf() and
 * rulesName(), and a script written before it existed (its bit clear) runs
 * as it did.
 */
enum RuleBits : uint8_t
{
  kNearestPairing = 1 << 2,  ///< PairingRule::kNearest
  kDepthTouches = 1 << 3,    ///< TouchRules::kDepth
  kHandsOwnPoints = 1 << 4,  ///< HandPointsRule::kHand
  kShapeState = 1 << 5,      ///< HandStateRule::kShape
  kRuleBits = kNearestPairing | kDepthTouches | kHandsOwnPoints | kShapeState  ///< every bit that picks a rule
};

/** The detector's settings that the prelude byte @p prelude picks. */
inline DetectorSettings settingsOf(uint8_t prelude)
{
  DetectorSettings settings;
  if (prelude & kNearestPairing)
    settings.pairing = PairingRule::kNearest;
  if (prelude & kDepthTouches)
    settings.touch_rules = TouchRules::kDepth;
  if (prelude & kHandsOwnPoints)
    settings.hand_points = HandPointsRule::kHand;
  if (prelude & kShapeState)
    settings.hand_state = HandStateRule::kShape;
  return settings;
}

/**
 * The rules of @p settings as the fuzz log and the tests name them:
 * "pairing=... touch_rules=... hand_points=... hand_state=...".
 */
inline std::string rulesName(const DetectorSettings& settings)
{
  return std::string("pairing=") + pairingRuleName(settings.pairing) + " touch_rules=" +
         touchRulesName(settings.touch_rules) + " hand_points=" + handPointsName(settings.hand_points) +
         " hand_state=" + handStateName(settings.hand_state);
}

// ---------------------------------------------------------------- wire form

template <typename M>
std::vector<uint8_t> encode(const M& msg)
{
  const uint32_t n = ros::serialization::serializationLength(msg);
  std::vector<uint8_t> buf(n);
  ros::serialization::OStream out(buf.data(), n);
  ros::serialization::serialize(out, msg);
  return buf;
}

/** Reads the fixed parts of a message to check that its array counts fit the bytes that follow. */
class Cursor
{
public:
  Cursor(const std::vector<uint8_t>& b) : p_(b.data()), left_(b.size()) {}
  bool u32(uint32_t& v)
  {
    if (left_ < 4)
      return false;
    v = uint32_t(p_[0]) | uint32_t(p_[1]) << 8 | uint32_t(p_[2]) << 16 | uint32_t(p_[3]) << 24;
    skip(4);
    return true;
  }
  bool skip(uint64_t n)
  {
    if (n > left_)
      return false;
    p_ += n;
    left_ -= n;
    return true;
  }
  bool string()
  {
    uint32_t n;
    return u32(n) && skip(n);
  }
  bool header() { return skip(12) && string(); }
  /** An array count of elements of at least @p min_size bytes each. */
  bool count(uint32_t& n, uint64_t min_size) { return u32(n) && uint64_t(n) * min_size <= left_; }

private:
  const uint8_t* p_;
  uint64_t left_;
};

inline bool plausible(const std::vector<uint8_t>& b, const body_msgs::Skeletons*)
{
  Cursor c(b);
  uint32_t n;
  return c.header() && c.count(n, ros::serialization::serializationLength(body_msgs::Skeleton()));
}

inline bool plausible(const std::vector<uint8_t>& b, const sensor_msgs::PointCloud2*)
{
  Cursor c(b);
  uint32_t n;
  if (!c.header() || !c.skip(8) || !c.count(n, 13))
    return false;
  for (uint32_t i = 0; i < n; ++i)
    if (!c.string() || !c.skip(9))
      return false;
  return c.skip(9) && c.count(n, 1);
}

/** Deserialises @p b into @p msg as the transport would; false if the transport would drop it. */
template <typename M>
bool decode(const std::vector<uint8_t>& b, M& msg)
{
  if (b.empty() || !plausible(b, &msg))
    return false;
  std::vector<uint8_t> copy(b);
  ros::serialization::IStream in(copy.data(), uint32_t(copy.size()));
  try
  {
    ros::serialization::deserialize(in, msg);
  }
  catch (const ros::serialization::StreamOverrunException&)
  {
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- framing

inline std::vector<Record> splitRecords(const uint8_t* data, size_t size)
{
  std::vector<Record> out;
  size_t i = 0;
  while (i < size)
  {
    Record r;
    r.kind = (data[i] & 1) ? kCloud : kSkeletons;
    ++i;
    uint32_t len = 0;
    for (int k = 0; k < 4 && i < size; ++k, ++i)
      len |= uint32_t(data[i]) << (8 * k);
    const size_t take = std::min<size_t>(len, size - i);
    r.bytes.assign(data + i, data + i + take);
    i += take;
    out.push_back(std::move(r));
  }
  return out;
}

inline std::vector<uint8_t> joinScript(uint8_t prelude, const std::vector<Record>& records)
{
  std::vector<uint8_t> out(1, prelude);
  for (const Record& r : records)
  {
    out.push_back(r.kind);
    const uint32_t len = uint32_t(r.bytes.size());
    for (int k = 0; k < 4; ++k)
      out.push_back(uint8_t(len >> (8 * k)));
    out.insert(out.end(), r.bytes.begin(), r.bytes.end());
  }
  return out;
}

inline Record record(const body_msgs::Skeletons& msg)
{
  return Record{ kSkeletons, encode(msg) };
}
inline Record record(const sensor_msgs::PointCloud2& msg)
{
  return Record{ kCloud, encode(msg) };
}

// ---------------------------------------------------------------- frames

// Persons, clouds and headers come from the tests' builders (person.h,
// cloud_builders.h).
using test::Person;

/**
 * Appends one frame: the skeleton of @p person and its cloud (with @p body the
 * body surface its right hand rests on, test::bodyCloudOf(), with @p joined
 * one surface for the hand's own points), both with @p seq and stamp @p t.
 */
inline void addFrame(std::vector<Record>& out, const Person& person, uint32_t seq, ros::Time t, bool body = false,
                     bool joined = false)
{
  body_msgs::Skeletons s = test::skeletonsOf(person);
  sensor_msgs::PointCloud2 c = !body ? test::cloudOf(person)
                               : joined ? test::bodyCloudOf(person, 8, test::kJoinedBodySpacing)
                                        : test::bodyCloudOf(person);
  out.push_back(record(test::stamped(s, seq, t)));
  out.push_back(record(test::stamped(c, seq, t)));
}

// ---------------------------------------------------------------- driving a detector

/**
 * The poses that take a detector in recognition mode into the mode of @p prelude:
 * hands together, then the right hand on the left shoulder (calibration) or
 * the left hip (distance), then the frame in which recognition sees it. For
 * the drive, the ten calibration frames follow (arms spread 0.5 m for five,
 * raised 0.5 m for five) and one more frame, in which the maxima are
 * aggregated and the first command goes out. With the depth touch rules the
 * hands stay together for 3 frames and the hand on the joint for 2, as those
 * rules want them (DepthTouchSettings), and the cloud shows the body under
 * the hand (preludeRecords()).
 */
inline std::vector<Person> preludePoses(uint8_t prelude)
{
  std::vector<Person> poses;
  const bool depth = prelude & kDepthTouches;
  prelude &= kPreludeModes;
  if (prelude == kPreludeNone)
    return poses;
  Person start;
  const DepthTouchSettings held;
  const Person on = prelude == kPreludeDistance ? Person().rightHandOn(start.skel.left_hip)
                                                : Person().rightHandOn(start.skel.left_shoulder);
  poses.insert(poses.end(), depth ? held.handsFrames : 1, Person().handsTogether());
  poses.insert(poses.end(), depth ? held.touchFrames : 1, on);
  poses.push_back(Person().armsSpread(0.5));  // the switch frame: calibration frame 0 or read-out 1
  if (prelude == kPreludeDrive)
  {
    for (int i = 1; i < 10; ++i)
      poses.push_back(i < 5 ? Person().armsSpread(0.5) : Person().armsUp(0.5));
    poses.push_back(Person());
  }
  return poses;
}

/** Sequence numbers and stamps of the prelude's frames: 1, 2, ... at 30 frames a second from 100 s. */
inline ros::Time preludeStamp(size_t frame)
{
  return ros::Time(100, 0) + ros::Duration(0.0333 * double(frame));
}

/** Delivers one record to @p det as its subscription would; false if the transport would drop it. */
inline bool deliver(HandDetector& det, const Record& r)
{
  if (r.kind == kSkeletons)
  {
    auto msg = boost::make_shared<body_msgs::Skeletons>();
    if (!decode(r.bytes, *msg))
      return false;
    det.onSkeletons(msg);
  }
  else
  {
    auto msg = boost::make_shared<sensor_msgs::PointCloud2>();
    if (!decode(r.bytes, *msg))
      return false;
    det.onCloud(msg);
  }
  return true;
}

/**
 * The bits of a prelude byte that make its records: the mode, and for the
 * depth touch rules the body in the cloud, one surface for the hand's own points.
 */
constexpr uint8_t kPreludeRecordBits = kPreludeModes | kDepthTouches | kHandsOwnPoints;

/** Records of the prelude selected by @p prelude, built once. */
inline const std::vector<Record>& preludeRecords(uint8_t prelude)
{
  static const std::vector<std::vector<Record>> all = [] {
    std::vector<std::vector<Record>> v(kPreludeRecordBits + 1);
    for (uint8_t p = 0; p <= kPreludeRecordBits; ++p)
    {
      const std::vector<Person> poses = preludePoses(p);
      for (size_t i = 0; i < poses.size(); ++i)
        addFrame(v[p], poses[i], uint32_t(i + 1), preludeStamp(i), p & kDepthTouches, p & kHandsOwnPoints);
    }
    return v;
  }();
  return all[prelude & kPreludeRecordBits];
}

/**
 * Runs a whole script on @p det, which should have been made with the
 * settings its first byte picks (settingsOf()): the prelude, then every
 * record in order.
 * @p before_record, if set, is called with each script record's index (the
 * prelude's records not counted) just before it is delivered.
 */
inline void runScript(HandDetector& det, const uint8_t* data, size_t size,
                      const std::function<void(size_t)>& before_record = nullptr)
{
  if (size == 0)
    return;
  for (const Record& r : preludeRecords(data[0]))
    deliver(det, r);
  const std::vector<Record> records = splitRecords(data + 1, size - 1);
  for (size_t i = 0; i < records.size(); ++i)
  {
    if (before_record)
      before_record(i);
    deliver(det, records[i]);
  }
}

}  // namespace script
}  // namespace tavrel_kinect

#endif  // TAVREL_KINECT_FUZZ_FRAME_SCRIPT_H

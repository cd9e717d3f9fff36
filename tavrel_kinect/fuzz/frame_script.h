/*
 * Frame scripts: a byte format for a sequence of skeleton and cloud messages
 * as they would arrive on "/skeletons" and "/camera/rgb/points", shared by
 * the fuzz harness, the corpus generator and the reliability tests.
 *
 * Script layout:
 *   byte 0        prelude: (byte & 3) selects a canned, well-formed sequence
 *                 of frames run first (see Prelude), so that the fuzzer starts
 *                 in every mode without having to discover the gestures;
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

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <body_msgs/Skeletons.h>
#include <ros/serialization.h>
#include <sensor_msgs/PointCloud2.h>
#include <sensor_msgs/PointField.h>

#include "tavrel_kinect/hand_detector.h"

namespace tavrel_kinect
{
namespace script
{

enum RecordKind : uint8_t
{
  SKELETONS = 0,
  CLOUD = 1
};

struct Record
{
  RecordKind kind;
  std::vector<uint8_t> bytes;
};

enum Prelude : uint8_t
{
  PRELUDE_NONE = 0,         ///< a fresh node in recognition mode
  PRELUDE_CALIBRATION = 1,  ///< calibration mode switched on, first calibration frame done
  PRELUDE_DRIVE = 2,        ///< calibrated and driving the turtle
  PRELUDE_DISTANCE = 3      ///< distance mode, first read-out printed
};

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
    r.kind = (data[i] & 1) ? CLOUD : SKELETONS;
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
  return Record{ SKELETONS, encode(msg) };
}
inline Record record(const sensor_msgs::PointCloud2& msg)
{
  return Record{ CLOUD, encode(msg) };
}

// ---------------------------------------------------------------- builders

/** Joint positions (metres) and confidences of one person, by body_msgs/Skeleton field. */
struct Pose
{
  body_msgs::Skeleton skel;

  /** A person standing 2 m in front of the camera, arms down, every joint tracked. */
  Pose()
  {
    skel.playerid = 1;
    set(skel.head, 0.0, 0.5, 2.0);
    set(skel.neck, 0.0, 0.35, 2.0);
    set(skel.left_shoulder, -0.2, 0.3, 2.0);
    set(skel.right_shoulder, 0.2, 0.3, 2.0);
    set(skel.left_elbow, -0.25, 0.0, 2.0);
    set(skel.right_elbow, 0.25, 0.0, 2.0);
    set(skel.left_hand, -0.3, -0.25, 1.9);
    set(skel.right_hand, 0.3, -0.25, 1.9);
    set(skel.torso, 0.0, 0.05, 2.0);
    set(skel.left_hip, -0.12, -0.3, 2.0);
    set(skel.right_hip, 0.12, -0.3, 2.0);
    set(skel.left_knee, -0.12, -0.75, 2.0);
    set(skel.right_knee, 0.12, -0.75, 2.0);
    set(skel.left_foot, -0.12, -1.2, 2.0);
    set(skel.right_foot, 0.12, -1.2, 2.0);
  }
  static void set(body_msgs::SkeletonJoint& j, double x, double y, double z, float confidence = 1.0f)
  {
    j.position.x = x;
    j.position.y = y;
    j.position.z = z;
    j.confidence = confidence;
  }
  Pose& handsTogether()
  {
    set(skel.left_hand, 0.0, -0.1, 1.7);
    set(skel.right_hand, 0.02, -0.1, 1.7);
    return *this;
  }
  /** Right hand on a joint of the left side (the left shoulder, elbow or hip), a hand's depth in front of it. */
  Pose& rightHandOn(const body_msgs::SkeletonJoint& j)
  {
    const geometry_msgs::Point p = j.position;
    set(skel.right_hand, p.x, p.y, p.z - 0.05);
    return *this;
  }
  /** Arms spread sideways at shoulder height, each hand @p reach from its shoulder. */
  Pose& armsSpread(double reach)
  {
    set(skel.left_hand, -0.2 - reach, 0.3, 2.0);
    set(skel.right_hand, 0.2 + reach, 0.3, 2.0);
    return *this;
  }
  /** Both hands raised @p reach above the shoulders. */
  Pose& armsUp(double reach)
  {
    set(skel.left_hand, -0.2, 0.3 + reach, 2.0);
    set(skel.right_hand, 0.2, 0.3 + reach, 2.0);
    return *this;
  }
};

inline sensor_msgs::PointField field(const char* name, uint32_t offset, uint8_t datatype = 7, uint32_t count = 1)
{
  sensor_msgs::PointField f;
  f.name = name;
  f.offset = offset;
  f.datatype = datatype;
  f.count = count;
  return f;
}

/** A cloud in the layout PCL produces: x, y, z at 0, 4, 8, 16 bytes a point, one row. */
inline sensor_msgs::PointCloud2 xyzCloud(const std::vector<float>& xyz)
{
  sensor_msgs::PointCloud2 c;
  c.fields = { field("x", 0), field("y", 4), field("z", 8) };
  c.point_step = 16;
  c.height = 1;
  c.width = uint32_t(xyz.size() / 3);
  c.row_step = c.point_step * c.width;
  c.data.assign(size_t(c.row_step), 0);
  for (size_t i = 0; i < xyz.size(); ++i)
    std::memcpy(&c.data[(i / 3) * 16 + (i % 3) * 4], &xyz[i], 4);
  c.is_dense = 1;
  return c;
}

/** A small blob of @p n points (at most 27) within 1.5 cm of @p p, appended to @p xyz. */
inline void addBlob(std::vector<float>& xyz, const geometry_msgs::Point& p, int n = 8)
{
  for (int i = 0; i < n && i < 27; ++i)
  {
    xyz.push_back(float(p.x + 0.01 * (i % 3 - 1)));
    xyz.push_back(float(p.y + 0.01 * (i / 3 % 3 - 1)));
    xyz.push_back(float(p.z + 0.005 * (i / 9 - 1)));
  }
}

/** The camera's view of @p pose: a blob at each hand that lies at a finite place. */
inline sensor_msgs::PointCloud2 cloudOf(const Pose& pose, int points_per_hand = 8)
{
  std::vector<float> xyz;
  for (const body_msgs::SkeletonJoint* j : { &pose.skel.left_hand, &pose.skel.right_hand })
    if (std::isfinite(j->position.x) && std::isfinite(j->position.y) && std::isfinite(j->position.z))
      addBlob(xyz, j->position, points_per_hand);
  return xyzCloud(xyz);
}

inline body_msgs::Skeletons skeletonsOf(const Pose& pose)
{
  body_msgs::Skeletons s;
  s.skeletons.push_back(pose.skel);
  return s;
}

template <typename M>
M& stamped(M& msg, uint32_t seq, ros::Time t)
{
  msg.header.seq = seq;
  msg.header.stamp = t;
  msg.header.frame_id = "camera_rgb_optical_frame";
  return msg;
}

/** Appends one frame: the skeleton of @p pose and its cloud, both with @p seq and stamp @p t. */
inline void addFrame(std::vector<Record>& out, const Pose& pose, uint32_t seq, ros::Time t)
{
  body_msgs::Skeletons s = skeletonsOf(pose);
  sensor_msgs::PointCloud2 c = cloudOf(pose);
  out.push_back(record(stamped(s, seq, t)));
  out.push_back(record(stamped(c, seq, t)));
}

// ---------------------------------------------------------------- driving a detector

/**
 * The poses that take a node in recognition mode into the mode of @p prelude:
 * hands together, then the right hand on the left shoulder (calibration) or
 * the left hip (distance), then the frame in which recognition sees it. For
 * the drive, the ten calibration frames follow (arms spread 0.5 m for five,
 * raised 0.5 m for five) and one more frame, in which the maxima are
 * aggregated and the first command goes out.
 */
inline std::vector<Pose> preludePoses(uint8_t prelude)
{
  std::vector<Pose> poses;
  prelude &= 3;
  if (prelude == PRELUDE_NONE)
    return poses;
  Pose start;
  poses.push_back(Pose().handsTogether());
  if (prelude == PRELUDE_DISTANCE)
    poses.push_back(Pose().rightHandOn(start.skel.left_hip));
  else
    poses.push_back(Pose().rightHandOn(start.skel.left_shoulder));
  poses.push_back(Pose().armsSpread(0.5));  // the switch frame: calibration frame 0 or read-out 1
  if (prelude == PRELUDE_DRIVE)
  {
    for (int i = 1; i < 10; ++i)
      poses.push_back(i < 5 ? Pose().armsSpread(0.5) : Pose().armsUp(0.5));
    poses.push_back(Pose());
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
  if (r.kind == SKELETONS)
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

/** Records of the prelude selected by @p prelude, built once. */
inline const std::vector<Record>& preludeRecords(uint8_t prelude)
{
  static const std::vector<std::vector<Record>> all = [] {
    std::vector<std::vector<Record>> v(4);
    for (uint8_t p = 0; p < 4; ++p)
    {
      const std::vector<Pose> poses = preludePoses(p);
      for (size_t i = 0; i < poses.size(); ++i)
        addFrame(v[p], poses[i], uint32_t(i + 1), preludeStamp(i));
    }
    return v;
  }();
  return all[prelude & 3];
}

/**
 * Runs a whole script on @p det: the prelude, then every record in order.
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

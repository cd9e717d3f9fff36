// Small builders shared by the unit tests: point cloud messages of a chosen
// layout, skeletons with chosen joints, FrameOutputs that record what the
// frame cycle publishes or drop it, and two ways of catching the console.
#ifndef TAVREL_KINECT_TEST_SUPPORT_H
#define TAVREL_KINECT_TEST_SUPPORT_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <body_msgs/Hands.h>
#include <body_msgs/Skeleton.h>
#include <body_msgs/Skeletons.h>
#include <pcl/point_types.h>
#include <sensor_msgs/PointCloud2.h>
#include <sensor_msgs/PointField.h>
#include <turtlesim/Velocity.h>

#include "tavrel_kinect/hand_detector.h"

namespace tavrel_kinect
{
namespace test
{

const float kNaN = std::numeric_limits<float>::quiet_NaN();

/** Where x, y, z (and optionally a packed colour) sit inside one point. */
struct CloudLayout
{
  uint32_t point_step = 16;
  uint32_t x_offset = 0, y_offset = 4, z_offset = 8;
  bool with_rgb = false;  ///< adds a FLOAT32 field "rgb"
  uint32_t rgb_offset = 16;
  uint32_t height = 1;  ///< rows; the width is the number of points / height
  bool is_dense = true;
};

/** The layout of a plain x, y, z cloud (16 bytes a point). */
inline CloudLayout xyzLayout()
{
  return CloudLayout();
}

/** A depth camera's organised XYZRGB layout: 32 bytes a point, packed colour at 16. */
inline CloudLayout xyzrgbLayout(uint32_t height = 1)
{
  CloudLayout layout;
  layout.point_step = 32;
  layout.with_rgb = true;
  layout.rgb_offset = 16;
  layout.height = height;
  return layout;
}

inline sensor_msgs::PointField makeField(const std::string& name, uint32_t offset,
                                         uint8_t datatype = sensor_msgs::PointField::FLOAT32, uint32_t count = 1)
{
  sensor_msgs::PointField f;
  f.name = name;
  f.offset = offset;
  f.datatype = datatype;
  f.count = count;
  return f;
}

/**
 * A cloud message holding @p points row by row in @p layout; fields are
 * listed x, y, z (, rgb). Bytes that belong to no field are 0xAB, so that a
 * reader that strays off its fields gets visible garbage.
 */
inline sensor_msgs::PointCloud2 makeCloud(const std::vector<pcl::PointXYZ>& points,
                                          const CloudLayout& layout = CloudLayout())
{
  sensor_msgs::PointCloud2 msg;
  msg.height = layout.height;
  msg.width = layout.height == 0 ? 0 : static_cast<uint32_t>(points.size() / layout.height);
  msg.fields.push_back(makeField("x", layout.x_offset));
  msg.fields.push_back(makeField("y", layout.y_offset));
  msg.fields.push_back(makeField("z", layout.z_offset));
  if (layout.with_rgb)
    msg.fields.push_back(makeField("rgb", layout.rgb_offset));
  msg.is_bigendian = false;
  msg.point_step = layout.point_step;
  msg.row_step = msg.width * msg.point_step;
  msg.is_dense = layout.is_dense;
  msg.data.assign(size_t(msg.row_step) * msg.height, 0xAB);
  for (size_t i = 0; i < points.size(); ++i)
  {
    uint8_t* p = msg.data.data() + i * layout.point_step;
    std::memcpy(p + layout.x_offset, &points[i].x, 4);
    std::memcpy(p + layout.y_offset, &points[i].y, 4);
    std::memcpy(p + layout.z_offset, &points[i].z, 4);
    if (layout.with_rgb)
    {
      const uint32_t rgb = 0x00ff8040u + uint32_t(i);
      std::memcpy(p + layout.rgb_offset, &rgb, 4);
    }
  }
  return msg;
}

/** An x, y, z cloud without points; is_dense false, as a default-constructed message has it. */
inline sensor_msgs::PointCloud2 emptyCloud()
{
  CloudLayout layout;
  layout.is_dense = false;
  return makeCloud({}, layout);
}

/** The x, y, z of point @p i of a cloud in the produced layout (x, y, z at 0, 4, 8). */
inline pcl::PointXYZ pointAt(const sensor_msgs::PointCloud2& msg, size_t i)
{
  pcl::PointXYZ p;
  const uint8_t* d = msg.data.data() + i * msg.point_step;
  std::memcpy(&p.x, d, 4);
  std::memcpy(&p.y, d + 4, 4);
  std::memcpy(&p.z, d + 8, 4);
  return p;
}

inline void setJoint(body_msgs::SkeletonJoint& joint, double x, double y, double z, float confidence = 1.0f)
{
  joint.position.x = x;
  joint.position.y = y;
  joint.position.z = z;
  joint.confidence = confidence;
}

/** A skeleton whose every joint has confidence 0 and position 0. */
inline body_msgs::Skeleton untrackedSkeleton()
{
  return body_msgs::Skeleton();
}

inline body_msgs::SkeletonsConstPtr makeSkeletons(uint32_t seq, ros::Time stamp,
                                                  const std::vector<body_msgs::Skeleton>& skeletons)
{
  auto msg = boost::make_shared<body_msgs::Skeletons>();
  msg->header.seq = seq;
  msg->header.stamp = stamp;
  msg->skeletons = skeletons;
  return msg;
}

inline sensor_msgs::PointCloud2ConstPtr withHeader(sensor_msgs::PointCloud2 cloud, uint32_t seq, ros::Time stamp,
                                                   const std::string& frame_id = "camera_rgb_optical_frame")
{
  cloud.header.seq = seq;
  cloud.header.stamp = stamp;
  cloud.header.frame_id = frame_id;
  return boost::make_shared<sensor_msgs::PointCloud2>(cloud);
}

/** One call made on a FrameOutputs. */
struct Publication
{
  enum Kind
  {
    HAND_CLOUD,
    HANDS,
    VELOCITY,
    CLOUD_REJECTED
  };
  explicit Publication(Kind k) : kind(k) {}
  Kind kind;
  int index = -1;                     ///< HAND_CLOUD: 0 left topic, 1 right topic
  sensor_msgs::PointCloud2 cloud;     ///< HAND_CLOUD
  body_msgs::Hands hands;             ///< HANDS
  turtlesim::Velocity velocity;       ///< VELOCITY
  std::string defect;                 ///< CLOUD_REJECTED
};

/** Records every publication in order. */
class RecordingOutputs : public FrameOutputs
{
public:
  void publishHandCloud(int index, const sensor_msgs::PointCloud2& cloud) override
  {
    Publication p(Publication::HAND_CLOUD);
    p.index = index;
    p.cloud = cloud;
    log.push_back(p);
  }
  void publishHands(const body_msgs::Hands& hands) override
  {
    Publication p(Publication::HANDS);
    p.hands = hands;
    log.push_back(p);
  }
  void publishVelocity(const turtlesim::Velocity& vel) override
  {
    Publication p(Publication::VELOCITY);
    p.velocity = vel;
    log.push_back(p);
  }
  void cloudRejected(const std::string& defect) override
  {
    Publication p(Publication::CLOUD_REJECTED);
    p.defect = defect;
    log.push_back(p);
  }

  /**
   * The recorded calls as one line, for example "hand0 hand1 hands(2)":
   * hand clouds by topic index, Hands with their record count, "vel", and
   * "rejected".
   */
  std::string sequence() const
  {
    std::string out;
    for (const Publication& p : log)
    {
      if (!out.empty())
        out += ' ';
      switch (p.kind)
      {
        case Publication::HAND_CLOUD:
          out += "hand" + std::to_string(p.index);
          break;
        case Publication::HANDS:
          out += "hands(" + std::to_string(p.hands.hands.size()) + ")";
          break;
        case Publication::VELOCITY:
          out += "vel";
          break;
        case Publication::CLOUD_REJECTED:
          out += "rejected";
          break;
      }
    }
    return out;
  }

  std::vector<Publication> log;
};

/** Drops every publication. */
class NullOutputs : public FrameOutputs
{
public:
  void publishHandCloud(int, const sensor_msgs::PointCloud2&) override {}
  void publishHands(const body_msgs::Hands&) override {}
  void publishVelocity(const turtlesim::Velocity&) override {}
  void cloudRejected(const std::string&) override {}
};

/** Collects everything written to the console while it lives. */
class ConsoleCapture
{
public:
  ConsoleCapture()
  {
    stream_ = open_memstream(&buffer_, &size_);
    setConsoleStream(stream_);
  }
  ~ConsoleCapture()
  {
    setConsoleStream(nullptr);
    std::fclose(stream_);
    std::free(buffer_);
  }
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;

  /** Text written since the previous call. */
  std::string take()
  {
    std::fflush(stream_);
    std::string text(buffer_ + taken_, size_ - taken_);
    taken_ = size_;
    return text;
  }

private:
  std::FILE* stream_ = nullptr;
  char* buffer_ = nullptr;
  size_t size_ = 0;
  size_t taken_ = 0;
};

/**
 * A fixture whose tests start from the process-wide start values, with the
 * console going to a temporary file, console_.
 */
class ConsoleFileTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    resetProcessState();
    console_ = std::tmpfile();
    setConsoleStream(console_);
  }
  void TearDown() override
  {
    setConsoleStream(nullptr);
    std::fclose(console_);
  }

  std::FILE* console_ = nullptr;
};

}  // namespace test
}  // namespace tavrel_kinect

#endif  // TAVREL_KINECT_TEST_SUPPORT_H

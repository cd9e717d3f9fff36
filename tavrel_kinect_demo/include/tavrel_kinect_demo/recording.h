/*
 * Recordings of real people: depth frames and the skeleton tracker's joints
 * of the same frames, as stored in a recording folder:
 *
 *   camera.txt    "key value" lines: frames, width, height, fx, fy, cx, cy,
 *                 depth_unit (metres per count), rate (frames a second),
 *                 frame_id, action (number, then its name), subject, trial
 *   depth.u16.gz  gzip of frames x height x width 16-bit little-endian depth
 *                 counts, frame after frame, row after row; 0: no depth
 *   joints.csv    "frame,joint,x,y,z,confidence" then 15 joints per frame
 *                 (the body_msgs/Skeleton field names), metres, optical frame
 *
 * Reading a recording and turning its frames into the messages a camera
 * driver and a skeleton tracker would publish. Plain C++ over message types:
 * no ROS runtime.
 */
#ifndef TAVREL_KINECT_DEMO_RECORDING_H
#define TAVREL_KINECT_DEMO_RECORDING_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <body_msgs/Skeletons.h>
#include <ros/time.h>
#include <sensor_msgs/PointCloud2.h>

namespace tavrel_kinect_demo
{

/** What camera.txt says. */
struct RecordingCamera
{
  int frames = 0, width = 0, height = 0;
  double fx = 0.0, fy = 0.0, cx = 0.0, cy = 0.0;
  double depthUnit = 0.001;  ///< metres per depth count
  double rate = 30.0;        ///< frames a second
  std::string frameId;       ///< the optical frame of clouds and joints
  int action = 0;            ///< the action's number (0: not given)
  std::string actionName;    ///< the rest of the action line
  int subject = 0, trial = 0;
};

/** The tracker's joints, in the order of kJointNames. */
constexpr size_t kJointCount = 15;
extern const std::array<const char*, kJointCount> kJointNames;

struct TrackedJoint
{
  double x = 0.0, y = 0.0, z = 0.0;
  float confidence = 0.0f;
};
using FrameJoints = std::array<TrackedJoint, kJointCount>;

/** One recording folder, read whole. */
class Recording
{
public:
  /**
   * Reads the folder @p dir. False, with @p error naming the file and the
   * defect, when a file is missing or does not hold what camera.txt promises.
   * A frame without joints in joints.csv keeps every joint at confidence 0.
   */
  bool open(const std::string& dir, std::string& error);

  const std::string& dir() const { return dir_; }
  /** The folder's own name, e.g. "a4_s1_t1". */
  std::string name() const;
  const RecordingCamera& camera() const { return camera_; }
  int frames() const { return camera_.frames; }
  /** Frame @p k's depth counts, width x height, row after row. */
  const uint16_t* depth(int k) const { return depth_.data() + size_t(k) * size_t(camera_.width) * camera_.height; }
  const FrameJoints& joints(int k) const { return joints_[size_t(k)]; }

private:
  std::string dir_;
  RecordingCamera camera_;
  std::vector<uint16_t> depth_;
  std::vector<FrameJoints> joints_;
};

/**
 * Reads @p path, gzip of camera.frames x camera.height x camera.width 16-bit
 * little-endian depth counts, into @p depth. False, with @p error, when it
 * cannot be read or holds another number of bytes.
 */
bool readDepthFrames(const std::string& path, const RecordingCamera& camera, std::vector<uint16_t>& depth,
                     std::string& error);

/**
 * The recording folders under @p dir: @p dir itself when it holds a
 * camera.txt, otherwise every folder below it that does, in natural order of
 * their paths (a2 before a10).
 */
std::vector<std::string> findRecordings(const std::string& dir);

/** Layouts of the cloud: x, y, z only (16 bytes a point), or the XYZRGB layout of a camera driver (32 bytes). */
enum class CloudLayout
{
  kXyz,
  kXyzRgb
};

/**
 * Frame @p depth of @p camera as an organised cloud (width x height, not
 * dense) in the camera's optical frame: pixel (u, v) with z metres is
 * x = (u - cx) z / fx, y = (v - cy) z / fy; no depth is a NaN point. With
 * kXyzRgb the point is x, y, z, padding, rgb (FLOAT32 at 16, a grey that
 * follows the depth), padding, as a driver's registered cloud. Header: the
 * camera's frame_id, @p stamp and @p seq.
 */
sensor_msgs::PointCloud2 depthCloud(const RecordingCamera& camera, const uint16_t* depth, CloudLayout layout,
                                    const ros::Time& stamp, uint32_t seq);

/** @p joints as one skeleton (playerid 1) with the camera's frame_id, @p stamp and @p seq. */
body_msgs::Skeletons trackerSkeletons(const RecordingCamera& camera, const FrameJoints& joints,
                                      const ros::Time& stamp, uint32_t seq);

}  // namespace tavrel_kinect_demo

#endif  // TAVREL_KINECT_DEMO_RECORDING_H

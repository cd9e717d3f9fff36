// Drives a HandDetector as its two input streams would (a skeleton message,
// then a cloud message, with fresh sequence numbers and stamps), and the
// gestures that switch its mode.
#ifndef TAVREL_KINECT_TEST_FRAME_FEEDER_H
#define TAVREL_KINECT_TEST_FRAME_FEEDER_H

#include <cstdint>
#include <vector>

#include "tavrel_kinect/hand_detector.h"

#include "cloud_builders.h"
#include "skeleton_builders.h"

namespace tavrel_kinect
{
namespace test
{

/** Delivers messages to one detector; sequence numbers count from 1 on each stream. */
class FrameFeeder
{
public:
  explicit FrameFeeder(HandDetector& detector, double start_seconds = 100.0)
    : detector_(&detector), time_(start_seconds)
  {
  }
  /** Goes on where @p other stands (numbers and time), delivering to @p detector, a copy of other's, say. */
  FrameFeeder(HandDetector& detector, const FrameFeeder& other) : FrameFeeder(other) { detector_ = &detector; }

  /** One frame, 1 s after the last: @p skeletons, then @p cloud stamped @p cloud_delay seconds later. */
  void frame(const std::vector<body_msgs::Skeleton>& skeletons, const sensor_msgs::PointCloud2& cloud,
             double cloud_delay = 0.0)
  {
    time_ += 1.0;
    this->skeletons(skeletons, time_);
    this->cloud(cloud, time_ + cloud_delay);
  }
  /** The same with one skeleton. */
  void frame(const body_msgs::Skeleton& skeleton, const sensor_msgs::PointCloud2& cloud, double cloud_delay = 0.0)
  {
    frame(std::vector<body_msgs::Skeleton>{ skeleton }, cloud, cloud_delay);
  }

  void skeletons(const std::vector<body_msgs::Skeleton>& skeletons, double seconds)
  {
    detector_->onSkeletons(sharedSkeletons(++skeleton_seq_, ros::Time(seconds), skeletons));
  }
  void cloud(const sensor_msgs::PointCloud2& cloud, double seconds)
  {
    detector_->onCloud(sharedCloud(cloud, ++cloud_seq_, ros::Time(seconds)));
  }

  /** Stamp of the last frame's skeletons, seconds. */
  double time() const { return time_; }

private:
  HandDetector* detector_;
  uint32_t skeleton_seq_ = 0;
  uint32_t cloud_seq_ = 0;
  double time_;
};

/** Depth of the person of modeGesture(), metres. */
constexpr double kGestureDepth = 2.0;

/**
 * The two skeletons of a mode gesture: the hands together, then the right
 * hand on @p target (Joint::kLeftShoulder switches into calibration,
 * Joint::kLeftHip into distance mode). The person stands kGestureDepth from
 * the camera with the shoulders at y 0 and x -/+0.25 and the hips at y 0.5
 * and x -/+0.125 (the camera's y points down); only the hands, shoulders and
 * hips are tracked, the elbows lie on the hands untracked, and the hands
 * touch nothing else. Recognition reads the joint table of the frame
 * before, so a detector in recognition mode switches in the frame after
 * these two, and that frame already is one of the new mode.
 */
inline std::vector<body_msgs::Skeleton> modeGesture(Joint target)
{
  body_msgs::Skeleton together;
  const double z = kGestureDepth;
  setJoint(together, Joint::kLeftShoulder, -0.25, 0.0, z);
  setJoint(together, Joint::kRightShoulder, 0.25, 0.0, z);
  setJoint(together, Joint::kLeftHip, -0.125, 0.5, z);
  setJoint(together, Joint::kRightHip, 0.125, 0.5, z);
  body_msgs::Skeleton on_target = together;

  setJoint(together, Joint::kLeftHand, 0.0, -0.25, z);
  setJoint(together, Joint::kRightHand, 0.03125, -0.25, z);
  const geometry_msgs::Point& joint = jointOf(on_target, target).position;
  setJoint(on_target, Joint::kRightHand, joint.x, joint.y, z);
  setJoint(on_target, Joint::kLeftHand, -0.75, -0.25, z);

  std::vector<body_msgs::Skeleton> frames = { together, on_target };
  for (body_msgs::Skeleton& s : frames)
  {
    setJoint(s.left_elbow, s.left_hand.position.x, s.left_hand.position.y, z, 0.0f);
    setJoint(s.right_elbow, s.right_hand.position.x, s.right_hand.position.y, z, 0.0f);
  }
  return frames;
}

}  // namespace test
}  // namespace tavrel_kinect

#endif  // TAVREL_KINECT_TEST_FRAME_FEEDER_H

/*
 * The joint table: the tracked person's joints as float points, each with a
 * flag that says whether the latest update found it tracked. Gestures and
 * the arm teleoperation read joints from here, never from the message.
 */
#ifndef TAVREL_KINECT_JOINT_TABLE_H
#define TAVREL_KINECT_JOINT_TABLE_H

#include <array>

#include <body_msgs/Skeleton.h>
#include <body_msgs/skeleton_joints.h>
#include <pcl/point_types.h>

namespace tavrel_kinect
{

/**
 * The joints of the table, numbered as body_msgs/Skeleton orders its fields
 * (body_msgs/skeleton_joints.h; test_gestures holds each name to its
 * field). The table leaves the neck untracked: no gesture reads it.
 */
enum class Joint
{
  kHead = 0,
  kNeck = 1,
  kRightHand = 2,
  kLeftHand = 3,
  kRightShoulder = 4,
  kLeftShoulder = 5,
  kRightElbow = 6,
  kLeftElbow = 7,
  kTorso = 8,
  kLeftHip = 9,
  kRightHip = 10,
  kLeftKnee = 11,
  kRightKnee = 12,
  kLeftFoot = 13,
  kRightFoot = 14
};

constexpr int kJointCount = static_cast<int>(body_msgs::kSkeletonJointCount);

class JointTable
{
public:
  /**
   * Takes every joint of @p skeleton that is tracked (isJointTracked()): its
   * position, rounded to float, and the flag set. An untracked joint only
   * clears its flag, so its position stays the last one tracked (the origin
   * before that). The neck is never tracked.
   */
  void update(const body_msgs::Skeleton& skeleton);

  /** Last tracked position of @p joint, metres. */
  const pcl::PointXYZ& position(Joint joint) const { return positions_[static_cast<int>(joint)]; }
  /** Whether @p joint was tracked in the latest update (false before the first). */
  bool tracked(Joint joint) const { return tracked_[static_cast<int>(joint)]; }

private:
  std::array<pcl::PointXYZ, kJointCount> positions_{};
  std::array<bool, kJointCount> tracked_{};
};

}  // namespace tavrel_kinect

#endif  // TAVREL_KINECT_JOINT_TABLE_H

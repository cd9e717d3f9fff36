/*
 * How a skeleton tracker on TF names its joint frames ("head_1",
 * "left_hand_1", ...): the joints of body_msgs/Skeleton by index, and the
 * pattern that turns a joint and a user into a frame name and back.
 */
#ifndef TAVREL_KINECT_JOINT_FRAME_NAMING_H
#define TAVREL_KINECT_JOINT_FRAME_NAMING_H

#include <array>
#include <cstddef>
#include <string>

#include <body_msgs/Skeleton.h>
#include <body_msgs/skeleton_joints.h>

namespace tavrel_kinect
{

/** The joints of a body_msgs/Skeleton. */
constexpr size_t kSkeletonJoints = body_msgs::kSkeletonJointCount;

/**
 * The field names of body_msgs/Skeleton's joints in the message's field
 * order (body_msgs/skeleton_joints.h). Joint indices below are positions in
 * this list.
 */
std::array<std::string, kSkeletonJoints> skeletonJointFields();

/** The joint of @p skeleton at @p index in field order (index < kSkeletonJoints). */
body_msgs::SkeletonJoint& skeletonJoint(body_msgs::Skeleton& skeleton, size_t index);
const body_msgs::SkeletonJoint& skeletonJoint(const body_msgs::Skeleton& skeleton, size_t index);

/** The index of the joint that is @p index's mirror image (left_hand for right_hand; head for head). */
size_t mirroredJoint(size_t index);

/**
 * How a tracker names its joint frames: a pattern in which "{joint}" stands
 * for a joint's name and "{user}" for the user's number in decimal, and a
 * name for each joint. openni_tracker's: "{joint}_{user}" with the joints'
 * field names ("head_1", "left_shoulder_1", "torso_2", ...).
 *
 * A tracker that names left and right from the camera's point of view (its
 * "left_hand" is the person's right hand) is read with @p mirror: every
 * left joint is then looked up under its right counterpart's name and the
 * other way round.
 */
class JointFrameNaming
{
public:
  /** openni_tracker's naming. */
  JointFrameNaming();
  /**
   * @param joint_names the tracker's name of each joint, in field order.
   * @throws std::invalid_argument unless @p pattern holds "{joint}" and
   * "{user}" once each and the names are distinct and not empty.
   */
  JointFrameNaming(const std::string& pattern, const std::array<std::string, kSkeletonJoints>& joint_names,
                   bool mirror);

  /** The frame of joint @p index of user @p user. */
  std::string frame(size_t index, int user) const;

  /**
   * The user whose joint frame @p frame is, or -1 if it is no joint frame:
   * the user's part must be a number in plain decimal (no sign, no leading
   * zero) that fits an int.
   */
  int userOf(const std::string& frame) const;

  const std::string& pattern() const { return pattern_; }
  /** The name under which joint @p index is looked up (after mirroring). */
  const std::string& jointName(size_t index) const { return names_[index]; }
  bool mirror() const { return mirror_; }

private:
  std::string pattern_;
  std::array<std::string, kSkeletonJoints> names_;
  bool mirror_ = false;
  // Joint frame i of user u: prefix_[i] + decimal(u) + suffix_[i].
  std::array<std::string, kSkeletonJoints> prefix_;
  std::array<std::string, kSkeletonJoints> suffix_;
};

/** @p frame as TF keeps it: without a leading slash. */
std::string tfFrame(const std::string& frame);

}  // namespace tavrel_kinect

#endif  // TAVREL_KINECT_JOINT_FRAME_NAMING_H

/*
 * Skeletons from TF: skeleton trackers such as openni_tracker publish each
 * tracked user's joints as TF frames ("head_1", "left_hand_1", ...) rather
 * than as body_msgs/Skeletons. This turns those frames, looked up in a
 * cloud's frame at the cloud's stamp, into the Skeletons message the hand
 * detector pairs with that cloud. Needs a tf2::BufferCore, no ROS runtime.
 */
#ifndef TAVREL_KINECT_TF_SKELETONS_H
#define TAVREL_KINECT_TF_SKELETONS_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include <body_msgs/Skeletons.h>
#include <body_msgs/skeleton_joints.h>
#include <ros/duration.h>
#include <std_msgs/Header.h>
#include <tf2/buffer_core.h>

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

/** Which user a TfSkeletons follows. */
constexpr int kAnyUser = 0;

/** The default freshness limit of a joint transform, seconds. */
constexpr double kDefaultMaxAge = 0.2;

/**
 * Builds one body_msgs/Skeletons message per cloud from the joint frames in
 * a TF buffer that other threads may fill meanwhile.
 *
 * For a cloud, each joint frame of a user is looked up in the cloud's frame
 * at the cloud's stamp; where TF cannot give it there (the tracker's newest
 * transform is a little older than the cloud, say), the newest transform is
 * taken instead. A joint is fresh, confidence 1, when it was found at the
 * stamp or its newest transform is less than max_age away from the stamp;
 * otherwise its confidence is 0 and its position the newest known one (0, 0,
 * 0 when there is none). A user has fresh frames when at least one joint is
 * fresh.
 *
 * The message has the cloud's stamp and frame, a seq of its own (1, 2, ...:
 * a subscriber in another process gets the middleware's, one in the same
 * process this one) and either one skeleton, of the user followed, with
 * playerid the user's number, or none when that user has no fresh frames.
 * The user followed is the one given, or with kAnyUser the lowest-numbered
 * user that has fresh frames, among the users whose joint frames the buffer
 * knows.
 */
class TfSkeletons
{
public:
  /**
   * @param user a user's number, or kAnyUser.
   * @param max_age how far a joint's newest transform may be from the cloud's stamp and still count.
   */
  TfSkeletons(const tf2::BufferCore& buffer, JointFrameNaming naming, int user = kAnyUser,
              ros::Duration max_age = ros::Duration(kDefaultMaxAge));

  /**
   * The message for a cloud with header @p cloud. Never throws for TF's
   * sake: a lookup TF refuses for a joint frame that it knows (frames not
   * connected, the cloud's frame unknown or empty, ...) leaves that joint
   * stale, and the first such refusal of this call is written to
   * @p tf_error (cleared when there is none). A joint frame TF does not know
   * at all is simply stale.
   */
  body_msgs::SkeletonsPtr build(const std_msgs::Header& cloud, std::string& tf_error);

  const JointFrameNaming& naming() const { return naming_; }
  int user() const { return user_; }
  const ros::Duration& maxAge() const { return max_age_; }

private:
  /** Fills @p skeleton for @p user; true when at least one joint is fresh. */
  bool fill(const std::string& target, const ros::Time& stamp, int user, body_msgs::Skeleton& skeleton,
            std::string& tf_error) const;
  /** Users with joint frames in the buffer, ascending. */
  const std::set<int>& knownUsers();

  const tf2::BufferCore& buffer_;
  JointFrameNaming naming_;
  int user_;
  ros::Duration max_age_;
  uint32_t seq_ = 0;
  size_t frames_seen_ = 0;  ///< frames of the buffer when known_users_ was last read (TF never drops a frame)
  std::set<int> known_users_;
};

}  // namespace tavrel_kinect

#endif  // TAVREL_KINECT_TF_SKELETONS_H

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

#include "tavrel_kinect/joint_frame_naming.h"

namespace tavrel_kinect
{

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

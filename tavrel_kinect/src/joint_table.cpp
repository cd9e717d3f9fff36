/*
 * Copies a skeleton message into a table indexed by joint, holding a tracked flag and a position
 * for each. A joint that is not tracked keeps its position from an earlier update, so the flag has
 * to be read to know whether a position is current.
 */
#include "tavrel_kinect/joint_table.h"

#include "tavrel_kinect/hand_geometry.h"

namespace tavrel_kinect
{

namespace
{
/** Where each joint of the table is found in the skeleton message. */
struct JointSource
{
  Joint joint;
  body_msgs::SkeletonJoint body_msgs::Skeleton::*member;
};

// A joint missing from this list is not refreshed by update(); the order of the entries does not
// matter, as each carries its own index.
constexpr JointSource kSources[] = {
  { Joint::kHead, &body_msgs::Skeleton::head },
  { Joint::kLeftHand, &body_msgs::Skeleton::left_hand },
  { Joint::kRightHand, &body_msgs::Skeleton::right_hand },
  { Joint::kRightShoulder, &body_msgs::Skeleton::right_shoulder },
  { Joint::kLeftShoulder, &body_msgs::Skeleton::left_shoulder },
  { Joint::kRightElbow, &body_msgs::Skeleton::right_elbow },
  { Joint::kLeftElbow, &body_msgs::Skeleton::left_elbow },
  { Joint::kTorso, &body_msgs::Skeleton::torso },
  { Joint::kLeftHip, &body_msgs::Skeleton::left_hip },
  { Joint::kRightHip, &body_msgs::Skeleton::right_hip },
  { Joint::kLeftKnee, &body_msgs::Skeleton::left_knee },
  { Joint::kRightKnee, &body_msgs::Skeleton::right_knee },
  { Joint::kLeftFoot, &body_msgs::Skeleton::left_foot },
  { Joint::kRightFoot, &body_msgs::Skeleton::right_foot },
};
}  // namespace

void JointTable::update(const body_msgs::Skeleton& skeleton)
{
  for (const JointSource& source : kSources)
  {
    const body_msgs::SkeletonJoint& joint = skeleton.*source.member;
    const int index = static_cast<int>(source.joint);
    tracked_[index] = isJointTracked(joint);
    if (tracked_[index])
      copyXYZ(joint.position, positions_[index]);
  }
  // No entry of kSources feeds this slot, so its flag is cleared here.
  tracked_[static_cast<int>(Joint::kUnused)] = false;
}

}  // namespace tavrel_kinect

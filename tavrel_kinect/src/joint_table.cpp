#include "tavrel_kinect/joint_table.h"

#include "tavrel_kinect/hand_geometry.h"

namespace tavrel_kinect
{

namespace
{
constexpr bool sameMember(Joint joint, body_msgs::SkeletonJoint body_msgs::Skeleton::*member)
{
  return body_msgs::kSkeletonJointFields[static_cast<size_t>(joint)].member == member;
}
// The table's numbering is the message's field order.
static_assert(sameMember(Joint::kHead, &body_msgs::Skeleton::head) && sameMember(Joint::kNeck, &body_msgs::Skeleton::neck) &&
                  sameMember(Joint::kRightHand, &body_msgs::Skeleton::right_hand) &&
                  sameMember(Joint::kLeftHand, &body_msgs::Skeleton::left_hand) &&
                  sameMember(Joint::kRightShoulder, &body_msgs::Skeleton::right_shoulder) &&
                  sameMember(Joint::kLeftShoulder, &body_msgs::Skeleton::left_shoulder) &&
                  sameMember(Joint::kRightElbow, &body_msgs::Skeleton::right_elbow) &&
                  sameMember(Joint::kLeftElbow, &body_msgs::Skeleton::left_elbow) &&
                  sameMember(Joint::kTorso, &body_msgs::Skeleton::torso) &&
                  sameMember(Joint::kLeftHip, &body_msgs::Skeleton::left_hip) &&
                  sameMember(Joint::kRightHip, &body_msgs::Skeleton::right_hip) &&
                  sameMember(Joint::kLeftKnee, &body_msgs::Skeleton::left_knee) &&
                  sameMember(Joint::kRightKnee, &body_msgs::Skeleton::right_knee) &&
                  sameMember(Joint::kLeftFoot, &body_msgs::Skeleton::left_foot) &&
                  sameMember(Joint::kRightFoot, &body_msgs::Skeleton::right_foot),
              "Joint numbers the joints in the field order of body_msgs/Skeleton");
}  // namespace

void JointTable::update(const body_msgs::Skeleton& skeleton)
{
  for (int index = 0; index < kJointCount; ++index)
  {
    if (index == static_cast<int>(Joint::kNeck))
      continue;
    const body_msgs::SkeletonJoint& joint = body_msgs::jointAt(skeleton, index);
    tracked_[index] = isJointTracked(joint);
    if (tracked_[index])
      copyXYZ(joint.position, positions_[index]);
  }
}

}  // namespace tavrel_kinect

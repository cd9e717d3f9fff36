/*
 * Copies a skeleton's joints into arrays by joint index, passing over the neck; an untracked joint
 * keeps its old position, so tracked_ decides whether that is current.
 */
#include "tavrel_kinect/joint_table.h"

#include "tavrel_kinect/hand_geometry.h"

namespace tavrel_kinect
{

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

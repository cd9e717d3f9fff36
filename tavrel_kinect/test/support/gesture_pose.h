// A person for the gesture tests: a position and a tracked flag for every
// joint of the joint table, standing so that nothing touches until a test
// moves a hand, and the two moves the gestures are made of.
#ifndef TAVREL_KINECT_TEST_GESTURE_POSE_H
#define TAVREL_KINECT_TEST_GESTURE_POSE_H

#include <array>

#include <body_msgs/Skeleton.h>
#include <pcl/point_types.h>

#include "tavrel_kinect/joint_table.h"

#include "skeleton_builders.h"

namespace tavrel_kinect
{
namespace test
{

/** @p p moved by (@p dx, @p dy, @p dz), in float. */
inline pcl::PointXYZ offset(const pcl::PointXYZ& p, float dx, float dy, float dz)
{
  return pcl::PointXYZ(p.x + dx, p.y + dy, p.z + dz);
}

/**
 * Every joint but Joint::kNeck (which the table leaves) starts tracked, in a standing pose facing
 * the camera (metres): every two joints lie at least 0.3 apart in the x-y
 * plane and the hands are away from everything.
 */
struct GesturePose
{
  GesturePose()
  {
    at(Joint::kHead) = pcl::PointXYZ(0.0f, 0.65f, 2.0f);
    at(Joint::kLeftHand) = pcl::PointXYZ(0.7f, 0.0f, 1.8f);
    at(Joint::kRightHand) = pcl::PointXYZ(-0.7f, 0.0f, 1.8f);
    at(Joint::kRightShoulder) = pcl::PointXYZ(-0.2f, 0.45f, 2.0f);
    at(Joint::kLeftShoulder) = pcl::PointXYZ(0.2f, 0.45f, 2.0f);
    at(Joint::kRightElbow) = pcl::PointXYZ(-0.35f, 0.15f, 1.9f);
    at(Joint::kLeftElbow) = pcl::PointXYZ(0.35f, 0.15f, 1.9f);
    at(Joint::kTorso) = pcl::PointXYZ(0.0f, 0.2f, 2.0f);
    at(Joint::kLeftHip) = pcl::PointXYZ(0.15f, -0.15f, 2.0f);
    at(Joint::kRightHip) = pcl::PointXYZ(-0.15f, -0.15f, 2.0f);
    at(Joint::kLeftKnee) = pcl::PointXYZ(0.15f, -0.5f, 2.0f);
    at(Joint::kRightKnee) = pcl::PointXYZ(-0.15f, -0.5f, 2.0f);
    at(Joint::kLeftFoot) = pcl::PointXYZ(0.15f, -0.9f, 2.0f);
    at(Joint::kRightFoot) = pcl::PointXYZ(-0.15f, -0.9f, 2.0f);
    tracked.fill(true);
    tracked[int(Joint::kNeck)] = false;
  }

  pcl::PointXYZ& at(Joint joint) { return points[int(joint)]; }
  const pcl::PointXYZ& at(Joint joint) const { return points[int(joint)]; }

  /**
   * Puts @p hand on @p joint: 0.036 away in the x-y plane (a touch for
   * every joint), 0.3 away in depth, which the planar tests ignore.
   */
  GesturePose& touch(Joint hand, Joint joint)
  {
    at(hand) = offset(at(joint), 0.03f, -0.02f, hand == Joint::kRightHand ? 0.3f : -0.3f);
    return *this;
  }

  /** Brings the hands together, 0.05 apart in space, away from every joint. */
  GesturePose& handsTogether()
  {
    at(Joint::kLeftHand) = pcl::PointXYZ(0.7f, 0.0f, 1.5f);
    at(Joint::kRightHand) = offset(at(Joint::kLeftHand), -0.03f, 0.03f, 0.0245f);
    return *this;
  }

  /** A skeleton that puts this pose into a joint table: confidence 1 where tracked, 0 elsewhere. */
  body_msgs::Skeleton skeleton() const
  {
    body_msgs::Skeleton s;
    s.playerid = 1;
    for (int i = 0; i < kJointCount; ++i)
    {
      const Joint joint = Joint(i);
      if (joint != Joint::kNeck)
        setJoint(s, joint, at(joint).x, at(joint).y, at(joint).z, tracked[i] ? 1.0f : 0.0f);
    }
    return s;
  }

  std::array<pcl::PointXYZ, kJointCount> points{};
  std::array<bool, kJointCount> tracked;
};

}  // namespace test
}  // namespace tavrel_kinect

#endif  // TAVREL_KINECT_TEST_GESTURE_POSE_H

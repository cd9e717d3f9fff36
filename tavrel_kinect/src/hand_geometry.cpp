/*
 * Small helpers that the hand search, the markers and the joint table share: the test for a
 * tracked joint, conversions between point types, and the centre of the next search.
 */
#include "tavrel_kinect/hand_geometry.h"

namespace tavrel_kinect
{

namespace
{
/** Joint confidence below which a joint counts as not tracked. */
constexpr float kMinJointConfidence = 0.5f;
}  // namespace

bool isJointTracked(const body_msgs::SkeletonJoint& joint)
{
  // Negated so that a NaN confidence counts as tracked, as does one exactly at the threshold.
  return !(joint.confidence < kMinJointConfidence);
}

geometry_msgs::Transform pointToTransform(const geometry_msgs::Point& p)
{
  geometry_msgs::Transform t;
  copyXYZ(p, t.translation);
  t.rotation.x = 0.0;
  t.rotation.y = 0.0;
  t.rotation.z = 0.0;
  t.rotation.w = 0.0;
  return t;
}

pcl::PointXYZ palmPosition(const body_msgs::Hand& hand)
{
  pcl::PointXYZ p;
  copyXYZ(hand.palm.translation, p);
  return p;
}

pcl::PointXYZ recentredSearchCentre(const Eigen::Vector4f& centroid, const geometry_msgs::Point& elbow,
                                    const geometry_msgs::Vector3& hand)
{
  // With a zero centroid the result is the scaled elbow-to-hand offset alone.
  return pcl::PointXYZ(static_cast<float>(centroid.x() + kForearmOffsetScale * (hand.x - elbow.x)),
                       static_cast<float>(centroid.y() + kForearmOffsetScale * (hand.y - elbow.y)),
                       static_cast<float>(centroid.z() + kForearmOffsetScale * (hand.z - elbow.z)));
}

}  // namespace tavrel_kinect

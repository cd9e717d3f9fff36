// Transforms for the tests of skeletons from TF: a joint frame placed in a
// parent frame, as a tracker's broadcaster or a static publisher sends it.
#ifndef TAVREL_KINECT_TEST_TF_BUILDERS_H
#define TAVREL_KINECT_TEST_TF_BUILDERS_H

#include <stdexcept>
#include <string>

#include <geometry_msgs/Point.h>
#include <geometry_msgs/TransformStamped.h>
#include <ros/time.h>

#include "tavrel_kinect/tf_skeletons.h"

#include "skeleton_builders.h"

namespace tavrel_kinect
{
namespace test
{

/** The index of the joint named @p field in body_msgs/Skeleton's field order; throws for an unknown name. */
inline size_t indexOf(const std::string& field)
{
  for (size_t i = 0; i < kSkeletonJoints; ++i)
    if (skeletonJointFields()[i] == field)
      return i;
  throw std::logic_error("no joint " + field);
}


/** @p child at @p at in @p parent at @p stamp, turned by the unit quaternion (qx, qy, qz, qw). */
inline geometry_msgs::TransformStamped transformStamped(const std::string& parent, const std::string& child,
                                                        const ros::Time& stamp, const geometry_msgs::Point& at,
                                                        double qx = 0.0, double qy = 0.0, double qz = 0.0,
                                                        double qw = 1.0)
{
  geometry_msgs::TransformStamped t;
  t.header.frame_id = parent;
  t.header.stamp = stamp;
  t.child_frame_id = child;
  t.transform.translation.x = at.x;
  t.transform.translation.y = at.y;
  t.transform.translation.z = at.z;
  t.transform.rotation.x = qx;
  t.transform.rotation.y = qy;
  t.transform.rotation.z = qz;
  t.transform.rotation.w = qw;
  return t;
}

/**
 * A turn of 90 degrees about z followed by a shift (dx, dy, dz): the
 * point (x, y, z) of the child frame is (dx - y, dy + x, dz + z) in the parent.
 */
struct QuarterTurnZ
{
  double dx, dy, dz;

  geometry_msgs::TransformStamped transform(const std::string& parent, const std::string& child,
                                            const ros::Time& stamp) const
  {
    const double half = 0.70710678118654752440;  // sin 45 degrees = cos 45 degrees
    return transformStamped(parent, child, stamp, point(dx, dy, dz), 0.0, 0.0, half, half);
  }
  geometry_msgs::Point apply(const geometry_msgs::Point& p) const { return point(dx - p.y, dy + p.x, dz + p.z); }
};

}  // namespace test
}  // namespace tavrel_kinect

#endif  // TAVREL_KINECT_TEST_TF_BUILDERS_H

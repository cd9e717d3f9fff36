/*
 * The geometry that hand extraction is built on: when a joint counts as
 * tracked, how positions move between message and point types, where each
 * hand search is centred and which points it selects.
 *
 * All positions are in metres, in the frame of the camera's cloud. A
 * position stored into a float is rounded to nearest.
 */
#ifndef TAVREL_KINECT_HAND_GEOMETRY_H
#define TAVREL_KINECT_HAND_GEOMETRY_H

#include <Eigen/Core>
#include <body_msgs/Hand.h>
#include <body_msgs/SkeletonJoint.h>
#include <geometry_msgs/Point.h>
#include <geometry_msgs/Transform.h>
#include <geometry_msgs/Vector3.h>
#include <pcl/point_types.h>

namespace tavrel_kinect
{

/** Radius of every hand search, metres. */
constexpr double kHandSearchRadius = 0.1;
/** Re-centring passes after the first search (so four searches in all). */
constexpr int kHandRecentringPasses = 3;
/** Fraction of the elbow-to-hand vector added to each re-centred search. */
constexpr double kForearmOffsetScale = 0.05;

/**
 * Whether a joint counts as tracked: unless its confidence is below 0.5
 * (0.5 itself and NaN count as tracked).
 */
bool isJointTracked(const body_msgs::SkeletonJoint& joint);

/** Translation from @p p, rotation all zero (x = y = z = w = 0, not the identity). */
geometry_msgs::Transform pointToTransform(const geometry_msgs::Point& p);

/** Copies x, y and z of @p from into @p to, converting the number type; nothing else of @p to changes. */
template <typename From, typename To>
inline void copyXYZ(const From& from, To& to)
{
  to.x = from.x;
  to.y = from.y;
  to.z = from.z;
}

/** A hand record's palm translation as a float point. */
pcl::PointXYZ palmPosition(const body_msgs::Hand& hand);

/**
 * The next search centre: @p centroid moved along the forearm by
 * kForearmOffsetScale x (@p hand - @p elbow). Each coordinate is formed in
 * double precision and rounded to float once; centroid.w plays no part.
 */
pcl::PointXYZ recentredSearchCentre(const Eigen::Vector4f& centroid, const geometry_msgs::Point& elbow,
                                    const geometry_msgs::Vector3& hand);

/** radius / sqrt(3): half the edge of the cube inscribed in a sphere of @p radius. */
inline double inscribedCubeHalfEdge(double radius)
{
  return radius / 1.7320508075688772;
}

/**
 * The selection rule of every hand search: whether a point whose absolute
 * per-axis differences from the centre (formed in double precision) are
 * @p dx, @p dy, @p dz lies strictly inside the sphere of @p radius. A box
 * test rejects, the inscribed cube accepts, and only the rest is squared;
 * @p inscribed_half is inscribedCubeHalfEdge(radius), @p r2 radius squared. Every
 * comparison with NaN fails, so a non-finite point is never inside.
 */
inline bool insideSearchSphere(double dx, double dy, double dz, double radius, double inscribed_half, double r2)
{
  if (!(dx < radius && dy < radius && dz < radius))
    return false;
  if (dx < inscribed_half && dy < inscribed_half && dz < inscribed_half)
    return true;
  return dx * dx + dy * dy + dz * dz < r2;
}

}  // namespace tavrel_kinect

#endif  // TAVREL_KINECT_HAND_GEOMETRY_H

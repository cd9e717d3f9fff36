/*
 * Hand extraction: from a skeleton and the camera's point cloud to hand
 * records with their own clouds, refined palm positions and open/closed state.
 *
 * All positions are in metres, in the frame of the input cloud.
 */
#ifndef TAVREL_KINECT_HAND_EXTRACTION_H
#define TAVREL_KINECT_HAND_EXTRACTION_H

#include <cmath>
#include <vector>

#include <Eigen/Core>
#include <body_msgs/Hand.h>
#include <body_msgs/Hands.h>
#include <body_msgs/Skeleton.h>
#include <body_msgs/SkeletonJoint.h>
#include <geometry_msgs/Point.h>
#include <geometry_msgs/Transform.h>
#include <geometry_msgs/Vector3.h>
#include <pcl/point_cloud.h>
#include <pcl/point_types.h>
#include <sensor_msgs/PointCloud2.h>

#include "tavrel_kinect/common.h"

namespace tavrel_kinect
{

/** Radius of every hand search, metres. */
const double kHandSearchRadius = 0.1;
/** Re-centring passes after the first search (so four searches in all). */
const int kHandRecentringPasses = 3;
/** Fraction of the elbow-to-hand vector added to each centroid. */
const double kForearmOffsetScale = 0.05;

/** State text of a closed hand. */
extern const char* const kHandClosed;  // "Saka zatvorena"
/** State text of an open hand. */
extern const char* const kHandOpen;    // "Saka otvorena"

/**
 * True unless the joint's confidence is below 0.5 (0.5 itself and NaN count
 * as good).
 */
bool isJointGood(const body_msgs::SkeletonJoint& joint);

/** Translation from @p p, rotation all zero (x = y = z = w = 0, not the identity). */
geometry_msgs::Transform pointToTransform(geometry_msgs::Point p);

/** Copies x, y and z of @p pt1 into @p pt2 (converting the number type); nothing else of pt2 changes. */
template <typename T1, typename T2>
inline void PointConversion(T1 pt1, T2& pt2)
{
  pt2.x = pt1.x;
  pt2.y = pt1.y;
  pt2.z = pt1.z;
}

/** x, y, z of @p v as a point; v.w is ignored. */
pcl::PointXYZ eigenToPclPoint(const Eigen::Vector4f& v);

/**
 * C + scale * (B - A) over x, y, z, each coordinate formed in double
 * precision and rounded to float once.
 */
pcl::PointXYZ addVector(const Eigen::Vector4f& C, geometry_msgs::Point A, geometry_msgs::Vector3 B,
                        double scale);

/**
 * Radius search by a scan of every point: @p inds receives, in increasing
 * order, the indices of the points strictly closer than @p radius to @p pt.
 * Points with a non-finite coordinate are never selected; a non-finite centre
 * selects nothing. @p inds is cleared first and keeps its capacity.
 */
/**
 * The selection rule of every hand search: whether a point whose absolute
 * per-axis differences from the centre are @p dx, @p dy, @p dz lies strictly
 * inside the sphere. A box test rejects, the inscribed cube accepts, and only
 * the rest is squared. @p smallerrad is radius / sqrt(3), @p r2 radius^2.
 */
inline bool insideSearchSphere(double dx, double dy, double dz, double radius, double smallerrad, double r2)
{
  if (!(dx < radius && dy < radius && dz < radius))
    return false;
  if (dx < smallerrad && dy < smallerrad && dz < smallerrad)
    return true;
  return dx * dx + dy * dy + dz * dz < r2;
}

/** radius / sqrt(3): half the edge of the cube inscribed in a sphere of @p radius. */
inline double inscribedCubeHalfEdge(double radius)
{
  return radius / 1.7320508075688772;
}

/**
 * Radius search by a scan of every point: @p inds receives, in increasing
 * order, the indices of the points strictly closer than @p radius to @p pt.
 * Points with a non-finite coordinate are never selected; a non-finite centre
 * selects nothing. @p inds is cleared first and keeps its capacity.
 */
template <typename PointT>
void NNN(const pcl::PointCloud<PointT>& cloud, PointT pt, std::vector<int>& inds, double radius)
{
  inds.clear();
  const double r2 = radius * radius;
  const double smallerrad = inscribedCubeHalfEdge(radius);
  const double cx = pt.x, cy = pt.y, cz = pt.z;
  const int n = static_cast<int>(cloud.points.size());
  for (int i = 0; i < n; ++i)
  {
    const PointT& p = cloud.points[i];
    const double dx = std::fabs(static_cast<double>(p.x) - cx);
    const double dy = std::fabs(static_cast<double>(p.y) - cy);
    const double dz = std::fabs(static_cast<double>(p.z) - cz);
    if (insideSearchSphere(dx, dy, dz, radius, smallerrad, r2))
      inds.push_back(i);
  }
}

/**
 * Copies points of @p cloudin into @p cloudout, as one row: with
 * @p use_positive true the points listed in @p ind, in list order; with false
 * every point not listed, in cloud order. The result is a consistent cloud
 * (width = number of points, height = 1) with the density flag of the source.
 */
void getSubCloud(pcl::PointCloud<pcl::PointXYZ>& cloudin, std::vector<int>& ind,
                 pcl::PointCloud<pcl::PointXYZ>& cloudout, bool use_positive);

/**
 * Cuts the hand's points out of @p fullcloud by four radius searches of
 * 0.1 m, each re-centred on the previous selection's centroid plus 0.05 of
 * the elbow-to-hand vector. Writes `handcloud`, `palm.translation` (the last
 * search centre), `state`, `thumb` (-1), `stamp` and the hand cloud's header.
 * The cloud must have passed checkCloudLayout().
 */
void getHandCloud(body_msgs::Hand& hand, const sensor_msgs::PointCloud2& fullcloud);

/**
 * Classifies the hand cloud as closed ("Saka zatvorena": the second largest
 * variance below 0.4 of the largest) or open ("Saka otvorena", also for
 * empty and degenerate clouds). Writes only `state`.
 */
void getEigens(body_msgs::Hand& hand);

/**
 * The classification of getEigens() on points already converted: kHandClosed
 * or kHandOpen.
 */
const char* classifyHand(const pcl::PointCloud<pcl::PointXYZ>& cloud);

/** Reads the palm translation, rounded to float, into x, y, z of @p hand1. */
void getHandPos(const body_msgs::Hand& hand, pcl::PointXYZ& hand1);

/** Appends a record for each tracked hand of @p skel (left first). */
void getHands(const body_msgs::Skeleton& skel, const sensor_msgs::PointCloud2& cloud,
              body_msgs::Hands& handsmsg);

/**
 * As the three-argument form; also writes the refined hand positions into
 * @p var and the tracked shoulder positions into @p shoulders (left in
 * `first`, right in `second`). Untracked entries keep their values.
 */
void getHands(const body_msgs::Skeleton& skel, const sensor_msgs::PointCloud2& cloud,
              body_msgs::Hands& handsmsg, PointPair& var, PointPair& shoulders);

/**
 * What the five-argument getHands() does for a skeleton and cloud whose hands
 * the three-argument form has just appended as the last @p count records of
 * @p handsmsg: the records come out the same, so they are appended again
 * rather than extracted twice, and @p var and @p shoulders are written alike.
 */
void repeatHands(const body_msgs::Skeleton& skel, body_msgs::Hands& handsmsg, size_t count, PointPair& var,
                 PointPair& shoulders);

}  // namespace tavrel_kinect

#endif  // TAVREL_KINECT_HAND_EXTRACTION_H

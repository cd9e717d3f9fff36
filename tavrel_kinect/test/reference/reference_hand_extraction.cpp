#include "reference_hand_extraction.h"

#include <cmath>

#include <pcl/common/centroid.h>
#include <pcl/common/eigen.h>
#include <pcl_conversions/pcl_conversions.h>

namespace tavrel_kinect
{
namespace reference
{

// The rules of extraction written out here on their own, without the
// detector's constants and helpers: a fault in those shows as a difference
// between the two forms instead of moving both.
namespace
{
/** Every search selects the points strictly closer than this, metres. */
constexpr double kSearchRadius = 0.1;
/** Searches after the first one; each starts from the previous selection. */
constexpr int kSearchesAfterTheFirst = 3;
/** Share of the elbow-to-hand vector that each later search centre moves by. */
constexpr double kForearmShare = 0.05;
/** sqrt(3) as the double the cube test divides by. */
constexpr double kSqrt3 = 1.7320508075688772;
/** A joint below this confidence is not tracked. */
constexpr float kTrackedConfidence = 0.5f;
/** A hand is closed when its second variance is below this share of its largest. */
constexpr double kClosedVarianceRatio = 0.4;
const char* const kClosedHand = "Saka zatvorena";
const char* const kOpenHand = "Saka otvorena";

/**
 * Strictly inside the sphere of @p radius: the box test rejects, the
 * inscribed cube accepts, the rest is decided by the squared distance. Every
 * comparison with NaN fails.
 */
bool inside(double dx, double dy, double dz, double radius)
{
  if (!(dx < radius && dy < radius && dz < radius))
    return false;
  const double cube = radius / kSqrt3;
  if (dx < cube && dy < cube && dz < cube)
    return true;
  return dx * dx + dy * dy + dz * dz < radius * radius;
}

/**
 * @p centroid plus kForearmShare of (@p hand - @p elbow), each coordinate in
 * double, rounded to float once. Kept out of line: inlined into
 * extractHandCloud(), gcc 12 at -O2 stored the sums before their rounding
 * into the record's palm translation.
 */
[[gnu::noinline]] pcl::PointXYZ nextCentre(const Eigen::Vector4f& centroid, const geometry_msgs::Point& elbow,
                         const geometry_msgs::Vector3& hand)
{
  pcl::PointXYZ centre;
  centre.x = static_cast<float>(double(centroid.x()) + kForearmShare * (hand.x - elbow.x));
  centre.y = static_cast<float>(double(centroid.y()) + kForearmShare * (hand.y - elbow.y));
  centre.z = static_cast<float>(double(centroid.z()) + kForearmShare * (hand.z - elbow.z));
  return centre;
}

/**
 * Open or closed by the library's principal-component analysis: the mean
 * (summed in double, as the detector takes it, so that coincident points
 * keep a spread of exactly zero), the normalised covariance, its
 * eigenvalues; closed when the middle one is below kClosedVarianceRatio of
 * the largest. No point, or no finite point, is open.
 */
const char* classify(const pcl::PointCloud<pcl::PointXYZ>& cloud)
{
  if (cloud.empty())
    return kOpenHand;
  Eigen::Vector4d mean = Eigen::Vector4d::Zero();
  pcl::compute3DCentroid(cloud, mean);
  Eigen::Matrix3f covariance = Eigen::Matrix3f::Zero();
  if (pcl::computeCovarianceMatrixNormalized(cloud, Eigen::Vector4f(mean.cast<float>()), covariance) == 0)
    return kOpenHand;
  Eigen::Matrix3f vectors;
  Eigen::Vector3f values;
  pcl::eigen33(covariance, vectors, values);
  const float ratio = values(1) / values(2);
  return ratio < kClosedVarianceRatio ? kClosedHand : kOpenHand;
}
}  // namespace

void radiusSearch(const pcl::PointCloud<pcl::PointXYZ>& cloud, const pcl::PointXYZ& centre, double radius,
                  std::vector<int>& indices)
{
  indices.clear();
  const double cx = centre.x, cy = centre.y, cz = centre.z;
  const int n = static_cast<int>(cloud.points.size());
  for (int i = 0; i < n; ++i)
  {
    const pcl::PointXYZ& p = cloud.points[i];
    const double dx = std::fabs(static_cast<double>(p.x) - cx);
    const double dy = std::fabs(static_cast<double>(p.y) - cy);
    const double dz = std::fabs(static_cast<double>(p.z) - cz);
    if (inside(dx, dy, dz, radius))
      indices.push_back(i);
  }
}

void copyPoints(const pcl::PointCloud<pcl::PointXYZ>& in, const std::vector<int>& indices,
                pcl::PointCloud<pcl::PointXYZ>& out)
{
  const int n = static_cast<int>(in.size());
  out.clear();
  out.reserve(indices.size());
  for (int i : indices)
    if (i >= 0 && i < n)
      out.push_back(in.points[i]);
  out.width = static_cast<uint32_t>(out.size());
  out.height = 1;
  out.is_dense = in.is_dense;
  out.header = in.header;
}

void fromCloudMessage(const sensor_msgs::PointCloud2& msg, pcl::PointCloud<pcl::PointXYZ>& cloud)
{
  if (uint64_t(msg.width) * msg.height != 0)
  {
    pcl::fromROSMsg(msg, cloud);
    return;
  }
  cloud.clear();
  pcl_conversions::toPCL(msg.header, cloud.header);
  cloud.width = msg.width;
  cloud.height = msg.height;
  cloud.is_dense = msg.is_dense == 1;
}

void classifyHandCloud(body_msgs::Hand& hand)
{
  pcl::PointCloud<pcl::PointXYZ> cloud;
  fromCloudMessage(hand.handcloud, cloud);
  hand.state = classify(cloud);
}

void extractHandCloud(body_msgs::Hand& hand, const sensor_msgs::PointCloud2& cloud)
{
  pcl::PointCloud<pcl::PointXYZ> points;
  fromCloudMessage(cloud, points);

  std::vector<int> indices;
  pcl::PointXYZ centre;
  centre.x = static_cast<float>(hand.palm.translation.x);
  centre.y = static_cast<float>(hand.palm.translation.y);
  centre.z = static_cast<float>(hand.palm.translation.z);
  radiusSearch(points, centre, kSearchRadius, indices);
  Eigen::Vector4f centroid;
  for (int pass = 0; pass < kSearchesAfterTheFirst; ++pass)
  {
    // The library leaves the centroid untouched for an empty selection; the
    // search then restarts from the forearm offset alone.
    centroid.setZero();
    pcl::compute3DCentroid(points, indices, centroid);
    centre = nextCentre(centroid, hand.arm, hand.palm.translation);
    radiusSearch(points, centre, kSearchRadius, indices);
  }

  pcl::PointCloud<pcl::PointXYZ> selection;
  copyPoints(points, indices, selection);
  // The record takes the cloud's header below. Taken back from the library's
  // header (microseconds), a stamp near the end of the range whose
  // nanoseconds run past a second would not fit and would throw.
  selection.header = pcl::PCLHeader();
  pcl::toROSMsg(selection, hand.handcloud);
  hand.palm.translation.x = centre.x;
  hand.palm.translation.y = centre.y;
  hand.palm.translation.z = centre.z;
  classifyHandCloud(hand);
  hand.thumb = -1;
  hand.stamp = cloud.header.stamp;
  hand.handcloud.header = cloud.header;
}

void extractHands(const body_msgs::Skeleton& skeleton, const sensor_msgs::PointCloud2& cloud,
                  std::vector<body_msgs::Hand>& hands)
{
  const struct
  {
    const body_msgs::SkeletonJoint& hand;
    const body_msgs::SkeletonJoint& elbow;
    bool left;
  } sides[2] = { { skeleton.left_hand, skeleton.left_elbow, true },
                 { skeleton.right_hand, skeleton.right_elbow, false } };
  for (const auto& side : sides)
  {
    if (side.hand.confidence < kTrackedConfidence)  // NaN counts as tracked
      continue;
    body_msgs::Hand record;
    record.arm = side.elbow.position;
    record.palm.translation.x = side.hand.position.x;
    record.palm.translation.y = side.hand.position.y;
    record.palm.translation.z = side.hand.position.z;
    record.palm.rotation.x = record.palm.rotation.y = record.palm.rotation.z = record.palm.rotation.w = 0.0;
    extractHandCloud(record, cloud);
    record.left = side.left;
    hands.push_back(record);
  }
}

}  // namespace reference
}  // namespace tavrel_kinect

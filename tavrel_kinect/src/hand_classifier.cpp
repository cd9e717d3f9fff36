#include "tavrel_kinect/hand_classifier.h"

#include <pcl/common/centroid.h>
#include <pcl/common/eigen.h>
#include <pcl/common/point_tests.h>

namespace tavrel_kinect
{

namespace
{
/** A hand is closed when its second variance is below this fraction of its largest. */
constexpr double kClosedHandRatio = 0.4;
}  // namespace

unsigned handCovariance(const pcl::PointCloud<pcl::PointXYZ>& cloud, const Eigen::Vector4f& centroid,
                        Eigen::Matrix3f& covariance)
{
  // The library's loop: per point the differences from the centroid, then
  // the six sums in this order, each product rounded to float on its own.
  float yy = 0.0f, yz = 0.0f, zz = 0.0f, xx = 0.0f, xy = 0.0f, xz = 0.0f;
  unsigned count = 0;
  for (const pcl::PointXYZ& p : cloud)
  {
    if (!cloud.is_dense && !pcl::isFinite(p))
      continue;
    const float x = p.x - centroid[0];
    const float y = p.y - centroid[1];
    const float z = p.z - centroid[2];
    yy += y * y;
    yz += y * z;
    zz += z * z;
    xx += x * x;
    xy += y * x;
    xz += z * x;
    ++count;
  }
  if (count == 0)
    return 0;
  covariance << xx, xy, xz, xy, yy, yz, xz, yz, zz;
  covariance /= static_cast<float>(count);
  return count;
}

const char* classifyHand(const pcl::PointCloud<pcl::PointXYZ>& cloud)
{
  // An empty cloud, or one without a finite point, has an undefined ratio
  // (0 / 0), which never counts as closed. The library leaves the matrices
  // unset in these cases, so they end here.
  if (cloud.empty())
    return kOpenHandState;
  // The mean is summed in double: a float sum of n equal coordinates need not
  // divide back to that coordinate, and coincident points must keep a spread
  // of exactly zero instead of becoming a one-ulp "line" (a closed hand).
  Eigen::Vector4d centroid_sum = Eigen::Vector4d::Zero();
  pcl::compute3DCentroid(cloud, centroid_sum);
  const Eigen::Vector4f centroid = centroid_sum.cast<float>();
  Eigen::Matrix3f covariance = Eigen::Matrix3f::Zero();
  if (handCovariance(cloud, centroid, covariance) == 0)
    return kOpenHandState;

  Eigen::Matrix3f eigen_vectors;
  Eigen::Vector3f eigen_values;
  pcl::eigen33(covariance, eigen_vectors, eigen_values);
  const float ratio = eigen_values(1) / eigen_values(2);
  return ratio < kClosedHandRatio ? kClosedHandState : kOpenHandState;
}

}  // namespace tavrel_kinect

#include "tavrel_kinect/hand_classifier.h"

#include <pcl/common/centroid.h>
#include <pcl/common/eigen.h>

namespace tavrel_kinect
{

namespace
{
/** A hand is closed when its second variance is below this fraction of its largest. */
constexpr double kClosedHandRatio = 0.4;
}  // namespace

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
  if (pcl::computeCovarianceMatrixNormalized(cloud, centroid, covariance) == 0)
    return kOpenHandState;

  Eigen::Matrix3f eigen_vectors;
  Eigen::Vector3f eigen_values;
  pcl::eigen33(covariance, eigen_vectors, eigen_values);
  const float ratio = eigen_values(1) / eigen_values(2);
  return ratio < kClosedHandRatio ? kClosedHandState : kOpenHandState;
}

}  // namespace tavrel_kinect

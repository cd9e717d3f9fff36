#include "tavrel_kinect/hand_classifier.h"

#include <immintrin.h>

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
  // The library's loop, four lanes at a time: per point the differences
  // from the centroid, then the products y y, y z, z z, x x, y x and z x
  // (each rounded to float, the same operand first) added to their own sums
  // in point order.
  const __m128 c = _mm_setr_ps(centroid[0], centroid[1], centroid[2], 0.0f);
  __m128 yy_yz_zz_xx = _mm_setzero_ps();
  __m128 yx_zx = _mm_setzero_ps();
  unsigned count = 0;
  for (const pcl::PointXYZ& p : cloud)
  {
    if (!cloud.is_dense && !pcl::isFinite(p))
      continue;
    const __m128 d = _mm_sub_ps(_mm_setr_ps(p.x, p.y, p.z, 0.0f), c);
    yy_yz_zz_xx = _mm_add_ps(yy_yz_zz_xx, _mm_mul_ps(_mm_shuffle_ps(d, d, _MM_SHUFFLE(0, 2, 1, 1)),
                                                     _mm_shuffle_ps(d, d, _MM_SHUFFLE(0, 2, 2, 1))));
    yx_zx = _mm_add_ps(yx_zx, _mm_mul_ps(_mm_shuffle_ps(d, d, _MM_SHUFFLE(0, 0, 2, 1)),
                                         _mm_shuffle_ps(d, d, _MM_SHUFFLE(0, 0, 0, 0))));
    ++count;
  }
  if (count == 0)
    return 0;
  float sums[4], cross[4];
  _mm_storeu_ps(sums, yy_yz_zz_xx);
  _mm_storeu_ps(cross, yx_zx);
  const float yy = sums[0], yz = sums[1], zz = sums[2], xx = sums[3], xy = cross[0], xz = cross[1];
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

#include "tavrel_kinect/hand_state.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <Eigen/Eigenvalues>

#include "tavrel_kinect/hand_classifier.h"

namespace tavrel_kinect
{

namespace
{
/**
 * The standard error of the median of n absolute deviations of normal
 * noise, as a fraction of that median: 1 / (2 f(m) m sqrt(n)), where
 * m = 0.6745 sigma is the median and f(m) = 2 phi(0.6745) / sigma the
 * density of the absolute deviation there.
 */
constexpr double kMedianDeviationError = 1.166;

/** The default call: the ratio of the two largest variances. */
class RatioCall : public HandStateCall
{
public:
  std::unique_ptr<HandStateCall> clone() const override { return std::make_unique<RatioCall>(*this); }
  const char* call(const pcl::PointCloud<pcl::PointXYZ>& points, const HandFind&) override
  {
    return classifyHand(points);
  }
};

/** Where two cues both speak, they must agree. */
const char* combined(const char* a, const char* b)
{
  if (*a == '\0')
    return b;
  if (*b == '\0')
    return a;
  return std::strcmp(a, b) == 0 ? a : kUnknownHandState;
}
}  // namespace

const char* HandShape::call(const pcl::PointCloud<pcl::PointXYZ>& points, const HandFind& find)
{
  HandShapeMeasures measures;
  return measure(points, find, measures);
}

const char* HandShape::measure(const pcl::PointCloud<pcl::PointXYZ>& points, const HandFind& find,
                               HandShapeMeasures& m)
{
  m = HandShapeMeasures();
  m.points = points.size();
  if (m.points < size_t(std::max(settings_.minPoints, 1)))
    return kUnknownHandState;

  // One pass of sums about the first point (which keeps them small): the
  // centroid and the covariance.
  const double ox = points[0].x, oy = points[0].y, oz = points[0].z;
  double sx = 0, sy = 0, sz = 0, sxx = 0, sxy = 0, sxz = 0, syy = 0, syz = 0, szz = 0;
  for (const pcl::PointXYZ& p : points)
  {
    const double x = p.x - ox, y = p.y - oy, z = p.z - oz;
    sx += x;
    sy += y;
    sz += z;
    sxx += x * x;
    sxy += x * y;
    sxz += x * z;
    syy += y * y;
    syz += y * z;
    szz += z * z;
  }
  const double n = double(m.points);
  const double mx = sx / n, my = sy / n, mz = sz / n;
  Eigen::Matrix3d covariance;
  covariance << sxx / n - mx * mx, sxy / n - mx * my, sxz / n - mx * mz, sxy / n - mx * my, syy / n - my * my,
      syz / n - my * mz, sxz / n - mx * mz, syz / n - my * mz, szz / n - mz * mz;
  if (!covariance.allFinite())
    return kUnknownHandState;
  const Eigen::Vector3d centroid(ox + mx, oy + my, oz + mz);
  const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(covariance);
  // Ascending: the first eigenvector is the normal of the points' plane.
  m.width = std::sqrt(std::max(0.0, solver.eigenvalues()(1)));
  m.distance = centroid.norm();
  if (m.width < settings_.minWidth)
    return kUnknownHandState;

  const Eigen::Vector3d normal = solver.eigenvectors().col(0);
  const double nx = normal.x(), ny = normal.y(), nz = normal.z();
  const double cx = centroid.x(), cy = centroid.y(), cz = centroid.z();
  deviations_.resize(m.points);
  double reach = -std::numeric_limits<double>::infinity();
  for (size_t i = 0; i < m.points; ++i)
  {
    const pcl::PointXYZ& p = points[i];
    deviations_[i] = float(std::fabs((p.x - cx) * nx + (p.y - cy) * ny + (p.z - cz) * nz));
    if (find.has_forearm)
      reach = std::max(reach, find.pastHand(p));
  }
  std::nth_element(deviations_.begin(), deviations_.begin() + ptrdiff_t(m.points / 2), deviations_.end());
  m.deviation = deviations_[m.points / 2];
  const double noise = settings_.noisePerMetre2 * m.distance * m.distance;
  m.relief = std::sqrt(settings_.fistRelief * settings_.fistRelief + noise * noise);
  m.band = settings_.bandErrors * kMedianDeviationError / std::sqrt(n) * m.relief;
  if (m.deviation >= m.relief + m.band)
    m.flatness = kClosedHandState;
  else if (m.deviation < m.relief - m.band)
    m.flatness = kOpenHandState;

  if (find.has_forearm)
  {
    m.has_reach = true;
    m.reach = reach;
    if (m.reach < settings_.fistReach)
      m.by_reach = kClosedHandState;
    else if (m.reach >= settings_.openReach)
      m.by_reach = kOpenHandState;
  }
  return combined(m.flatness, m.by_reach);
}

std::unique_ptr<HandStateCall> makeHandStateCall(HandStateRule rule, const HandShapeSettings& settings)
{
  if (rule == HandStateRule::kShape)
    return std::make_unique<HandShape>(settings);
  return std::make_unique<RatioCall>();
}

}  // namespace tavrel_kinect

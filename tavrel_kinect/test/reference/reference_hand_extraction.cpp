#include "reference_hand_extraction.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <pcl/common/centroid.h>
#include <pcl/common/eigen.h>
#include <pcl_conversions/pcl_conversions.h>

#include "tavrel_kinect/hand_rules.h"
#include "tavrel_kinect/hand_state.h"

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
/** An elbow nearer the hand joint than this gives no forearm, metres. */
constexpr double kShortestForearm = 0.05;
/** The image holds a search's points when their box has at most this many cells a point, and this many more. */
constexpr uint64_t kImageCellsPerPoint = 16;
constexpr uint64_t kImageCellsBesides = 65536;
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

namespace
{
bool finitePoint(const pcl::PointXYZ& p)
{
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

/** The largest depth difference of two neighbours on one surface at depth @p z. */
double depthStepAt(const HandCutSettings& s, double z)
{
  return std::max(s.minDepthStep, s.depthSteps * s.depthStepPerMetre2 * z * z);
}

/** The unit direction from @p elbow to @p joint, when the elbow gives one. */
bool forearmOf(const pcl::PointXYZ& joint, const pcl::PointXYZ& elbow, bool elbow_tracked, double direction[3])
{
  if (!elbow_tracked || !finitePoint(joint) || !finitePoint(elbow))
    return false;
  const double d[3] = { double(joint.x) - elbow.x, double(joint.y) - elbow.y, double(joint.z) - elbow.z };
  const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  if (!(length >= kShortestForearm) || !std::isfinite(length))
    return false;
  for (int a = 0; a < 3; ++a)
    direction[a] = d[a] / length;
  return true;
}

/** What extractHandCloud() knew of the last search, for extractHandsUnder(). */
struct LastSearch
{
  pcl::PointCloud<pcl::PointXYZ> points;  ///< the whole cloud
  std::vector<int> indices;
  pcl::PointXYZ centre;
};

void extractHandCloud(body_msgs::Hand& hand, const sensor_msgs::PointCloud2& cloud, LastSearch* last);
}  // namespace

void cutHand(const pcl::PointCloud<pcl::PointXYZ>& cloud, uint32_t width, uint32_t height,
             const std::vector<int>& indices, const pcl::PointXYZ& joint, const pcl::PointXYZ& centre,
             const pcl::PointXYZ& elbow, bool elbow_tracked, const HandCutSettings& settings, std::vector<int>& kept)
{
  kept.clear();
  const size_t n = indices.size();
  if (n == 0)
    return;
  auto at = [&](size_t i) -> const pcl::PointXYZ& { return cloud.points[size_t(indices[i])]; };

  // The seed: the least distance from the joint's line of sight, |p x t|^2 / |t|^2.
  const double tx = joint.x, ty = joint.y, tz = joint.z;
  const double tt = tx * tx + ty * ty + tz * tz;
  const bool sight = finitePoint(joint) && tt > 0.0;
  const pcl::PointXYZ near = finitePoint(centre) ? centre : pcl::PointXYZ(0.0f, 0.0f, 0.0f);
  size_t seed = 0;
  double best = INFINITY;
  for (size_t i = 0; i < n; ++i)
  {
    const double px = at(i).x, py = at(i).y, pz = at(i).z;
    double d;
    if (sight)
    {
      const double cx = py * tz - pz * ty, cy = pz * tx - px * tz, cz = px * ty - py * tx;
      d = (cx * cx + cy * cy + cz * cz) / tt;
    }
    else
    {
      d = (px - near.x) * (px - near.x) + (py - near.y) * (py - near.y) + (pz - near.z) * (pz - near.z);
    }
    if (d < best)
    {
      best = d;
      seed = i;
    }
  }

  // In the image when it holds the points together.
  bool in_image = height > 1 && width > 0;
  uint64_t row_lo = UINT64_MAX, row_hi = 0, col_lo = UINT64_MAX, col_hi = 0;
  for (size_t i = 0; in_image && i < n; ++i)
  {
    const uint64_t row = uint64_t(indices[i]) / width, col = uint64_t(indices[i]) % width;
    in_image = row < height;
    row_lo = std::min(row_lo, row);
    row_hi = std::max(row_hi, row);
    col_lo = std::min(col_lo, col);
    col_hi = std::max(col_hi, col);
  }
  in_image = in_image && (row_hi - row_lo + 3) * (col_hi - col_lo + 3) <= kImageCellsPerPoint * n + kImageCellsBesides;
  auto linked = [&](size_t i, size_t j) {
    const pcl::PointXYZ &p = at(i), &q = at(j);
    if (in_image)
    {
      const int64_t dr = int64_t(indices[i] / int(width)) - int64_t(indices[j] / int(width));
      const int64_t dc = int64_t(indices[i] % int(width)) - int64_t(indices[j] % int(width));
      if (std::llabs(dr) > 1 || std::llabs(dc) > 1)
        return false;
      const float step = std::max(float(depthStepAt(settings, std::fabs(double(p.z)))),
                                  float(depthStepAt(settings, std::fabs(double(q.z)))));
      return std::fabs(q.z - p.z) < step;
    }
    const double ex = double(q.x) - p.x, ey = double(q.y) - p.y, ez = double(q.z) - p.z;
    const double link = depthStepAt(settings, std::max(std::fabs(double(p.z)), std::fabs(double(q.z))));
    return ex * ex + ey * ey + ez * ez < link * link;
  };
  std::vector<char> joined(n, 0);
  std::vector<size_t> queue(1, seed);
  joined[seed] = 1;
  for (size_t head = 0; head < queue.size(); ++head)
    for (size_t j = 0; j < n; ++j)
      if (!joined[j] && j != queue[head] && linked(queue[head], j))
      {
        joined[j] = 1;
        queue.push_back(j);
      }

  double forearm[3] = { 0.0, 0.0, 0.0 };
  const bool cut_wrist = settings.wristBehindHand > 0.0 && forearmOf(joint, elbow, elbow_tracked, forearm);
  for (size_t i = 0; i < n; ++i)
  {
    if (!joined[i])
      continue;
    const pcl::PointXYZ& p = at(i);
    const double past = forearm[0] * (double(p.x) - joint.x) + forearm[1] * (double(p.y) - joint.y) +
                        forearm[2] * (double(p.z) - joint.z);
    if (cut_wrist && past < -settings.wristBehindHand)
      continue;
    kept.push_back(indices[i]);
  }
}

namespace
{
void extractHandCloud(body_msgs::Hand& hand, const sensor_msgs::PointCloud2& cloud, LastSearch* last)
{
  LastSearch own;
  LastSearch& search = last ? *last : own;
  pcl::PointCloud<pcl::PointXYZ>& points = search.points;
  fromCloudMessage(cloud, points);

  std::vector<int>& indices = search.indices;
  pcl::PointXYZ& centre = search.centre;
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
}  // namespace

void extractHandCloud(body_msgs::Hand& hand, const sensor_msgs::PointCloud2& cloud)
{
  extractHandCloud(hand, cloud, nullptr);
}

void extractHands(const body_msgs::Skeleton& skeleton, const sensor_msgs::PointCloud2& cloud,
                  std::vector<body_msgs::Hand>& hands)
{
  extractHandsUnder(HandRules(), skeleton, cloud, hands);
}

void extractHandsUnder(const HandRules& rules, const body_msgs::Skeleton& skeleton,
                       const sensor_msgs::PointCloud2& cloud, std::vector<body_msgs::Hand>& hands)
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
    LastSearch search;
    extractHandCloud(record, cloud, &search);
    record.left = side.left;
    if (rules.points != HandPointsRule::kSphere || rules.state != HandStateRule::kRatio)
    {
      const pcl::PointXYZ joint(float(side.hand.position.x), float(side.hand.position.y), float(side.hand.position.z));
      const pcl::PointXYZ elbow(float(side.elbow.position.x), float(side.elbow.position.y),
                                float(side.elbow.position.z));
      const bool elbow_tracked = !(side.elbow.confidence < kTrackedConfidence);
      if (rules.points == HandPointsRule::kHand)
      {
        std::vector<int> kept;
        cutHand(search.points, cloud.width, cloud.height, search.indices, joint, search.centre, elbow, elbow_tracked,
                rules.cut, kept);
        pcl::PointCloud<pcl::PointXYZ> selection;
        copyPoints(search.points, kept, selection);
        selection.header = pcl::PCLHeader();
        pcl::toROSMsg(selection, record.handcloud);
        record.handcloud.header = cloud.header;
      }
      pcl::PointCloud<pcl::PointXYZ> own;
      fromCloudMessage(record.handcloud, own);
      if (rules.state == HandStateRule::kShape)
      {
        HandFind find;
        find.width = cloud.width;
        find.height = cloud.height;
        find.hand = joint;
        find.centre = search.centre;
        find.has_forearm = forearmOf(joint, elbow, elbow_tracked, find.forearm);
        record.state = HandShape(rules.shape).call(own, find);
      }
      else
      {
        record.state = classify(own);
      }
    }
    hands.push_back(record);
  }
}

}  // namespace reference
}  // namespace tavrel_kinect

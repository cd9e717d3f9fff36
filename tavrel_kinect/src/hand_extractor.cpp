#include "tavrel_kinect/hand_extractor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <pcl_conversions/pcl_conversions.h>

#include "tavrel_kinect/hand_geometry.h"
#include "point_scan.h"

namespace tavrel_kinect
{

namespace
{
/** Slack added to every candidate region, metres: far more than any rounding of the centres. */
constexpr double kRegionMargin = 0.01;
/** Hands or offsets beyond this many metres get no region; their searches scan the whole cloud. */
constexpr double kMaxRegionCoordinate = 1.0e4;
/** Extra slack of the containment test, metres. */
constexpr double kContainmentSlack = 1.0e-9;
/** Half the edge of a hand's near box, in search radii. */
constexpr double kNearRadii = 2.0;
/** An elbow closer to the hand than this gives no forearm direction, metres. */
constexpr double kMinForearm = 0.05;

// The pass over the cloud fills four lists: each hand's restart candidates,
// then each hand's near candidates. Hand j's near box is screened in group j
// of its own; both restart boxes lie around the sensor origin and share the
// sparse group.
constexpr int restartList(int hand)
{
  return hand;
}
constexpr int nearList(int hand)
{
  return 2 + hand;
}
constexpr int nearGroup(int hand)
{
  return hand;
}
static_assert(nearList(1) < point_scan::BoxSet::kMaxLists && nearGroup(1) < point_scan::BoxSet::kSparseGroup,
              "two hands' lists and near groups fit a box set");

bool isFinitePoint(const pcl::PointXYZ& p)
{
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

/** The largest float not above @p v. */
float floatBelow(double v)
{
  float f = static_cast<float>(v);
  if (double(f) > v)
    f = std::nextafter(f, -std::numeric_limits<float>::infinity());
  return f;
}

/** The smallest float not below @p v. */
float floatAbove(double v)
{
  float f = static_cast<float>(v);
  if (double(f) < v)
    f = std::nextafter(f, std::numeric_limits<float>::infinity());
  return f;
}

/**
 * The centroid of the first @p count of @p points (zero for none), as
 * pcl::compute3DCentroid() takes it: float sums in point order, divided by
 * the count, w 1. A search selects finite points only, so the library's
 * skipping of other points changes nothing here.
 */
Eigen::Vector4f selectionCentroid(const pcl::PointXYZ* points, size_t count)
{
  Eigen::Vector4f centroid = Eigen::Vector4f::Zero();
  if (count == 0)
    return centroid;
  float x = 0.0f, y = 0.0f, z = 0.0f;
  for (size_t i = 0; i < count; ++i)
  {
    x += points[i].x;
    y += points[i].y;
    z += points[i].z;
  }
  centroid << x, y, z, 0.0f;
  centroid /= static_cast<float>(count);
  centroid[3] = 1.0f;
  return centroid;
}
}  // namespace

HandExtractor::Region HandExtractor::makeRegion(const double centre[3], const double half[3])
{
  Region r;
  for (int a = 0; a < 3; ++a)
  {
    r.centre[a] = centre[a];
    r.half[a] = half[a];
    r.lo[a] = floatBelow(centre[a] - half[a]);
    r.hi[a] = floatAbove(centre[a] + half[a]);
  }
  return r;
}

HandExtractor::HandExtractor(ScanVariant variant, const HandRules& rules)
  : variant_(variant == ScanVariant::kAuto ? point_scan::fastestSupported() : variant)
  , rules_(rules)
  , cut_(makeHandPointsCut(rules.points, rules.cut))
  , call_(makeHandStateCall(rules.state, rules.shape))
  , tag_(cut_->tag())
{
}

bool HandExtractor::supported(ScanVariant variant)
{
  return point_scan::supported(variant);
}

void HandExtractor::planRegions(HandJob& job)
{
  job.has_regions = false;
  const geometry_msgs::Point& arm = job.record.arm;
  const geometry_msgs::Vector3& hand = job.record.palm.translation;
  pcl::PointXYZ start;
  copyXYZ(hand, start);
  const pcl::PointXYZ restart = recentredSearchCentre(Eigen::Vector4f::Zero(), arm, hand);
  const double starts[3] = { start.x, start.y, start.z };
  const double restarts[3] = { restart.x, restart.y, restart.z };
  const double offset[3] = { kForearmOffsetScale * (hand.x - arm.x), kForearmOffsetScale * (hand.y - arm.y),
                             kForearmOffsetScale * (hand.z - arm.z) };
  double restart_half[3], near_half[3];
  for (int a = 0; a < 3; ++a)
  {
    // A non-finite hand selects nothing in any search; a far-off one has its
    // searches scan the whole cloud.
    if (!std::isfinite(starts[a]) || !std::isfinite(restarts[a]) || !std::isfinite(offset[a]) ||
        std::fabs(starts[a]) > kMaxRegionCoordinate || std::fabs(offset[a]) > kMaxRegionCoordinate)
      return;
    // From the restart the centre moves at most one radius plus the offset
    // per pass, and the last search reaches one radius further.
    restart_half[a] = kHandRecentringPasses * (kHandSearchRadius + std::fabs(offset[a])) + kHandSearchRadius +
                      kRegionMargin;
    near_half[a] = kNearRadii * kHandSearchRadius + kRegionMargin;
  }
  job.restart = makeRegion(restarts, restart_half);
  job.near = makeRegion(starts, near_half);
  job.has_regions = true;
}

bool HandExtractor::Region::holdsSearch(const pcl::PointXYZ& c) const
{
  return holds(c, kHandSearchRadius);
}

bool HandExtractor::Region::holds(const pcl::PointXYZ& c, double radius) const
{
  const double p[3] = { c.x, c.y, c.z };
  for (int a = 0; a < 3; ++a)
    if (!(std::fabs(p[a] - centre[a]) + radius + kContainmentSlack < half[a]))
      return false;
  return true;
}

const CandidateList* HandExtractor::pointsAround(size_t index, const pcl::PointXYZ& centre, double radius) const
{
  if (index >= size_t(job_count_) || !jobs_[index].has_regions)
    return nullptr;
  const HandJob& job = jobs_[index];
  if (job.near.holds(centre, radius))
    return &job.near_candidates;
  if (job.restart.holds(centre, radius))
    return &job.restart_candidates;
  return nullptr;
}

void HandExtractor::collectCandidates(const sensor_msgs::PointCloud2& cloud, int job_count)
{
  // Each near box is screened by itself, the restart boxes around the sensor
  // origin together.
  point_scan::BoxSet boxes;
  auto boxOf = [](const Region& r) {
    point_scan::Box box;
    std::copy(r.lo, r.lo + 3, box.lo);
    std::copy(r.hi, r.hi + 3, box.hi);
    return box;
  };
  CandidateList* lists[point_scan::BoxSet::kMaxLists];
  for (int j = 0; j < 2; ++j)
  {
    lists[restartList(j)] = &jobs_[j].restart_candidates;
    lists[nearList(j)] = &jobs_[j].near_candidates;
  }
  for (int j = 0; j < job_count; ++j)
  {
    HandJob& job = jobs_[j];
    job.restart_candidates.count = 0;
    job.near_candidates.count = 0;
    if (!job.has_regions)
      continue;
    boxes.add(boxOf(job.near), nearList(j), nearGroup(j));
    boxes.add(boxOf(job.restart), restartList(j), point_scan::BoxSet::kSparseGroup);
  }
  point_scan::collectInBoxes(variant_, cloud, point_scan::layoutOf(cloud), boxes, lists, tag_);
}

size_t HandExtractor::search(const sensor_msgs::PointCloud2& cloud, const HandJob& job, const pcl::PointXYZ& centre)
{
  // Every comparison with a non-finite centre fails: nothing to scan.
  if (!isFinitePoint(centre))
    return 0;
  const double radius = kHandSearchRadius;
  const double cx = centre.x, cy = centre.y, cz = centre.z;
  // A float box one float wider than the sphere on every side: it holds
  // every point the exact test selects, and turns most others away first.
  point_scan::Box box;
  const double c[3] = { cx, cy, cz };
  for (int a = 0; a < 3; ++a)
  {
    box.lo[a] = std::nextafter(floatBelow(c[a] - radius), -std::numeric_limits<float>::infinity());
    box.hi[a] = std::nextafter(floatAbove(c[a] + radius), std::numeric_limits<float>::infinity());
  }
  // A list that holds every point the search can select: the hand's near
  // candidates or its restart candidates; else the points of the whole
  // cloud inside the box, gathered by a pass of their own.
  const CandidateList* list = nullptr;
  if (job.has_regions)
  {
    if (job.near.holdsSearch(centre))
      list = &job.near_candidates;
    else if (job.restart.holdsSearch(centre))
      list = &job.restart_candidates;
  }
  if (!list)
  {
    ++full_scans_;
    point_scan::BoxSet boxes;
    boxes.add(box, 0, 0);
    CandidateList* lists[point_scan::BoxSet::kMaxLists] = { &scan_candidates_, nullptr, nullptr, nullptr };
    scan_candidates_.count = 0;
    point_scan::collectInBoxes(variant_, cloud, point_scan::layoutOf(cloud), boxes, lists, tag_);
    list = &scan_candidates_;
  }
  return point_scan::selectInSphere(variant_, *list, box, cx, cy, cz, radius, selection_.points);
}

void HandExtractor::refine(const sensor_msgs::PointCloud2& cloud, HandJob& job)
{
  body_msgs::Hand& hand = job.record;
  // The flag is a byte on the wire: only 1 means dense, as the library's
  // conversion reads it.
  selection_.is_dense = cloud.is_dense == 1;

  pcl::PointXYZ centre;
  copyXYZ(hand.palm.translation, centre);
  // The first `selected` points of selection_ are the last search's.
  size_t selected = search(cloud, job, centre);
  Eigen::Vector4f centroid;
  for (int pass = 0; pass < kHandRecentringPasses; ++pass)
  {
    // An empty selection has the zero centroid: the search then restarts
    // from the forearm offset alone.
    centroid = selectionCentroid(selection_.points.data(), selected);
    centre = recentredSearchCentre(centroid, hand.arm, hand.palm.translation);
    selected = search(cloud, job, centre);
  }

  job.find.width = cloud.width;
  job.find.height = cloud.height;
  job.find.centre = centre;
  selected = cut_->cut(job.find, selection_.points.data(), selected);
  selection_.points.resize(selected);
  selection_.width = static_cast<uint32_t>(selection_.size());
  selection_.height = 1;
  pcl::toROSMsg(selection_, hand.handcloud);
  copyXYZ(centre, hand.palm.translation);
  hand.state = call_->call(selection_, job.find);
  hand.thumb = -1;
  hand.stamp = cloud.header.stamp;
  hand.handcloud.header = cloud.header;
}

void HandExtractor::extract(const body_msgs::Skeleton& skeleton, const sensor_msgs::PointCloud2& cloud,
                            std::vector<body_msgs::Hand>& hands)
{
  const struct
  {
    const body_msgs::SkeletonJoint& hand;
    const body_msgs::SkeletonJoint& elbow;
    bool left;
  } sides[2] = { { skeleton.left_hand, skeleton.left_elbow, true },
                 { skeleton.right_hand, skeleton.right_elbow, false } };

  int job_count = 0;
  job_count_ = 0;
  for (const auto& side : sides)
  {
    if (!isJointTracked(side.hand))
      continue;
    HandJob& job = jobs_[job_count++];
    job.record = body_msgs::Hand();
    job.record.left = side.left;
    job.record.arm = side.elbow.position;
    job.record.palm = pointToTransform(side.hand.position);
    copyXYZ(side.hand.position, job.find.hand);
    pcl::PointXYZ elbow;
    copyXYZ(side.elbow.position, elbow);
    job.find.setForearm(elbow, isJointTracked(side.elbow), kMinForearm);
    planRegions(job);
  }
  if (job_count == 0)
    return;

  collectCandidates(cloud, job_count);
  job_count_ = job_count;
  for (int j = 0; j < job_count; ++j)
  {
    refine(cloud, jobs_[j]);
    hands.push_back(std::move(jobs_[j].record));
  }
}

}  // namespace tavrel_kinect

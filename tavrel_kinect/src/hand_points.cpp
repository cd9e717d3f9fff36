#include "tavrel_kinect/hand_points.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavrel_kinect
{

namespace
{
/**
 * A hand's image may span at most this many cells per point of the search
 * (and this many more): the search's points lie within 0.1 m of each other,
 * so in the image of a camera they fill most of their bounding box. Points
 * spread further over the image come from a cloud whose image does not hold
 * neighbours together, and are joined in space instead.
 */
constexpr size_t kGridCellsPerPoint = 16;
constexpr size_t kGridSlack = 65536;

/** The whole search: the default. */
class SphereCut : public HandPointsCut
{
public:
  std::unique_ptr<HandPointsCut> clone() const override { return std::make_unique<SphereCut>(*this); }
  PointTag tag() const override { return PointTag::kOne; }
  size_t cut(const HandFind&, pcl::PointXYZ*, size_t count) override { return count; }
};

bool finite(const pcl::PointXYZ& p)
{
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

/** The point of @p points that the camera sees nearest @p target: the least distance from its line of sight. */
size_t nearestToSight(const pcl::PointXYZ* points, size_t count, const pcl::PointXYZ& target,
                      const pcl::PointXYZ& fallback)
{
  const double tx = target.x, ty = target.y, tz = target.z;
  const double norm2 = tx * tx + ty * ty + tz * tz;
  const bool sight = finite(target) && norm2 > 0.0;
  const pcl::PointXYZ near = finite(fallback) ? fallback : pcl::PointXYZ(0.0f, 0.0f, 0.0f);
  size_t best = 0;
  double best_d = std::numeric_limits<double>::infinity();
  for (size_t i = 0; i < count; ++i)
  {
    const double px = points[i].x, py = points[i].y, pz = points[i].z;
    double d;
    if (sight)
    {
      // |p x t|^2 / |t|^2: the squared distance of p from the ray through t.
      const double cx = py * tz - pz * ty, cy = pz * tx - px * tz, cz = px * ty - py * tx;
      d = (cx * cx + cy * cy + cz * cz) / norm2;
    }
    else
    {
      const double dx = px - near.x, dy = py - near.y, dz = pz - near.z;
      d = dx * dx + dy * dy + dz * dz;
    }
    if (d < best_d)
    {
      best_d = d;
      best = i;
    }
  }
  return best;
}
}  // namespace

void HandFind::setForearm(const pcl::PointXYZ& elbow, bool elbow_tracked, double min_length)
{
  has_forearm = false;
  if (!elbow_tracked || !finite(hand) || !finite(elbow))
    return;
  const double d[3] = { double(hand.x) - elbow.x, double(hand.y) - elbow.y, double(hand.z) - elbow.z };
  const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  if (!(length >= min_length) || length == 0.0 || !std::isfinite(length))
    return;
  for (int a = 0; a < 3; ++a)
    forearm[a] = d[a] / length;
  has_forearm = true;
}

double HandFind::pastHand(const pcl::PointXYZ& p) const
{
  return forearm[0] * (double(p.x) - hand.x) + forearm[1] * (double(p.y) - hand.y) +
         forearm[2] * (double(p.z) - hand.z);
}

double HandCut::depthStep(double z) const
{
  return std::max(settings_.minDepthStep, settings_.depthSteps * settings_.depthStepPerMetre2 * z * z);
}

bool HandCut::joinInImage(const HandFind& find, const pcl::PointXYZ* points, size_t count, size_t seed)
{
  const uint32_t width = find.width;
  uint32_t row_lo = std::numeric_limits<uint32_t>::max(), row_hi = 0;
  uint32_t col_lo = std::numeric_limits<uint32_t>::max(), col_hi = 0;
  cell_.resize(count);
  step_.resize(count);
  for (size_t i = 0; i < count; ++i)
  {
    const uint32_t index = taggedIndex(points[i]);
    const uint32_t row = index / width, col = index - row * width;
    if (row >= find.height)
      return false;
    row_lo = std::min(row_lo, row);
    row_hi = std::max(row_hi, row);
    col_lo = std::min(col_lo, col);
    col_hi = std::max(col_hi, col);
    cell_[i] = { row, col };
    // The step of a pair is the larger of its two points' (the farther depth's).
    step_[i] = float(depthStep(std::fabs(double(points[i].z))));
  }
  // One empty cell all round, so that every neighbour of a point is a cell.
  const size_t rows = size_t(row_hi - row_lo) + 3, cols = size_t(col_hi - col_lo) + 3;
  if (rows * cols > kGridCellsPerPoint * count + kGridSlack)
    return false;
  grid_.assign(rows * cols, -1);
  for (size_t i = 0; i < count; ++i)
  {
    const size_t c = size_t(cell_[i].first - row_lo + 1) * cols + (cell_[i].second - col_lo + 1);
    grid_[c] = int32_t(i);
    cell_[i].first = uint32_t(c);  // from here on the point's cell
  }
  const ptrdiff_t w = ptrdiff_t(cols);
  const ptrdiff_t around[8] = { -w - 1, -w, -w + 1, -1, 1, w - 1, w, w + 1 };

  queue_.clear();
  queue_.push_back(uint32_t(seed));
  joined_[seed] = 1;
  for (size_t head = 0; head < queue_.size(); ++head)
  {
    const uint32_t i = queue_[head];
    const float z = points[i].z, step = step_[i];
    const ptrdiff_t c = ptrdiff_t(cell_[i].first);
    for (const ptrdiff_t d : around)
    {
      const int32_t n = grid_[size_t(c + d)];
      if (n < 0 || joined_[size_t(n)] || !(std::fabs(points[n].z - z) < std::max(step, step_[size_t(n)])))
        continue;
      joined_[size_t(n)] = 1;
      queue_.push_back(uint32_t(n));
    }
  }
  return true;
}

void HandCut::joinInSpace(const pcl::PointXYZ* points, size_t count, size_t seed)
{
  // Cells as large as the longest link: a point's neighbours lie in the 27
  // cells around its own. Cells are counted from the seed, which every
  // point of the search lies within 0.2 m of, so that they stay small
  // numbers wherever the hand is.
  double far = 0.0;
  for (size_t i = 0; i < count; ++i)
    far = std::max(far, std::fabs(double(points[i].z)));
  const double cell = depthStep(far);
  const pcl::PointXYZ& origin = points[seed];
  auto cellOf = [cell](float v, float o) {
    const double c = std::floor((double(v) - double(o)) / cell);
    return int64_t(std::max(-1e6, std::min(1e6, c)));
  };
  // 21 bits a coordinate: the search's points span a few cells.
  auto key = [](int64_t x, int64_t y, int64_t z) {
    const uint64_t m = (uint64_t(1) << 21) - 1;
    return ((uint64_t(x) & m) << 42) | ((uint64_t(y) & m) << 21) | (uint64_t(z) & m);
  };
  cells_.clear();
  for (size_t i = 0; i < count; ++i)
    cells_.emplace_back(
        key(cellOf(points[i].x, origin.x), cellOf(points[i].y, origin.y), cellOf(points[i].z, origin.z)),
        uint32_t(i));
  std::sort(cells_.begin(), cells_.end());

  queue_.clear();
  queue_.push_back(uint32_t(seed));
  joined_[seed] = 1;
  for (size_t head = 0; head < queue_.size(); ++head)
  {
    const pcl::PointXYZ& p = points[queue_[head]];
    const int64_t cx = cellOf(p.x, origin.x), cy = cellOf(p.y, origin.y), cz = cellOf(p.z, origin.z);
    for (int64_t dx = -1; dx <= 1; ++dx)
      for (int64_t dy = -1; dy <= 1; ++dy)
        for (int64_t dz = -1; dz <= 1; ++dz)
        {
          const uint64_t k = key(cx + dx, cy + dy, cz + dz);
          auto it = std::lower_bound(cells_.begin(), cells_.end(), std::make_pair(k, uint32_t(0)));
          for (; it != cells_.end() && it->first == k; ++it)
          {
            const uint32_t n = it->second;
            if (joined_[n])
              continue;
            const pcl::PointXYZ& q = points[n];
            const double ex = double(q.x) - p.x, ey = double(q.y) - p.y, ez = double(q.z) - p.z;
            const double link = depthStep(std::max(std::fabs(double(p.z)), std::fabs(double(q.z))));
            if (!(ex * ex + ey * ey + ez * ez < link * link))
              continue;
            joined_[n] = 1;
            queue_.push_back(n);
          }
        }
  }
}

size_t HandCut::cut(const HandFind& find, pcl::PointXYZ* points, size_t count)
{
  in_image_ = false;
  if (count == 0)
    return 0;
  joined_.assign(count, 0);
  const size_t seed = nearestToSight(points, count, find.hand, find.centre);
  in_image_ = find.height > 1 && find.width > 0 && joinInImage(find, points, count, seed);
  if (!in_image_)
  {
    joined_.assign(count, 0);
    joinInSpace(points, count, seed);
  }

  const bool cut_wrist = settings_.wristBehindHand > 0.0 && find.has_forearm;
  size_t kept = 0;
  for (size_t i = 0; i < count; ++i)
  {
    if (!joined_[i])
      continue;
    const pcl::PointXYZ& p = points[i];
    if (cut_wrist && find.pastHand(p) < -settings_.wristBehindHand)
      continue;
    pcl::PointXYZ& to = points[kept++];
    to.x = p.x;
    to.y = p.y;
    to.z = p.z;
    to.data[3] = 1.0f;
  }
  return kept;
}

std::unique_ptr<HandPointsCut> makeHandPointsCut(HandPointsRule rule, const HandCutSettings& settings)
{
  if (rule == HandPointsRule::kHand)
    return std::make_unique<HandCut>(settings);
  return std::make_unique<SphereCut>();
}

}  // namespace tavrel_kinect

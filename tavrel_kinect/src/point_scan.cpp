#include "point_scan.h"

#include <immintrin.h>

namespace tavrel_kinect
{
namespace point_scan
{

namespace
{
inline bool insideBox(const Box& b, float x, float y, float z)
{
  return (x >= b.lo[0]) & (x <= b.hi[0]) & (y >= b.lo[1]) & (y <= b.hi[1]) & (z >= b.lo[2]) & (z <= b.hi[2]);
}

inline void appendPacked(const uint8_t* p, std::vector<pcl::PointXYZ>& inside)
{
  float xyz[3];
  std::memcpy(xyz, p, sizeof xyz);
  inside.emplace_back(xyz[0], xyz[1], xyz[2]);
}

/** The scalar test of the points of a row from column @p col on, for what the vector loop left. */
inline void scalarTail(const uint8_t* base, size_t offset, uint32_t col, const Layout& l, const Box& box,
                       std::vector<pcl::PointXYZ>& inside)
{
  for (; col < l.width; ++col, offset += l.point_step)
  {
    float xyz[3];
    std::memcpy(xyz, base + offset, sizeof xyz);
    if (insideBox(box, xyz[0], xyz[1], xyz[2]))
      inside.emplace_back(xyz[0], xyz[1], xyz[2]);
  }
}

void collectScalar(const sensor_msgs::PointCloud2& cloud, const Layout& l, const Box& box, std::vector<pcl::PointXYZ>& inside)
{
  forEachPoint(cloud, l, [&](float x, float y, float z) {
    if (insideBox(box, x, y, z))
      inside.emplace_back(x, y, z);
  });
}

// The vector forms load 16 bytes at each point (x, y, z and whatever
// follows), so they take a point only while those 16 bytes lie inside the
// data; the rest of the row goes through the scalar test. Ordered
// comparisons are false for NaN, as the scalar ones are, so every form
// selects the same points.

void collectSse2(const sensor_msgs::PointCloud2& cloud, const Layout& l, const Box& box, std::vector<pcl::PointXYZ>& inside)
{
  const uint8_t* base = cloud.data.data();
  const size_t size = cloud.data.size();
  const size_t step = l.point_step;
  const __m128 lox = _mm_set1_ps(box.lo[0]), hix = _mm_set1_ps(box.hi[0]);
  const __m128 loy = _mm_set1_ps(box.lo[1]), hiy = _mm_set1_ps(box.hi[1]);
  const __m128 loz = _mm_set1_ps(box.lo[2]), hiz = _mm_set1_ps(box.hi[2]);
  for (uint32_t row = 0; row < l.height && l.width > 0; ++row)
  {
    size_t offset = size_t(row) * l.row_step;
    uint32_t col = 0;
    for (; col + 4 <= l.width && offset + 3 * step + 16 <= size; col += 4, offset += 4 * step)
    {
      const uint8_t* p = base + offset;
      __m128 x = _mm_loadu_ps(reinterpret_cast<const float*>(p));
      __m128 y = _mm_loadu_ps(reinterpret_cast<const float*>(p + step));
      __m128 z = _mm_loadu_ps(reinterpret_cast<const float*>(p + 2 * step));
      __m128 w = _mm_loadu_ps(reinterpret_cast<const float*>(p + 3 * step));
      _MM_TRANSPOSE4_PS(x, y, z, w);
      const __m128 in = _mm_and_ps(
          _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(x, lox), _mm_cmple_ps(x, hix)),
                     _mm_and_ps(_mm_cmpge_ps(y, loy), _mm_cmple_ps(y, hiy))),
          _mm_and_ps(_mm_cmpge_ps(z, loz), _mm_cmple_ps(z, hiz)));
      int mask = _mm_movemask_ps(in);
      while (mask)
      {
        const int k = __builtin_ctz(mask);
        appendPacked(p + k * step, inside);
        mask &= mask - 1;
      }
    }
    scalarTail(base, offset, col, l, box, inside);
  }
}

/** The 16 bytes at @p low in lanes 0-3, those at @p high in lanes 4-7. */
__attribute__((target("avx2"))) inline __m256 loadTwoPoints(const uint8_t* low, const uint8_t* high)
{
  return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(reinterpret_cast<const float*>(low))),
                              _mm_loadu_ps(reinterpret_cast<const float*>(high)), 1);
}

__attribute__((target("avx2"))) void collectAvx2(const sensor_msgs::PointCloud2& cloud, const Layout& l,
                                                 const Box& box, std::vector<pcl::PointXYZ>& inside)
{
  const uint8_t* base = cloud.data.data();
  const size_t size = cloud.data.size();
  const size_t step = l.point_step;
  const __m256 lox = _mm256_set1_ps(box.lo[0]), hix = _mm256_set1_ps(box.hi[0]);
  const __m256 loy = _mm256_set1_ps(box.lo[1]), hiy = _mm256_set1_ps(box.hi[1]);
  const __m256 loz = _mm256_set1_ps(box.lo[2]), hiz = _mm256_set1_ps(box.hi[2]);
  for (uint32_t row = 0; row < l.height && l.width > 0; ++row)
  {
    size_t offset = size_t(row) * l.row_step;
    uint32_t col = 0;
    for (; col + 8 <= l.width && offset + 7 * step + 16 <= size; col += 8, offset += 8 * step)
    {
      const uint8_t* p = base + offset;
      // Lanes 0-3 hold points 0-3, lanes 4-7 points 4-7.
      const __m256 r0 = loadTwoPoints(p, p + 4 * step);
      const __m256 r1 = loadTwoPoints(p + step, p + 5 * step);
      const __m256 r2 = loadTwoPoints(p + 2 * step, p + 6 * step);
      const __m256 r3 = loadTwoPoints(p + 3 * step, p + 7 * step);
      const __m256 t0 = _mm256_unpacklo_ps(r0, r1);  // x0 x1 y0 y1
      const __m256 t1 = _mm256_unpacklo_ps(r2, r3);  // x2 x3 y2 y3
      const __m256 t2 = _mm256_unpackhi_ps(r0, r1);  // z0 z1 . .
      const __m256 t3 = _mm256_unpackhi_ps(r2, r3);  // z2 z3 . .
      const __m256 x = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0));
      const __m256 y = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2));
      const __m256 z = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0));
      const __m256 in = _mm256_and_ps(
          _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(x, lox, _CMP_GE_OQ), _mm256_cmp_ps(x, hix, _CMP_LE_OQ)),
                        _mm256_and_ps(_mm256_cmp_ps(y, loy, _CMP_GE_OQ), _mm256_cmp_ps(y, hiy, _CMP_LE_OQ))),
          _mm256_and_ps(_mm256_cmp_ps(z, loz, _CMP_GE_OQ), _mm256_cmp_ps(z, hiz, _CMP_LE_OQ)));
      int mask = _mm256_movemask_ps(in);
      while (mask)
      {
        const int k = __builtin_ctz(mask);
        appendPacked(p + k * step, inside);
        mask &= mask - 1;
      }
    }
    scalarTail(base, offset, col, l, box, inside);
  }
}
}  // namespace

Layout layoutOf(const sensor_msgs::PointCloud2& cloud)
{
  Layout l;
  const char* names[3] = { "x", "y", "z" };
  for (int a = 0; a < 3; ++a)
  {
    l.offset[a] = 0;
    for (const sensor_msgs::PointField& f : cloud.fields)
      if (f.name == names[a])
      {
        l.offset[a] = f.offset;
        break;
      }
  }
  l.point_step = cloud.point_step;
  l.row_step = cloud.row_step;
  l.width = cloud.width;
  l.height = cloud.height;
  l.packed = l.offset[0] == 0 && l.offset[1] == 4 && l.offset[2] == 8;
  return l;
}

bool supported(ScanVariant variant)
{
  switch (variant)
  {
    case ScanVariant::kAuto:
    case ScanVariant::kScalar:
    case ScanVariant::kSse2:  // part of every x86-64 processor
      return true;
    case ScanVariant::kAvx2:
      return __builtin_cpu_supports("avx2");
  }
  return false;
}

ScanVariant fastestSupported()
{
  return supported(ScanVariant::kAvx2) ? ScanVariant::kAvx2 : ScanVariant::kSse2;
}

void collectInBox(ScanVariant variant, const sensor_msgs::PointCloud2& cloud, const Layout& layout, const Box& box,
                  std::vector<pcl::PointXYZ>& inside)
{
  // The vector forms need x, y, z side by side at the start of each point.
  if (!layout.packed)
    variant = ScanVariant::kScalar;
  switch (variant)
  {
    case ScanVariant::kAvx2:
      collectAvx2(cloud, layout, box, inside);
      return;
    case ScanVariant::kSse2:
      collectSse2(cloud, layout, box, inside);
      return;
    default:
      collectScalar(cloud, layout, box, inside);
      return;
  }
}

}  // namespace point_scan
}  // namespace tavrel_kinect

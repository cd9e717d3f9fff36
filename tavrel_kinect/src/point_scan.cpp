#include "point_scan.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <immintrin.h>

#include "tavrel_kinect/hand_geometry.h"

namespace tavrel_kinect
{
namespace point_scan
{

namespace
{
/** One list per index, BoxSet::kMaxLists of them. */
typedef CandidateList* const* Lists;

inline bool insideBox(const Box& b, float x, float y, float z)
{
  return (x >= b.lo[0]) & (x <= b.hi[0]) & (y >= b.lo[1]) & (y <= b.hi[1]) & (z >= b.lo[2]) & (z <= b.hi[2]);
}

/** Bit k of the result: the list of box k holds the point (lists of the boxes that hold it). */
inline unsigned listsHolding(const BoxSet& set, float x, float y, float z)
{
  unsigned lists = 0;
  for (int k = 0; k < set.count; ++k)
    if (insideBox(set.boxes[k], x, y, z))
      lists |= 1u << set.list[k];
  return lists;
}

/**
 * The smallest box that holds every box of group @p g of @p set; a group
 * without boxes holds nothing (every comparison with its bounds fails).
 */
inline Box hull(const BoxSet& set, int g)
{
  const float inf = std::numeric_limits<float>::infinity();
  Box h = { { inf, inf, inf }, { -inf, -inf, -inf } };
  for (int k = 0; k < set.count; ++k)
    if (set.group[k] == g)
      for (int a = 0; a < 3; ++a)
      {
        h.lo[a] = std::min(h.lo[a], set.boxes[k].lo[a]);
        h.hi[a] = std::max(h.hi[a], set.boxes[k].hi[a]);
      }
  return h;
}

/**
 * A cube around a box for the screen: every point of the box lies at most
 * half from centre along each axis, and at most half_z along z. The float
 * distances that the screen computes, rounded, never exceed these, so it
 * turns no point of the box away. A box that holds nothing gets negative
 * halves, which no distance is within.
 */
struct ScreenCube
{
  float centre[3];
  float half;
  float half_z;
};

inline ScreenCube screenCube(const Box& b)
{
  ScreenCube c = { { 0.0f, 0.0f, 0.0f }, -1.0f, -1.0f };
  for (int a = 0; a < 3; ++a)
    if (!(b.lo[a] <= b.hi[a]) || !std::isfinite(b.lo[a]) || !std::isfinite(b.hi[a]))
      return c;
  float half = 0.0f;
  for (int a = 0; a < 3; ++a)
  {
    c.centre[a] = static_cast<float>(0.5 * (double(b.lo[a]) + double(b.hi[a])));
    const double reach = std::max(double(c.centre[a]) - double(b.lo[a]), double(b.hi[a]) - double(c.centre[a]));
    // One float above the reach rounded up, whatever the double arithmetic rounded.
    float up = static_cast<float>(reach);
    up = std::nextafter(std::nextafter(up, std::numeric_limits<float>::infinity()),
                        std::numeric_limits<float>::infinity());
    half = std::max(half, up);
    if (a == 2)
      c.half_z = up;
  }
  c.half = half;
  return c;
}

/** Room for @p more points after the first count of @p list. */
inline void makeRoom(CandidateList& list, size_t more)
{
  if (list.count + more > list.buffer.size())
    list.buffer.resize(std::max(2 * list.buffer.size(), list.count + more + 1024));
}

inline void append(CandidateList& list, float x, float y, float z, float w)
{
  makeRoom(list, 1);
  pcl::PointXYZ& p = list.buffer[list.count++];
  p.x = x;
  p.y = y;
  p.z = z;
  p.data[3] = w;
}

/** The fourth float of the point of index @p index, as @p Tag wants it. */
template <PointTag Tag>
inline float fourthOf(uint32_t index)
{
  return Tag == PointTag::kIndex ? indexTag(index) : 1.0f;
}

inline void appendToLists(unsigned lists, float x, float y, float z, float w, Lists out)
{
  for (int l = 0; l < BoxSet::kMaxLists; ++l)
    if (lists & (1u << l))
      append(*out[l], x, y, z, w);
}

/**
 * Appends, without a branch on each, the points of @p lanes whose bit is set
 * in @p mask to @p list: every point is written, and only those kept move the
 * end on.
 */
template <int N, typename Lane>
inline void appendMasked(CandidateList& list, unsigned mask, Lane lane)
{
  makeRoom(list, N);
  pcl::PointXYZ* end = list.buffer.data() + list.count;
  size_t kept = 0;
  for (int k = 0; k < N; ++k)
  {
    lane(k, end + kept);
    kept += (mask >> k) & 1u;
  }
  list.count += kept;
}

/** The scalar test of the points of row @p row from column @p col on, for what the vector loop left. */
template <PointTag Tag>
inline void scalarTail(const uint8_t* base, size_t offset, uint32_t row, uint32_t col, const Layout& l,
                       const BoxSet& set, Lists out)
{
  for (; col < l.width; ++col, offset += l.point_step)
  {
    float xyz[3];
    std::memcpy(xyz, base + offset, sizeof xyz);
    const unsigned lists = listsHolding(set, xyz[0], xyz[1], xyz[2]);
    if (lists)
      appendToLists(lists, xyz[0], xyz[1], xyz[2], fourthOf<Tag>(row * l.width + col), out);
  }
}

template <PointTag Tag>
void collectScalar(const sensor_msgs::PointCloud2& cloud, const Layout& l, const BoxSet& set, Lists out)
{
  const Box hulls[BoxSet::kGroups] = { hull(set, 0), hull(set, 1), hull(set, 2) };
  // forEachPoint() visits the points in index order.
  uint32_t index = 0;
  forEachPoint(cloud, l, [&](float x, float y, float z) {
    const uint32_t i = index++;
    // As in the SSE2 form (the AVX2 form uses cubes around the same hulls):
    // the first two hulls, and the third in z alone.
    if (!(insideBox(hulls[0], x, y, z) | insideBox(hulls[1], x, y, z) |
          ((z >= hulls[2].lo[2]) & (z <= hulls[2].hi[2]))))
      return;
    const unsigned lists = listsHolding(set, x, y, z);
    if (lists)
      appendToLists(lists, x, y, z, fourthOf<Tag>(i), out);
  });
}

// The vector forms load 16 bytes at each point (x, y, z and whatever
// follows), so they take a point only while those 16 bytes lie inside the
// data; the rest of the row goes through the scalar test. Ordered
// comparisons are false for NaN, as the scalar ones are, so every form
// selects the same points.

/** Lanes whose x, y and z lie within [lo, hi] on every axis. */
inline __m128 insideSse2(__m128 x, __m128 y, __m128 z, const __m128 lo[3], const __m128 hi[3])
{
  return _mm_and_ps(_mm_and_ps(_mm_and_ps(_mm_cmpge_ps(x, lo[0]), _mm_cmple_ps(x, hi[0])),
                               _mm_and_ps(_mm_cmpge_ps(y, lo[1]), _mm_cmple_ps(y, hi[1]))),
                    _mm_and_ps(_mm_cmpge_ps(z, lo[2]), _mm_cmple_ps(z, hi[2])));
}

template <PointTag Tag>
void collectSse2(const sensor_msgs::PointCloud2& cloud, const Layout& l, const BoxSet& set, Lists out)
{
  const __m128 xyz_mask = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
  const uint8_t* base = cloud.data.data();
  const size_t size = cloud.data.size();
  const size_t step = l.point_step;
  __m128 lo[BoxSet::kMaxBoxes][3], hi[BoxSet::kMaxBoxes][3];
  for (int k = 0; k < set.count; ++k)
    for (int a = 0; a < 3; ++a)
    {
      lo[k][a] = _mm_set1_ps(set.boxes[k].lo[a]);
      hi[k][a] = _mm_set1_ps(set.boxes[k].hi[a]);
    }
  __m128 hlo[BoxSet::kGroups][3], hhi[BoxSet::kGroups][3];
  for (int g = 0; g < BoxSet::kGroups; ++g)
  {
    const Box h = hull(set, g);
    for (int a = 0; a < 3; ++a)
    {
      hlo[g][a] = _mm_set1_ps(h.lo[a]);
      hhi[g][a] = _mm_set1_ps(h.hi[a]);
    }
  }
  for (uint32_t row = 0; row < l.height && l.width > 0; ++row)
  {
    size_t offset = size_t(row) * l.row_step;
    uint32_t col = 0;
    for (; col + 4 <= l.width && offset + 3 * step + 16 <= size; col += 4, offset += 4 * step)
    {
      const uint8_t* p = base + offset;
      const __m128 p0 = _mm_loadu_ps(reinterpret_cast<const float*>(p));
      const __m128 p1 = _mm_loadu_ps(reinterpret_cast<const float*>(p + step));
      const __m128 p2 = _mm_loadu_ps(reinterpret_cast<const float*>(p + 2 * step));
      const __m128 p3 = _mm_loadu_ps(reinterpret_cast<const float*>(p + 3 * step));
      __m128 x = p0, y = p1, z = p2, w = p3;
      _MM_TRANSPOSE4_PS(x, y, z, w);
      const __m128 in_z = _mm_and_ps(_mm_cmpge_ps(z, hlo[2][2]), _mm_cmple_ps(z, hhi[2][2]));
      if (_mm_movemask_ps(_mm_or_ps(_mm_or_ps(insideSse2(x, y, z, hlo[0], hhi[0]), insideSse2(x, y, z, hlo[1], hhi[1])),
                                    in_z)) == 0)
        continue;
      unsigned masks[BoxSet::kMaxLists] = {};
      for (int k = 0; k < set.count; ++k)
        masks[set.list[k]] |= unsigned(_mm_movemask_ps(insideSse2(x, y, z, lo[k], hi[k])));
      // The points as the lists keep them: x, y, z and the fourth float of
      // their tag.
      const uint32_t first = row * l.width + col;
      const __m128 points[4] = {
        _mm_or_ps(_mm_and_ps(p0, xyz_mask), _mm_setr_ps(0.0f, 0.0f, 0.0f, fourthOf<Tag>(first))),
        _mm_or_ps(_mm_and_ps(p1, xyz_mask), _mm_setr_ps(0.0f, 0.0f, 0.0f, fourthOf<Tag>(first + 1))),
        _mm_or_ps(_mm_and_ps(p2, xyz_mask), _mm_setr_ps(0.0f, 0.0f, 0.0f, fourthOf<Tag>(first + 2))),
        _mm_or_ps(_mm_and_ps(p3, xyz_mask), _mm_setr_ps(0.0f, 0.0f, 0.0f, fourthOf<Tag>(first + 3)))
      };
      for (int list = 0; list < BoxSet::kMaxLists; ++list)
        if (masks[list])
          appendMasked<4>(*out[list], masks[list],
                          [&points](int k, pcl::PointXYZ* to) { _mm_storeu_ps(to->data, points[k]); });
    }
    scalarTail<Tag>(base, offset, row, col, l, set, out);
  }
}

/** The 16 bytes at @p low in lanes 0-3, those at @p high in lanes 4-7. */
__attribute__((target("avx2"))) inline __m256 loadTwoPoints(const uint8_t* low, const uint8_t* high)
{
  return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(reinterpret_cast<const float*>(low))),
                              _mm_loadu_ps(reinterpret_cast<const float*>(high)), 1);
}

/** Lanes whose x, y and z lie within [lo, hi] on every axis. */
__attribute__((target("avx2"))) inline __m256 insideAvx2(__m256 x, __m256 y, __m256 z, const __m256 lo[3],
                                                         const __m256 hi[3])
{
  return _mm256_and_ps(_mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(x, lo[0], _CMP_GE_OQ), _mm256_cmp_ps(x, hi[0], _CMP_LE_OQ)),
                                     _mm256_and_ps(_mm256_cmp_ps(y, lo[1], _CMP_GE_OQ), _mm256_cmp_ps(y, hi[1], _CMP_LE_OQ))),
                       _mm256_and_ps(_mm256_cmp_ps(z, lo[2], _CMP_GE_OQ), _mm256_cmp_ps(z, hi[2], _CMP_LE_OQ)));
}

/** Lanes whose largest distance from @p c along an axis is at most @p half. */
__attribute__((target("avx2"))) inline __m256 withinCube(__m256 x, __m256 y, __m256 z, const __m256 c[3],
                                                         __m256 half, __m256 sign)
{
  const __m256 dx = _mm256_andnot_ps(sign, _mm256_sub_ps(x, c[0]));
  const __m256 dy = _mm256_andnot_ps(sign, _mm256_sub_ps(y, c[1]));
  const __m256 dz = _mm256_andnot_ps(sign, _mm256_sub_ps(z, c[2]));
  return _mm256_cmp_ps(_mm256_max_ps(_mm256_max_ps(dx, dy), dz), half, _CMP_LE_OQ);
}

/** Eight points side by side: points 0-3 in lanes 0-3, points 4-7 in lanes 4-7. */
struct EightPoints
{
  __m256 r[4];  ///< 16 bytes of points k and k + 4 in r[k]
  __m256 x, y, z;
};

__attribute__((target("avx2"))) inline void loadEight(const uint8_t* p, size_t step, EightPoints& e)
{
  // Lanes 0-3 hold points 0-3, lanes 4-7 points 4-7.
  e.r[0] = loadTwoPoints(p, p + 4 * step);
  e.r[1] = loadTwoPoints(p + step, p + 5 * step);
  e.r[2] = loadTwoPoints(p + 2 * step, p + 6 * step);
  e.r[3] = loadTwoPoints(p + 3 * step, p + 7 * step);
  const __m256 t0 = _mm256_unpacklo_ps(e.r[0], e.r[1]);  // x0 x1 y0 y1
  const __m256 t1 = _mm256_unpacklo_ps(e.r[2], e.r[3]);  // x2 x3 y2 y3
  const __m256 t2 = _mm256_unpackhi_ps(e.r[0], e.r[1]);  // z0 z1 . .
  const __m256 t3 = _mm256_unpackhi_ps(e.r[2], e.r[3]);  // z2 z3 . .
  e.x = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0));
  e.y = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2));
  e.z = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0));
}

/** Every box's bounds in every lane. */
struct WideBoxes
{
  __m256 lo[BoxSet::kMaxBoxes][3];
  __m256 hi[BoxSet::kMaxBoxes][3];
};

/**
 * Appends the eight points at @p p, the first of index @p first, to the lists
 * whose boxes hold them. Out of line: few sets of eight points get here, and
 * the loop that turns the others away keeps its registers to itself.
 */
template <PointTag Tag>
__attribute__((target("avx2"), noinline)) void collectEightAvx2(const uint8_t* p, size_t step, const BoxSet& set,
                                                               const WideBoxes& wide, Lists out, uint32_t first)
{
  EightPoints e;
  loadEight(p, step, e);
  unsigned masks[BoxSet::kMaxLists] = {};
  for (int k = 0; k < set.count; ++k)
    masks[set.list[k]] |= unsigned(_mm256_movemask_ps(insideAvx2(e.x, e.y, e.z, wide.lo[k], wide.hi[k])));
  // The points as the lists keep them: x, y, z and the fourth float of their
  // tag (r[k] holds points k and k + 4).
  __m256 w[4];
  for (int k = 0; k < 4; ++k)
    w[k] = Tag == PointTag::kIndex ? _mm256_setr_ps(0.0f, 0.0f, 0.0f, indexTag(first + k), 0.0f, 0.0f, 0.0f,
                                                    indexTag(first + k + 4))
                                   : _mm256_set1_ps(1.0f);
  const __m256 q0 = _mm256_blend_ps(e.r[0], w[0], 0x88), q1 = _mm256_blend_ps(e.r[1], w[1], 0x88);
  const __m256 q2 = _mm256_blend_ps(e.r[2], w[2], 0x88), q3 = _mm256_blend_ps(e.r[3], w[3], 0x88);
  const __m128 points[8] = { _mm256_castps256_ps128(q0),   _mm256_castps256_ps128(q1),
                             _mm256_castps256_ps128(q2),   _mm256_castps256_ps128(q3),
                             _mm256_extractf128_ps(q0, 1), _mm256_extractf128_ps(q1, 1),
                             _mm256_extractf128_ps(q2, 1), _mm256_extractf128_ps(q3, 1) };
  for (int list = 0; list < BoxSet::kMaxLists; ++list)
    if (masks[list])
      appendMasked<8>(*out[list], masks[list],
                      [&points](int k, pcl::PointXYZ* to) { _mm_storeu_ps(to->data, points[k]); });
}

template <PointTag Tag>
__attribute__((target("avx2"))) void collectAvx2(const sensor_msgs::PointCloud2& cloud, const Layout& l,
                                                 const BoxSet& set, Lists out)
{
  const uint8_t* base = cloud.data.data();
  const size_t size = cloud.data.size();
  const size_t step = l.point_step;
  WideBoxes wide;
  for (int k = 0; k < set.count; ++k)
    for (int a = 0; a < 3; ++a)
    {
      wide.lo[k][a] = _mm256_set1_ps(set.boxes[k].lo[a]);
      wide.hi[k][a] = _mm256_set1_ps(set.boxes[k].hi[a]);
    }
  const ScreenCube first = screenCube(hull(set, 0)), second = screenCube(hull(set, 1));
  const ScreenCube third = screenCube(hull(set, 2));
  const __m256 sign = _mm256_set1_ps(-0.0f);
  const __m256 c0[3] = { _mm256_set1_ps(first.centre[0]), _mm256_set1_ps(first.centre[1]),
                         _mm256_set1_ps(first.centre[2]) };
  const __m256 c1[3] = { _mm256_set1_ps(second.centre[0]), _mm256_set1_ps(second.centre[1]),
                         _mm256_set1_ps(second.centre[2]) };
  const __m256 h0 = _mm256_set1_ps(first.half), h1 = _mm256_set1_ps(second.half);
  const __m256 c2_z = _mm256_set1_ps(third.centre[2]), h2_z = _mm256_set1_ps(third.half_z);
  for (uint32_t row = 0; row < l.height && l.width > 0; ++row)
  {
    const size_t row_offset = size_t(row) * l.row_step;
    // Sets of eight points whose 16 bytes from each point lie inside the data.
    uint32_t eights = 0;
    if (row_offset + 7 * step + 16 <= size)
    {
      eights = l.width / 8;
      if (step > 0)
        eights = uint32_t(std::min<size_t>(eights, (size - row_offset - 7 * step - 16) / (8 * step) + 1));
    }
    // Offsets, not pointers, step along the row, as in forEachPoint().
    size_t offset = row_offset;
    for (uint32_t g = 0; g < eights; ++g, offset += 8 * step)
    {
      const uint8_t* p = base + offset;
      EightPoints e;
      loadEight(p, step, e);
      // Most points lie outside every hull: the cubes around the first two
      // hulls and the third's band in z turn them away.
      const __m256 in_z =
          _mm256_cmp_ps(_mm256_andnot_ps(sign, _mm256_sub_ps(e.z, c2_z)), h2_z, _CMP_LE_OQ);
      const __m256 in_hulls =
          _mm256_or_ps(withinCube(e.x, e.y, e.z, c0, h0, sign), withinCube(e.x, e.y, e.z, c1, h1, sign));
      if (_mm256_movemask_ps(_mm256_or_ps(in_hulls, in_z)) != 0)
        collectEightAvx2<Tag>(p, step, set, wide, out, row * l.width + g * 8);
    }
    scalarTail<Tag>(base, row_offset + size_t(eights) * 8 * step, row, eights * 8, l, set, out);
  }
}
// A point of a list is 16 bytes: x, y, z and a fourth float, 1 as the
// point type sets it or an index tag (a finite float, PointTag), which the
// box's bounds let through and every search keeps.

/** The search's own rule. */
struct SphereRule
{
  double cx, cy, cz;
  double radius;
  double inscribed_half;  ///< inscribedCubeHalfEdge(radius)
  double r2;              ///< radius squared

  bool holds(const pcl::PointXYZ& p) const
  {
    const double dx = std::fabs(static_cast<double>(p.x) - cx);
    const double dy = std::fabs(static_cast<double>(p.y) - cy);
    const double dz = std::fabs(static_cast<double>(p.z) - cz);
    return insideSearchSphere(dx, dy, dz, radius, inscribed_half, r2);
  }
};

size_t selectScalar(const CandidateList& list, const Box& box, const SphereRule& rule, pcl::PointXYZ* out)
{
  const pcl::PointXYZ* points = list.buffer.data();
  size_t kept = 0;
  for (size_t i = 0; i < list.count; ++i)
    if (insideBox(box, points[i].x, points[i].y, points[i].z) && rule.holds(points[i]))
      out[kept++] = points[i];
  return kept;
}

size_t selectSse2(const CandidateList& list, const Box& box, const SphereRule& rule, pcl::PointXYZ* out)
{
  const float inf = std::numeric_limits<float>::infinity();
  const __m128 lo = _mm_setr_ps(box.lo[0], box.lo[1], box.lo[2], -inf);
  const __m128 hi = _mm_setr_ps(box.hi[0], box.hi[1], box.hi[2], inf);
  const pcl::PointXYZ* points = list.buffer.data();
  size_t kept = 0;
  for (size_t i = 0; i < list.count; ++i)
  {
    const __m128 v = _mm_loadu_ps(points[i].data);
    if (_mm_movemask_ps(_mm_and_ps(_mm_cmpge_ps(v, lo), _mm_cmple_ps(v, hi))) == 0xF && rule.holds(points[i]))
      out[kept++] = points[i];
  }
  return kept;
}

/**
 * The rule itself, four points at a time and without a branch: the same
 * double-precision differences, absolute values, comparisons, products and
 * sums (in the same order, nothing fused) as insideSearchSphere(), so every
 * point is decided exactly as there. Every point is written, and only those
 * kept move the end on.
 */
__attribute__((target("avx2"))) size_t selectAvx2(const CandidateList& list, const SphereRule& rule,
                                                  pcl::PointXYZ* out)
{
  const __m256d cx = _mm256_set1_pd(rule.cx), cy = _mm256_set1_pd(rule.cy), cz = _mm256_set1_pd(rule.cz);
  const __m256d radius = _mm256_set1_pd(rule.radius), inscribed_half = _mm256_set1_pd(rule.inscribed_half);
  const __m256d r2 = _mm256_set1_pd(rule.r2);
  const __m256d sign = _mm256_set1_pd(-0.0);
  const pcl::PointXYZ* points = list.buffer.data();
  const size_t n = list.count;
  size_t kept = 0, i = 0;
  for (; i + 4 <= n; i += 4)
  {
    // A list keeps its points as the selection does (x, y, z and the fourth
    // float): they are stored as loaded.
    const __m128 p0 = _mm_loadu_ps(points[i].data), p1 = _mm_loadu_ps(points[i + 1].data);
    const __m128 p2 = _mm_loadu_ps(points[i + 2].data), p3 = _mm_loadu_ps(points[i + 3].data);
    __m128 x = p0, y = p1, z = p2, w = p3;
    _MM_TRANSPOSE4_PS(x, y, z, w);
    const __m256d dx = _mm256_andnot_pd(sign, _mm256_sub_pd(_mm256_cvtps_pd(x), cx));
    const __m256d dy = _mm256_andnot_pd(sign, _mm256_sub_pd(_mm256_cvtps_pd(y), cy));
    const __m256d dz = _mm256_andnot_pd(sign, _mm256_sub_pd(_mm256_cvtps_pd(z), cz));
    const __m256d in_cube = _mm256_and_pd(
        _mm256_and_pd(_mm256_cmp_pd(dx, radius, _CMP_LT_OQ), _mm256_cmp_pd(dy, radius, _CMP_LT_OQ)),
        _mm256_cmp_pd(dz, radius, _CMP_LT_OQ));
    const __m256d in_inner = _mm256_and_pd(
        _mm256_and_pd(_mm256_cmp_pd(dx, inscribed_half, _CMP_LT_OQ), _mm256_cmp_pd(dy, inscribed_half, _CMP_LT_OQ)),
        _mm256_cmp_pd(dz, inscribed_half, _CMP_LT_OQ));
    const __m256d d2 =
        _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(dx, dx), _mm256_mul_pd(dy, dy)), _mm256_mul_pd(dz, dz));
    const unsigned mask = unsigned(_mm256_movemask_pd(
        _mm256_and_pd(in_cube, _mm256_or_pd(in_inner, _mm256_cmp_pd(d2, r2, _CMP_LT_OQ)))));
    _mm_storeu_ps(out[kept].data, p0);
    kept += mask & 1u;
    _mm_storeu_ps(out[kept].data, p1);
    kept += (mask >> 1) & 1u;
    _mm_storeu_ps(out[kept].data, p2);
    kept += (mask >> 2) & 1u;
    _mm_storeu_ps(out[kept].data, p3);
    kept += (mask >> 3) & 1u;
  }
  for (; i < n; ++i)
    if (rule.holds(points[i]))
      out[kept++] = points[i];
  return kept;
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

namespace
{
template <PointTag Tag>
void collectAs(ScanVariant variant, const sensor_msgs::PointCloud2& cloud, const Layout& layout, const BoxSet& boxes,
               CandidateList* const lists[BoxSet::kMaxLists])
{
  switch (variant)
  {
    case ScanVariant::kAvx2:
      collectAvx2<Tag>(cloud, layout, boxes, lists);
      return;
    case ScanVariant::kSse2:
      collectSse2<Tag>(cloud, layout, boxes, lists);
      return;
    default:
      collectScalar<Tag>(cloud, layout, boxes, lists);
      return;
  }
}
}  // namespace

void collectInBoxes(ScanVariant variant, const sensor_msgs::PointCloud2& cloud, const Layout& layout,
                    const BoxSet& boxes, CandidateList* const lists[BoxSet::kMaxLists], PointTag tag)
{
  if (boxes.count == 0)
    return;
  // The vector forms need x, y, z side by side at the start of each point.
  if (!layout.packed)
    variant = ScanVariant::kScalar;
  if (tag == PointTag::kIndex)
    collectAs<PointTag::kIndex>(variant, cloud, layout, boxes, lists);
  else
    collectAs<PointTag::kOne>(variant, cloud, layout, boxes, lists);
}

size_t selectInSphere(ScanVariant variant, const CandidateList& list, const Box& box, double cx, double cy,
                      double cz, double radius, Points& selection)
{
  // Room for every point of the list, and for the vector form's last stores.
  if (selection.size() < list.count + 4)
    selection.resize(list.count + 4);
  SphereRule rule;
  rule.cx = cx;
  rule.cy = cy;
  rule.cz = cz;
  rule.radius = radius;
  rule.inscribed_half = inscribedCubeHalfEdge(radius);
  rule.r2 = radius * radius;
  switch (variant)
  {
    case ScanVariant::kAvx2:
      return selectAvx2(list, rule, selection.data());
    case ScanVariant::kSse2:
      return selectSse2(list, box, rule, selection.data());
    default:
      return selectScalar(list, box, rule, selection.data());
  }
}

}  // namespace point_scan
}  // namespace tavrel_kinect

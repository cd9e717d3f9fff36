// The pass over a cloud's bytes keeps, for each list, exactly the points that
// lie inside one of its boxes, bounds included, in index order; every variant
// screens points in its own way before it tests the boxes, and none may turn
// away a point of a box. Points on and one float beyond every face and
// corner, at large and tiny coordinates, and boxes of every shape. Each kept
// point's fourth float is 1, or, when asked for, its index in the cloud.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "cloud_builders.h"
#include "point_scan.h"

namespace tavrel_kinect
{
namespace
{
using point_scan::Box;
using point_scan::BoxSet;
using test::kNaN;

const float kInf = std::numeric_limits<float>::infinity();

Box boxAround(float cx, float cy, float cz, float hx, float hy, float hz)
{
  return Box{ { cx - hx, cy - hy, cz - hz }, { cx + hx, cy + hy, cz + hz } };
}

struct Placed
{
  Box box;
  int list;
  int group;
};

struct BoxCase
{
  const char* what;
  std::vector<Placed> boxes;
};

bool inside(const Box& b, const pcl::PointXYZ& p)
{
  for (int a = 0; a < 3; ++a)
    if (!(p.data[a] >= b.lo[a] && p.data[a] <= b.hi[a]))
      return false;
  return true;
}

/** Corners, face centres and the centre of @p b, each also one float in and one float out on every axis. */
void addEdges(const Box& b, std::vector<pcl::PointXYZ>& points)
{
  for (int corner = 0; corner < 27; ++corner)
  {
    float v[3];
    for (int a = 0, c = corner; a < 3; ++a, c /= 3)
      v[a] = c % 3 == 0 ? b.lo[a] : c % 3 == 1 ? b.hi[a] : 0.5f * (b.lo[a] + b.hi[a]);
    points.emplace_back(v[0], v[1], v[2]);
    for (int a = 0; a < 3; ++a)
      for (float towards : { -kInf, kInf })
      {
        float w[3] = { v[0], v[1], v[2] };
        w[a] = std::nextafter(w[a], towards);
        points.emplace_back(w[0], w[1], w[2]);
      }
  }
}

TEST(CollectInBoxes, EveryVariantKeepsExactlyThePointsOfEachBox)
{
  const BoxCase cases[] = {
    { "two hands' near cubes and the restart boxes",
      { { boxAround(0.3f, -0.2f, 1.5f, 0.21f, 0.21f, 0.21f), 2, 0 },
        { boxAround(-0.4f, 0.1f, 1.8f, 0.21f, 0.21f, 0.21f), 3, 1 },
        { boxAround(0.02f, -0.01f, 0.05f, 0.5f, 0.45f, 0.6f), 0, 2 },
        { boxAround(-0.03f, 0.02f, 0.04f, 0.45f, 0.5f, 0.55f), 1, 2 } } },
    { "flat and long boxes, two of them to one list",
      { { boxAround(0.0f, 0.0f, 2.0f, 1e-3f, 0.5f, 2.0f), 0, 0 },
        { boxAround(0.5f, 0.5f, 0.5f, 0.3f, 1e-4f, 0.1f), 0, 0 },
        { boxAround(-1.0f, 2.0f, 3.0f, 2.0f, 0.01f, 0.01f), 1, 1 } } },
    { "far from the origin", { { boxAround(1e4f, -1e4f, 1e4f, 0.21f, 0.21f, 0.21f), 0, 0 },
                               { boxAround(-9999.5f, 9999.0f, 0.5f, 0.3f, 0.2f, 0.1f), 1, 1 },
                               { boxAround(3.0f, 3.0f, -9000.0f, 1.0f, 1.0f, 0.5f), 2, 2 } } },
    { "tiny coordinates, a box that is a point",
      { { Box{ { -1e-30f, -1e-38f, 0.0f }, { 1e-30f, 1e-38f, 1e-37f } }, 0, 0 },
        { Box{ { 0.25f, -0.5f, 1.0f }, { 0.25f, -0.5f, 1.0f } }, 1, 1 },
        { Box{ { -0.0f, -0.0f, -0.0f }, { 0.0f, 0.0f, 0.0f } }, 2, 2 } } },
    { "one box of the middle group only", { { boxAround(0.1f, 0.2f, 0.3f, 0.2f, 0.1f, 0.3f), 3, 2 } } },
  };
  std::mt19937 rng(1357u);
  for (const BoxCase& c : cases)
  {
    BoxSet set;
    std::vector<pcl::PointXYZ> points;
    for (const Placed& placed : c.boxes)
    {
      set.boxes[set.count] = placed.box;
      set.list[set.count] = placed.list;
      set.group[set.count++] = placed.group;
      addEdges(placed.box, points);
      // Points scattered in and around the box, and some that are not finite.
      std::uniform_real_distribution<float> unit(-1.5f, 1.5f);
      for (int i = 0; i < 400; ++i)
      {
        pcl::PointXYZ p;
        for (int a = 0; a < 3; ++a)
          p.data[a] = 0.5f * (placed.box.lo[a] + placed.box.hi[a]) +
                      unit(rng) * 0.5f * (placed.box.hi[a] - placed.box.lo[a]);
        if (i % 37 == 5)
          p.data[i % 3] = i % 2 ? kNaN : -kInf;
        points.push_back(p);
      }
    }
    std::shuffle(points.begin(), points.end(), rng);
    while (points.size() % 8 != 5)  // rows that end in a tail for every variant
      points.emplace_back(kNaN, kNaN, kNaN);

    std::vector<pcl::PointXYZ> expected[BoxSet::kMaxLists];
    std::vector<uint32_t> expectedIndex[BoxSet::kMaxLists];
    for (size_t i = 0; i < points.size(); ++i)
      for (int list = 0; list < BoxSet::kMaxLists; ++list)
        for (int k = 0; k < set.count; ++k)
          if (set.list[k] == list && inside(set.boxes[k], points[i]))
          {
            expected[list].push_back(points[i]);
            expectedIndex[list].push_back(uint32_t(i));  // row after row: the index is the place in points
            break;
          }

    test::CloudLayout packed;
    for (const test::CloudLayout& layout : { packed, test::xyzrgbLayout(), test::xyzrgbLayout(3) })
    {
      std::vector<pcl::PointXYZ> rows = points;
      while (rows.size() % layout.height != 0)
        rows.emplace_back(kNaN, kNaN, kNaN);
      const sensor_msgs::PointCloud2 cloud = test::makeCloud(rows, layout);
      for (ScanVariant variant : { ScanVariant::kScalar, ScanVariant::kSse2, ScanVariant::kAvx2 })
        for (PointTag tag : { PointTag::kOne, PointTag::kIndex })
        {
          if (!point_scan::supported(variant))
            continue;
          CandidateList lists[BoxSet::kMaxLists];
          CandidateList* out[BoxSet::kMaxLists] = { &lists[0], &lists[1], &lists[2], &lists[3] };
          point_scan::collectInBoxes(variant, cloud, point_scan::layoutOf(cloud), set, out, tag);
          for (int list = 0; list < BoxSet::kMaxLists; ++list)
          {
            const std::string where = std::string(c.what) + ", variant " + std::to_string(int(variant)) +
                                      ", tag " + std::to_string(int(tag)) + ", point step " +
                                      std::to_string(layout.point_step) + ", rows " + std::to_string(layout.height) +
                                      ", list " + std::to_string(list);
            ASSERT_EQ(expected[list].size(), lists[list].count) << where;
            for (size_t i = 0; i < lists[list].count; ++i)
            {
              const pcl::PointXYZ& got = lists[list].buffer[i];
              ASSERT_EQ(0, std::memcmp(expected[list][i].data, got.data, 3 * sizeof(float)))
                  << where << ", point " << i << ": " << got << " instead of " << expected[list][i];
              if (tag == PointTag::kIndex)
                ASSERT_EQ(expectedIndex[list][i], taggedIndex(got)) << where << ", point " << i;
              else
                ASSERT_EQ(1.0f, got.data[3]) << where;
            }
          }
        }
    }
  }
}

// A search keeps each selected point whole, the fourth float with it, so
// that a tag that the pass stored reaches the rules after the search.
TEST(SelectInSphere, EveryVariantKeepsTheFourthFloat)
{
  CandidateList list;
  for (uint32_t i = 0; i < 37; ++i)
  {
    pcl::PointXYZ p(0.01f * float(i % 7), 0.012f * float(i % 5), 1.0f + 0.01f * float(i % 3));
    p.data[3] = indexTag(1000u + i);
    list.buffer.push_back(p);
  }
  list.count = list.buffer.size();
  const Box box = boxAround(0.0f, 0.0f, 1.0f, 0.2f, 0.2f, 0.2f);
  for (ScanVariant variant : { ScanVariant::kScalar, ScanVariant::kSse2, ScanVariant::kAvx2 })
  {
    if (!point_scan::supported(variant))
      continue;
    point_scan::Points selection;
    const size_t n = point_scan::selectInSphere(variant, list, box, 0.0, 0.0, 1.0, 0.1, selection);
    ASSERT_EQ(list.count, n) << "variant " << int(variant);
    for (size_t i = 0; i < n; ++i)
      EXPECT_EQ(1000u + i, taggedIndex(selection[i])) << "variant " << int(variant) << ", point " << i;
  }
}

}  // namespace
}  // namespace tavrel_kinect

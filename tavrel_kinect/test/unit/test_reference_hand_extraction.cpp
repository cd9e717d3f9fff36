// The reference form of hand extraction, which the fast path is held
// against: its radius search, point copy and classification of a record, one
// hand's cloud, and the hands of a skeleton.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <pcl_conversions/pcl_conversions.h>

#include "tavrel_kinect/hand_geometry.h"

#include "cloud_builders.h"
#include "reference_hand_extraction.h"
#include "skeleton_builders.h"

namespace tavrel_kinect
{
namespace
{

using test::grid;
using test::kNaN;
// Infinity and NaN reach a distance test differently: infinity minus itself is NaN, while infinity
// minus a finite value stays infinite. The search cases use both.
const float kInf = std::numeric_limits<float>::infinity();

pcl::PointXYZ pt(float x, float y, float z)
{
  return pcl::PointXYZ(x, y, z);
}

/** The point at @p base + @p offset, each coordinate formed in double and rounded once. */
pcl::PointXYZ near(const geometry_msgs::Point& base, double dx, double dy, double dz)
{
  return pt(float(base.x + dx), float(base.y + dy), float(base.z + dz));
}

// Comparison is exact, with no tolerance, and looks at the three coordinates rather than the
// padding of the PCL point. NaN never equals itself, so a point with a NaN coordinate does not
// match even its own copy; lists checked through this must hold finite points.
bool sameXYZ(const pcl::PointXYZ& a, const pcl::PointXYZ& b)
{
  return a.x == b.x && a.y == b.y && a.z == b.z;
}

// ---------------------------------------------------------------- reference radius search

struct SearchCase
{
  const char* name;
  pcl::PointXYZ centre;
  std::vector<pcl::PointXYZ> points;
  double radius;
  // Indices into points in ascending order. They are compared as whole vectors, so a right
  // selection in the wrong order fails too.
  std::vector<int> expected;
};

// Each row runs one search and compares the complete index list. In "diagonals", 3 * 0.0577^2 =
// 0.00999 is below 0.1^2 and selected, while 3 * 0.058^2 = 0.01009 is not. The point (0.0999,
// 0.0999, 0) passes on each axis alone but has a squared distance of about 0.02, so a box test in
// place of a sphere would fail here.
TEST(ReferenceRadiusSearch, SelectsStrictlyInsideRadius)
{
  // In "axis boundary" the float 0.1f widens to slightly more than the double 0.1, so those points
  // lie just outside and 0.0999f just inside. With an infinite centre, even the point equal to it
  // is left out, because the difference of the two infinities is NaN.
  const SearchCase cases[] = {
    { "axis boundary",
      pt(0, 0, 0),
      { pt(0.1f, 0, 0), pt(0.0999f, 0, 0), pt(0, -0.1f, 0), pt(0, 0, -0.0999f), pt(0, 0.0999f, 0),
        pt(0, 0, 0.1f) },
      0.1,
      { 1, 3, 4 } },
    { "diagonals",
      pt(0, 0, 0),
      { pt(0.0577f, 0.0577f, 0.0577f), pt(0.058f, 0.058f, 0.058f), pt(0.07f, 0.07f, 0), pt(0.071f, 0.071f, 0),
        pt(0.0999f, 0.0999f, 0), pt(-0.05f, 0.05f, -0.06f) },
      0.1,
      { 0, 2, 5 } },
    { "off-origin centre",
      pt(0.25f, -0.1f, 1.2f),
      { pt(0.25f, -0.1f, 1.2f), pt(0.3f, -0.1f, 1.25f), pt(0.25f, -0.1f, 1.31f), pt(0.18f, -0.04f, 1.2f) },
      0.1,
      { 0, 1, 3 } },
    { "non-finite points",
      pt(0.2f, 0.3f, 1.0f),
      { pt(kNaN, 0.3f, 1.0f), pt(0.2f, kNaN, 1.0f), pt(0.2f, 0.3f, kNaN), pt(kInf, 0.3f, 1.0f),
        pt(0.2f, 0.3f, 1.0f), pt(0.2f, -kInf, 1.0f), pt(kNaN, kNaN, kNaN) },
      0.1,
      { 4 } },
    { "NaN centre", pt(kNaN, 0, 0), { pt(0, 0, 0), pt(kNaN, 0, 0) }, 0.1, {} },
    { "infinite centre", pt(0, kInf, 0), { pt(0, 0, 0), pt(0, kInf, 0) }, 0.1, {} },
    { "coincident points each once", pt(1, 1, 1), { pt(1, 1, 1), pt(1, 1, 1), pt(5, 5, 5), pt(1, 1, 1) }, 0.1,
      { 0, 1, 3 } },
    { "empty cloud", pt(0, 0, 0), {}, 0.1, {} },
    { "other radius",
      pt(0, 0, 0),
      { pt(0.3f, 0.3f, 0.3f), pt(0.28f, 0.28f, 0.28f), pt(0.49f, 0, 0), pt(0, 0, 0.51f) },
      0.5,
      { 1, 2 } },
  };
  for (const SearchCase& c : cases)
  {
    std::vector<int> inds;
    reference::radiusSearch(test::pclCloud(c.points, false), c.centre, c.radius, inds);
    EXPECT_EQ(c.expected, inds) << c.name;
  }
}

// Recomputes the selection with a plain loop over clouds of 0 to 400 points. Coordinates spread up
// to 0.2 from the centre on each axis while the radius is at most 0.15, so trials mix points
// inside and outside the sphere.
TEST(ReferenceRadiusSearch, MatchesBruteForceOnRandomClouds)
{
  // A fixed seed repeats the same sequence on each run, so a failing trial number can be
  // reproduced.
  std::mt19937 rng(20240611u);
  std::uniform_real_distribution<float> coord(-0.2f, 0.2f);
  std::uniform_real_distribution<double> radius(0.01, 0.15);
  std::uniform_int_distribution<int> size(0, 400);
  std::bernoulli_distribution invalid(0.05);
  // Declared outside the loop so that each search receives the previous trial's indices and has to
  // replace them.
  std::vector<int> inds;
  for (int trial = 0; trial < 200; ++trial)
  {
    const pcl::PointXYZ centre(0.5f + coord(rng), -0.3f + coord(rng), 1.5f + coord(rng));
    const double r = radius(rng);
    pcl::PointCloud<pcl::PointXYZ> cloud;
    const int n = size(rng);
    for (int i = 0; i < n; ++i)
    {
      pcl::PointXYZ p(centre.x + coord(rng), centre.y + coord(rng), centre.z + coord(rng));
      // Spoils one coordinate, chosen by the index: i = 4 gives y (4 % 3 = 1) an infinity because
      // 4 is even, and i = 5 gives z a NaN.
      if (invalid(rng))
        p.data[i % 3] = (i % 2) ? kNaN : kInf;
      cloud.push_back(p);
    }
    std::vector<int> expected;
    for (int i = 0; i < n; ++i)
    {
      const pcl::PointXYZ& p = cloud[i];
      // Widening to double before subtracting keeps float rounding out of the expected result,
      // which matters for points close to the radius.
      const double dx = double(p.x) - centre.x, dy = double(p.y) - centre.y, dz = double(p.z) - centre.z;
      if (std::isfinite(dx) && std::isfinite(dy) && std::isfinite(dz) && dx * dx + dy * dy + dz * dz < r * r)
        expected.push_back(i);
    }
    reference::radiusSearch(cloud, centre, r, inds);
    ASSERT_EQ(expected, inds) << "trial " << trial;
  }
}

// Three searches share one vector, going from three hits to two to none, so leftovers from a
// longer result would show. The last two checks require the vector to keep its buffer.
TEST(ReferenceRadiusSearch, ReusesOneIndexVector)
{
  const pcl::PointCloud<pcl::PointXYZ> cloud =
      test::pclCloud({ pt(0, 0, 0), pt(0.05f, 0, 0), pt(1, 1, 1), pt(1.05f, 1, 1), pt(0.02f, 0, 0) });
  std::vector<int> inds = { 9, 8, 7 };
  // Room for 64 indices is far more than the five points can yield, so a search has no need to
  // reallocate and the pointer comparison at the end is meaningful.
  inds.reserve(64);
  const size_t capacity = inds.capacity();
  const int* storage = inds.data();

  reference::radiusSearch(cloud, pt(0, 0, 0), 0.1, inds);
  EXPECT_EQ((std::vector<int>{ 0, 1, 4 }), inds);
  reference::radiusSearch(cloud, pt(1, 1, 1), 0.1, inds);
  EXPECT_EQ((std::vector<int>{ 2, 3 }), inds) << "an index from the earlier search was kept";
  reference::radiusSearch(cloud, pt(5, 5, 5), 0.1, inds);
  EXPECT_TRUE(inds.empty());
  EXPECT_EQ(capacity, inds.capacity());
  EXPECT_EQ(storage, inds.data());
}

// ---------------------------------------------------------------- reference point copy

TEST(ReferenceCopyPoints, ListedPointsInListOrderAsOneRow)
{
  pcl::PointCloud<pcl::PointXYZ> source;
  // The source is organised as 3 by 2, so a copy that carried over its width and height would
  // differ from the single row expected below.
  source.width = 3;
  source.height = 2;
  source.is_dense = false;
  source.header.frame_id = "cam";
  source.header.seq = 12;
  source.points = { pt(0, 0, 0), pt(1, 1, 1), pt(2, 2, 2), pt(3, 3, 3), pt(kNaN, 4, 4), pt(5, 5, 5) };
  struct
  {
    std::vector<int> list;
    std::vector<int> copied;
  } cases[] = {
    { { 3, 0, 2 }, { 3, 0, 2 } },
    { { 5, 1 }, { 5, 1 } },
    { { 4 }, { 4 } },
    { {}, {} },
    { { 0, 1, 2, 3, 4, 5 }, { 0, 1, 2, 3, 4, 5 } },
    { { -1, 2, 6, 1 }, { 2, 1 } },  // indices outside the cloud are skipped
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(testing::PrintToString(c.list));
    pcl::PointCloud<pcl::PointXYZ> out;
    out.push_back(pt(9, 9, 9));  // whatever was there goes
    // Starts opposite to the source's flag. The copy must end up false even for lists without the
    // NaN point and for the empty list, so the flag follows the source and is not worked out from
    // the copied points.
    out.is_dense = true;
    reference::copyPoints(source, c.list, out);
    ASSERT_EQ(c.copied.size(), out.size());
    for (size_t k = 0; k < c.copied.size(); ++k)
    {
      const pcl::PointXYZ& want = source[c.copied[k]];
      const pcl::PointXYZ& got = out[k];
      // Point 4 has NaN in x, which plain equality would reject even when copied correctly; y and
      // z are finite in every source point.
      EXPECT_TRUE((std::isnan(want.x) && std::isnan(got.x)) || want.x == got.x);
      EXPECT_EQ(want.y, got.y);
      EXPECT_EQ(want.z, got.z);
    }
    EXPECT_EQ(out.size(), out.width);
    EXPECT_EQ(1u, out.height);
    EXPECT_FALSE(out.is_dense);
    EXPECT_EQ("cam", out.header.frame_id);
    EXPECT_EQ(12u, out.header.seq);
  }
}

// The reference classifies a record's own cloud, as sent, and writes nothing else.
TEST(ReferenceClassifyHandCloud, WritesOnlyTheState)
{
  // The states follow the shape of the cloud: the grid of 21 by 11 points is about twice as long
  // as it is wide and expects the first state, whereas the square grid and the empty cloud both
  // expect the other.
  const struct
  {
    std::vector<pcl::PointXYZ> points;
    const char* state;
  } cases[] = {
    { {}, "Saka otvorena" },
    { grid(21, 11, 0.01f, Eigen::Vector3f(0, 0, 1)), "Saka zatvorena" },
    { grid(5, 5, 0.01f, Eigen::Vector3f(0, 0, 1)), "Saka otvorena" },
  };
  for (const auto& c : cases)
  {
    body_msgs::Hand hand;
    pcl::toROSMsg(test::pclCloud(c.points), hand.handcloud);
    // The fields get values other than their defaults, so that resetting one of them would show up
    // in the comparison with the saved copy.
    hand.stamp = ros::Time(12, 345);
    hand.seq = 4;
    hand.thumb = 2;
    hand.left = true;
    hand.arm = test::point(1, 2, 3);
    hand.palm = pointToTransform(test::point(4, 5, 6));
    hand.palm.rotation.w = 0.5;
    hand.fingers.push_back(test::point(7, 8, 9));
    hand.handcloud.header.frame_id = "cam";
    hand.state = "grip";
    body_msgs::Hand before = hand;
    reference::classifyHandCloud(hand);
    EXPECT_EQ(c.state, hand.state) << c.points.size() << " points";
    // Taking over the new state first lets one whole-record comparison cover the remaining fields,
    // including the cloud's bytes and header.
    before.state = hand.state;
    EXPECT_TRUE(before == hand) << "a field other than state changed";
  }
}

// ---------------------------------------------------------------- reference hand cloud

const ros::Time kStamp(1234, 567891);  // not a whole microsecond

// PCL headers hold time in microseconds, so a stamp that went through one would return with 567000
// instead of 567891 nanoseconds. Comparing against this header exposes that loss.
std_msgs::Header cloudHeader()
{
  std_msgs::Header h;
  h.seq = 77;
  h.stamp = kStamp;
  h.frame_id = test::kCameraFrame;
  return h;
}

sensor_msgs::PointCloud2 fullCloud(const std::vector<pcl::PointXYZ>& points,
                                   const test::CloudLayout& layout = test::CloudLayout())
{
  sensor_msgs::PointCloud2 msg = test::makeCloud(points, layout);
  msg.header = cloudHeader();
  return msg;
}

// Builds the input that extraction expects: palm holds the tracked hand position, where the first
// search is centred, and arm holds the elbow. Extraction later overwrites the palm translation, so
// tests keep the original position separately.
body_msgs::Hand trackedHand(const geometry_msgs::Point& hand, const geometry_msgs::Point& elbow)
{
  body_msgs::Hand record;
  record.arm = elbow;
  record.palm = pointToTransform(hand);
  return record;
}

/** Checks the produced-cloud layout and that it holds exactly @p points, in order. */
void expectProducedCloud(const sensor_msgs::PointCloud2& msg, const std::vector<pcl::PointXYZ>& points)
{
  // The assertions on field count, width and data size come before the code that indexes by them.
  // A failed one leaves this helper but not the calling test, which goes on with its own checks.
  ASSERT_EQ(3u, msg.fields.size());
  const char* names[] = { "x", "y", "z" };
  for (int i = 0; i < 3; ++i)
  {
    EXPECT_EQ(names[i], msg.fields[i].name);
    EXPECT_EQ(uint32_t(4 * i), msg.fields[i].offset);
    EXPECT_EQ(sensor_msgs::PointField::FLOAT32, msg.fields[i].datatype);
    EXPECT_EQ(1u, msg.fields[i].count);
  }
  EXPECT_FALSE(msg.is_bigendian);
  // Three 4-byte floats take 12 bytes; the other 4 are the padding of a PCL point.
  EXPECT_EQ(16u, msg.point_step);
  EXPECT_EQ(1u, msg.height);
  ASSERT_EQ(points.size(), msg.width);
  EXPECT_EQ(16u * msg.width, msg.row_step);
  ASSERT_EQ(16u * points.size(), msg.data.size());
  for (size_t i = 0; i < points.size(); ++i)
    EXPECT_TRUE(sameXYZ(points[i], test::pointAt(msg, i)))
        << "point " << i << ": " << test::pointAt(msg, i) << " instead of " << points[i];
}

struct ClusterCase
{
  const char* name;
  std::vector<std::pair<double, double>> xz;  // offsets from H in the x-z plane
  const char* state;
};

// The cluster is symmetric about H, so its centroid is H, and the forearm offset 0.05 * (H - E) =
// (0, 0.02, 0) is added to it. Later searches centred 0.02 higher still select the whole cluster,
// so the centroid stays at H and the palm settles at H.y + 0.02 instead of drifting on.
TEST(ReferenceExtractHandCloud, CompactSymmetricClusterEndsAheadOfTheHand)
{
  const geometry_msgs::Point H = test::point(0.25, -0.1, 1.2);
  const geometry_msgs::Point E = test::point(0.25, -0.5, 1.2);  // H - (0, 0.4, 0)
  std::vector<std::pair<double, double>> flat, square;
  // Steps of 0.01 give flat 5 by 3 points spanning 0.04 by 0.02, and square 5 by 5 points spanning
  // 0.04 by 0.04.
  for (int i = -2; i <= 2; ++i)
  {
    for (int j = -1; j <= 1; ++j)
      flat.push_back({ 0.01 * i, 0.01 * j });
    for (int j = -2; j <= 2; ++j)
      square.push_back({ 0.01 * i, 0.01 * j });
  }
  const ClusterCase cases[] = { { "2:1 cluster", flat, "Saka zatvorena" },
                                { "square cluster", square, "Saka otvorena" } };
  for (const ClusterCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    // Cluster points are interleaved with points that no search may select.
    std::vector<pcl::PointXYZ> points = { near(H, 0.2, 0, 0), pt(kNaN, kNaN, kNaN) };
    std::vector<pcl::PointXYZ> cluster;
    for (size_t k = 0; k < c.xz.size(); ++k)
    {
      cluster.push_back(near(H, c.xz[k].first, 0, c.xz[k].second));
      points.push_back(cluster.back());
      if (k == 4)
      {
        // This point must stay out after the centre moves as well: it is 0.125 from H and still
        // 0.105 from H.y + 0.02, just over the 0.1 radius.
        points.push_back(near(H, 0, 0.125, 0));
        points.push_back(pt(float(H.x), kNaN, float(H.z)));
        points.push_back(near(H, 0, -0.11, 0));
      }
    }
    points.push_back(near(H, 0, 0, 0.13));

    body_msgs::Hand hand = trackedHand(H, E);
    reference::extractHandCloud(hand, fullCloud(points));

    expectProducedCloud(hand.handcloud, cluster);
    EXPECT_NEAR(H.x, hand.palm.translation.x, 1e-6);
    EXPECT_NEAR(H.y + 0.02, hand.palm.translation.y, 1e-6);
    EXPECT_NEAR(H.z, hand.palm.translation.z, 1e-6);
    EXPECT_EQ(std::string(c.state), hand.state);
  }
}

struct DriftCase
{
  const char* name;
  double ex, ey;      // elbow = H - (ex, ey, 0)
  double px, py;      // expected palm = H + (px, py, 0)
};

// A long line of points through the hand along y: every search sees a
// symmetric window of the line, so each pass moves the centre by exactly the
// forearm offset. Where the palm ends tells how many passes ran.
TEST(ReferenceExtractHandCloud, ThreeRecentringsEachAddTheForearmOffset)
{
  const geometry_msgs::Point H = test::point(0.1, 0.2, 1.0);
  std::vector<double> ys;
  std::vector<pcl::PointXYZ> points;
  // Points sit at odd multiples of 0.005, so the window edge falls between them: around H the
  // farthest selected are at 0.095 and the next are at 0.105. Storing them in decreasing y also
  // shows that the output keeps the input order.
  for (int k = 49; k >= -30; --k)  // stored in decreasing y
  {
    ys.push_back(0.005 + 0.01 * k);
    points.push_back(near(H, 0, ys.back(), 0));
  }
  // With the elbow 0.4 below, each pass adds 0.05 * 0.4 = 0.02, and three passes give 0.06. In the
  // "aside" case the shift is across the line: each centroid falls back onto the line, so x ends
  // at one offset, 0.02, and does not accumulate.
  const DriftCase cases[] = {
    { "elbow 0.4 below", 0, 0.4, 0, 0.06 },
    { "elbow 0.2 below", 0, 0.2, 0, 0.03 },
    { "elbow 0.4 above", 0, -0.4, 0, -0.06 },
    { "elbow at the hand", 0, 0, 0, 0 },
    { "elbow 0.4 aside", 0.4, 0, 0.02, 0 },
  };
  for (const DriftCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    body_msgs::Hand hand = trackedHand(H, test::point(H.x - c.ex, H.y - c.ey, H.z));
    reference::extractHandCloud(hand, fullCloud(points));
    EXPECT_NEAR(H.x + c.px, hand.palm.translation.x, 1e-6);
    EXPECT_NEAR(H.y + c.py, hand.palm.translation.y, 1e-6);
    EXPECT_NEAR(H.z, hand.palm.translation.z, 1e-6);
    std::vector<pcl::PointXYZ> expected;
    // The cloud is selected around the final palm, after the third recentring. In the "aside" case
    // a point 0.095 along the line is hypot(0.095, 0.02) = 0.097 away and still belongs.
    for (size_t i = 0; i < ys.size(); ++i)
      if (std::hypot(ys[i] - c.py, c.px) < 0.1)
        expected.push_back(points[i]);
    expectProducedCloud(hand.handcloud, expected);
  }
}

struct LostHandCase
{
  const char* name;
  geometry_msgs::Point hand, elbow;
  std::vector<pcl::PointXYZ> points;
  geometry_msgs::Point palm;
  std::vector<int> selected;  // indices into points
};

// When a selection comes out empty the next centre starts from the zero
// vector, not from the previous centroid.
TEST(ReferenceExtractHandCloud, EmptySelectionRestartsFromTheOrigin)
{
  // In the first case the empty search gives centre 0 + 0.02 in y; the two points near the origin
  // then have centroid y 0.02, so the palm settles at 0.04. In the second the offset is 0.2: the
  // centre goes from H to (0.5, 0.2, 1), finds nothing, restarts at (0, 0.2, 0), finds point 1,
  // moves to (0, 0.4, 0), and the final selection there holds point 2.
  const LostHandCase cases[] = {
    { "nothing near the hand", test::point(0.5, 0.5, 2.0), test::point(0.5, 0.1, 2.0),
      { pt(0.01f, 0.02f, 0), pt(-0.01f, 0.02f, 0), pt(0.5f, 0.7f, 2.0f) }, test::point(0, 0.04, 0), { 0, 1 } },
    { "lost in the second search", test::point(0.5, 0, 1.0), test::point(0.5, -4, 1.0),
      { pt(0.5f, 0, 1.0f), pt(0, 0.2f, 0), pt(0, 0.41f, 0) }, test::point(0, 0.4, 0), { 2 } },
    { "NaN hand position", test::point(kNaN, 0.5, 1.0), test::point(0, 0.1, 1.0),
      { pt(0, 0.01f, 0), pt(0.5f, 0.5f, 1.0f) },
      test::point(kNaN, 0.02, 0), {} },
  };
  for (const LostHandCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    body_msgs::Hand hand = trackedHand(c.hand, c.elbow);
    reference::extractHandCloud(hand, fullCloud(c.points));
    std::vector<pcl::PointXYZ> expected;
    for (int i : c.selected)
      expected.push_back(c.points[i]);
    expectProducedCloud(hand.handcloud, expected);
    // A tolerance check fails when either value is NaN, so the NaN palm needs its own test. Its y
    // and z stay finite because the offset is worked out per axis: 0.05 * (0.5 - 0.1) = 0.02 in y.
    if (std::isnan(c.palm.x))
      EXPECT_TRUE(std::isnan(hand.palm.translation.x));
    else
      EXPECT_NEAR(c.palm.x, hand.palm.translation.x, 1e-6);
    EXPECT_NEAR(c.palm.y, hand.palm.translation.y, 1e-6);
    EXPECT_NEAR(c.palm.z, hand.palm.translation.z, 1e-6);
    EXPECT_EQ(-1, hand.thumb);
  }
}

// With no points, each recentring starts from zero, so the palm ends as the bare forearm offset,
// for example 0.05 * (0.3 - 0.2) = 0.005 in x, and not near the tracked hand. The stamp, header,
// state and thumb are still filled in.
TEST(ReferenceExtractHandCloud, EmptyCloudStillCompletesTheRecord)
{
  const geometry_msgs::Point H = test::point(0.3, -0.2, 1.4), E = test::point(0.2, -0.5, 1.3);
  const sensor_msgs::PointCloud2 clouds[] = { fullCloud({}), fullCloud({}, test::xyzrgbLayout()) };
  for (const sensor_msgs::PointCloud2& cloud : clouds)
  {
    body_msgs::Hand hand = trackedHand(H, E);
    hand.thumb = 5;
    reference::extractHandCloud(hand, cloud);
    expectProducedCloud(hand.handcloud, {});
    EXPECT_EQ(0u, hand.handcloud.row_step);
    EXPECT_TRUE(hand.handcloud.data.empty());
    EXPECT_NEAR(0.05 * (H.x - E.x), hand.palm.translation.x, 1e-7);
    EXPECT_NEAR(0.05 * (H.y - E.y), hand.palm.translation.y, 1e-7);
    EXPECT_NEAR(0.05 * (H.z - E.z), hand.palm.translation.z, 1e-7);
    EXPECT_EQ("Saka otvorena", hand.state);
    EXPECT_EQ(-1, hand.thumb);
    EXPECT_EQ(kStamp, hand.stamp);
    EXPECT_EQ(cloudHeader(), hand.handcloud.header);
  }
}

TEST(ReferenceExtractHandCloud, StampsRecordAndKeepsUntouchedFields)
{
  // The long fraction in the elbow's x does not fit a float. An offset kept in double to the end
  // would leave digits in the palm that the float round trip below would expose.
  const geometry_msgs::Point H = test::point(0.25, -0.1, 1.2), E = test::point(0.123456789012345, -0.5, 1.2);
  body_msgs::Hand hand = trackedHand(H, E);
  hand.seq = 5;
  hand.left = true;
  hand.thumb = 3;
  hand.palm.rotation.x = 0.1;
  hand.palm.rotation.w = 0.9;
  hand.fingers.push_back(test::point(1, 2, 3));
  // Taken before extraction so that the fields it must leave alone can be compared with their
  // starting values.
  const body_msgs::Hand before = hand;

  reference::extractHandCloud(hand, fullCloud({ near(H, 0.01, 0, 0), near(H, -0.01, 0, 0) }));

  EXPECT_EQ(kStamp, hand.stamp);
  EXPECT_EQ(cloudHeader(), hand.handcloud.header) << "seq, stamp (to the nanosecond) and frame_id";
  EXPECT_EQ(-1, hand.thumb);
  EXPECT_EQ(before.seq, hand.seq);
  EXPECT_EQ(before.left, hand.left);
  EXPECT_EQ(before.arm, hand.arm);
  EXPECT_EQ(before.fingers, hand.fingers);
  EXPECT_EQ(before.palm.rotation, hand.palm.rotation);
  // The palm is the last search centre, exactly representable as floats.
  EXPECT_EQ(double(float(hand.palm.translation.x)), hand.palm.translation.x);
  EXPECT_EQ(double(float(hand.palm.translation.y)), hand.palm.translation.y);
}

// The full cloud's extra fields, point size, organisation and field order
// do not change what is cut out.
TEST(ReferenceExtractHandCloud, SameHandFromAnyInputLayout)
{
  const geometry_msgs::Point H = test::point(-0.2, 0.1, 1.1), E = test::point(-0.25, -0.3, 1.15);
  // The points are drawn once and shared by the layouts, so differences between results can come
  // only from how the bytes are laid out.
  std::vector<pcl::PointXYZ> points;
  std::mt19937 rng(99u);
  std::uniform_real_distribution<double> off(-0.06, 0.06);
  for (int i = 0; i < 64; ++i)
    points.push_back(i % 9 == 0 ? pt(kNaN, kNaN, kNaN) : near(H, off(rng), off(rng), off(rng) / 3));
  // These lie at least 0.24 from the hand in x, beyond the search radius, so the cut has something
  // to leave out.
  for (int i = 0; i < 16; ++i)
    points.push_back(near(H, 0.3 + off(rng), off(rng), off(rng)));

  // Coordinates are stored in the order z, x, y with 4-byte gaps between them, so code that
  // assumes x, y, z at offsets 0, 4 and 8 reads wrong values.
  test::CloudLayout shuffled;
  shuffled.point_step = 20;
  shuffled.z_offset = 0;
  shuffled.x_offset = 8;
  shuffled.y_offset = 16;
  shuffled.is_dense = false;
  test::CloudLayout xyz;
  xyz.is_dense = false;
  test::CloudLayout rgb = test::xyzrgbLayout(8);
  rgb.is_dense = false;

  // The variable shares its name with the namespace. The calls still resolve, because a name
  // before :: is looked up among namespaces and types, not variables.
  body_msgs::Hand reference = trackedHand(H, E);
  reference::extractHandCloud(reference, fullCloud(points, xyz));
  // Guards against an empty agreement: three nearly empty clouds would match without showing
  // anything.
  ASSERT_GT(reference.handcloud.width, 10u);
  for (const test::CloudLayout& layout : { rgb, shuffled })
  {
    body_msgs::Hand hand = trackedHand(H, E);
    reference::extractHandCloud(hand, fullCloud(points, layout));
    EXPECT_TRUE(reference == hand) << "point_step " << layout.point_step;
  }
}

// ---------------------------------------------------------------- reference hands of a skeleton

struct Scene
{
  geometry_msgs::Point leftHand = test::point(-0.3, 0.1, 1.5), leftElbow = test::point(-0.35, -0.3, 1.5);
  geometry_msgs::Point rightHand = test::point(0.3, 0.1, 1.5), rightElbow = test::point(0.35, -0.3, 1.5);

  body_msgs::Skeleton skeleton(float left, float right) const
  {
    body_msgs::Skeleton s;
    test::setJoint(s.left_hand, leftHand.x, leftHand.y, leftHand.z, left);
    test::setJoint(s.right_hand, rightHand.x, rightHand.y, rightHand.z, right);
    // Elbows untracked: still copied and used.
    test::setJoint(s.left_elbow, leftElbow.x, leftElbow.y, leftElbow.z, 0.0f);
    test::setJoint(s.right_elbow, rightElbow.x, rightElbow.y, rightElbow.z, 0.0f);
    return s;
  }

  sensor_msgs::PointCloud2 cloud() const
  {
    // Left, invalid and right points alternate, so neither hand's points form a contiguous run.
    // Both clusters are 5 by 5 and symmetric about their hand.
    std::vector<pcl::PointXYZ> points;
    for (int i = -2; i <= 2; ++i)
      for (int j = -2; j <= 2; ++j)
      {
        points.push_back(near(leftHand, 0.01 * i, 0, 0.01 * j));
        points.push_back(pt(kNaN, kNaN, kNaN));
        points.push_back(near(rightHand, 0.01 * i, 0, 0.01 * j));
      }
    return fullCloud(points, test::xyzrgbLayout(3));
  }
};

void expectRecord(const body_msgs::Hand& hand, bool left, const Scene& scene)
{
  const geometry_msgs::Point& H = left ? scene.leftHand : scene.rightHand;
  const geometry_msgs::Point& E = left ? scene.leftElbow : scene.rightElbow;
  EXPECT_EQ(left, hand.left);
  // The record's own seq stays 0 although the cloud header carries 77. The rotation below is
  // likewise left at zeros, not at the identity quaternion with w = 1.
  EXPECT_EQ(0, hand.seq);
  EXPECT_EQ(-1, hand.thumb);
  EXPECT_TRUE(hand.fingers.empty());
  EXPECT_EQ(E, hand.arm);
  EXPECT_EQ(0.0, hand.palm.rotation.x);
  EXPECT_EQ(0.0, hand.palm.rotation.y);
  EXPECT_EQ(0.0, hand.palm.rotation.z);
  EXPECT_EQ(0.0, hand.palm.rotation.w);
  // For the left hand x becomes -0.3 + 0.05 * 0.05 = -0.2975, and y becomes 0.1 + 0.05 * 0.4 =
  // 0.12.
  EXPECT_NEAR(H.x + 0.05 * (H.x - E.x), hand.palm.translation.x, 1e-6);
  EXPECT_NEAR(H.y + 0.05 * (H.y - E.y), hand.palm.translation.y, 1e-6);
  EXPECT_NEAR(H.z, hand.palm.translation.z, 1e-6);
  EXPECT_EQ(kStamp, hand.stamp);
  EXPECT_EQ(cloudHeader(), hand.handcloud.header);
  EXPECT_EQ("Saka otvorena", hand.state);
  ASSERT_EQ(25u, hand.handcloud.width);
  // With rows of five, index 12 is i = 0, j = 0, the point placed exactly at the hand.
  EXPECT_NEAR(H.x, test::pointAt(hand.handcloud, 12).x, 1e-6) << "the cluster of the other hand";
}

struct ConfidenceCase
{
  float left, right;
  std::vector<bool> lefts;  // the appended records' `left`, in order
};

// A confidence of exactly 0.5 counts as tracked and 0.4999 does not. NaN counts as tracked too, so
// the condition behaves as "skip when below 0.5"; rewriting it as "accept when at least 0.5" would
// change that row.
const ConfidenceCase kConfidenceCases[] = {
  { 0.5f, 0.49f, { true } },  { 0.49f, 0.5f, { false } },  { 1.0f, 1.0f, { true, false } },
  { 0.0f, 0.0f, {} },         { kNaN, kNaN, { true, false } }, { 0.4999f, 0.9f, { false } },
};

TEST(ReferenceExtractHands, OneRecordPerTrackedHandLeftFirst)
{
  const Scene scene;
  const sensor_msgs::PointCloud2 cloud = scene.cloud();
  for (const ConfidenceCase& c : kConfidenceCases)
  {
    SCOPED_TRACE(testing::Message() << "left " << c.left << " right " << c.right);
    std::vector<body_msgs::Hand> hands;
    reference::extractHands(scene.skeleton(c.left, c.right), cloud, hands);
    // Stops before the loop below could index past a shorter result.
    ASSERT_EQ(c.lefts.size(), hands.size());
    for (size_t i = 0; i < c.lefts.size(); ++i)
      expectRecord(hands[i], c.lefts[i], scene);
  }
}

TEST(ReferenceExtractHands, AppendsWithoutClearing)
{
  const Scene scene;
  // One record is already present, so the expected size is 1 + 2 = 3, and the new records must
  // follow it, left before right.
  std::vector<body_msgs::Hand> hands(1);
  hands[0].state = "earlier";
  reference::extractHands(scene.skeleton(1, 1), scene.cloud(), hands);
  ASSERT_EQ(3u, hands.size());
  EXPECT_EQ("earlier", hands[0].state);
  EXPECT_TRUE(hands[1].left);
  EXPECT_FALSE(hands[2].left);
}

}  // namespace
}  // namespace tavrel_kinect

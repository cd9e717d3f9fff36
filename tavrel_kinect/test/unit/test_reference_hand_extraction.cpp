// What hand extraction is built on: the geometry (tracked joints, search
// centres), the open/closed classification, and the reference form of the
// extraction (radius search, point copy, one hand's cloud, the hands of a
// skeleton), which the fast path is held against.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <Eigen/Eigenvalues>
#include <Eigen/Geometry>
#include <pcl/common/centroid.h>
#include <pcl_conversions/pcl_conversions.h>

#include "tavrel_kinect/hand_classifier.h"
#include "tavrel_kinect/hand_geometry.h"

#include "cloud_builders.h"
#include "reference_hand_extraction.h"
#include "skeleton_builders.h"

namespace tavrel_kinect
{
namespace
{

using test::kNaN;
const float kInf = std::numeric_limits<float>::infinity();

pcl::PointXYZ pt(float x, float y, float z)
{
  return pcl::PointXYZ(x, y, z);
}

geometry_msgs::Point gpoint(double x, double y, double z)
{
  geometry_msgs::Point p;
  p.x = x;
  p.y = y;
  p.z = z;
  return p;
}

geometry_msgs::Vector3 gvec(double x, double y, double z)
{
  geometry_msgs::Vector3 v;
  v.x = x;
  v.y = y;
  v.z = z;
  return v;
}

/** The point at @p base + @p offset, each coordinate formed in double and rounded once. */
pcl::PointXYZ near(const geometry_msgs::Point& base, double dx, double dy, double dz)
{
  return pt(float(base.x + dx), float(base.y + dy), float(base.z + dz));
}

pcl::PointCloud<pcl::PointXYZ> pclCloud(const std::vector<pcl::PointXYZ>& points, bool dense = true)
{
  pcl::PointCloud<pcl::PointXYZ> cloud;
  for (const pcl::PointXYZ& p : points)
    cloud.push_back(p);
  cloud.is_dense = dense;
  return cloud;
}

bool sameXYZ(const pcl::PointXYZ& a, const pcl::PointXYZ& b)
{
  return a.x == b.x && a.y == b.y && a.z == b.z;
}

// ---------------------------------------------------------------- geometry

struct JointCase
{
  float confidence;
  bool tracked;
};

TEST(IsJointTracked, ConfidenceThreshold)
{
  const JointCase cases[] = {
    { 0.5f, true },
    { 0.49f, false },
    { std::nextafter(0.5f, 0.0f), false },
    { 1.0f, true },
    { 0.0f, false },
    { -1.0f, false },
    { kNaN, true },
    { kInf, true },
    { -kInf, false },
  };
  for (const JointCase& c : cases)
  {
    body_msgs::SkeletonJoint joint;
    test::setJoint(joint, 1.0, 2.0, 3.0, c.confidence);
    EXPECT_EQ(c.tracked, isJointTracked(joint)) << "confidence " << c.confidence;
  }
}

TEST(PointToTransform, TranslationCopiedRotationAllZero)
{
  const geometry_msgs::Point points[] = { gpoint(1, 2, 3), gpoint(-0.123456789012345, 1e300, 0),
                                          gpoint(0.1, -0.2, 5.5) };
  for (const geometry_msgs::Point& p : points)
  {
    const geometry_msgs::Transform t = pointToTransform(p);
    EXPECT_EQ(p.x, t.translation.x);
    EXPECT_EQ(p.y, t.translation.y);
    EXPECT_EQ(p.z, t.translation.z);
    // All four zero: not the identity rotation.
    EXPECT_EQ(0.0, t.rotation.x);
    EXPECT_EQ(0.0, t.rotation.y);
    EXPECT_EQ(0.0, t.rotation.z);
    EXPECT_EQ(0.0, t.rotation.w);
  }
  const geometry_msgs::Transform t = pointToTransform(gpoint(kNaN, 0, 1));
  EXPECT_TRUE(std::isnan(t.translation.x));
}

TEST(CopyXYZ, ConvertsEachCoordinateAndChangesNothingElse)
{
  pcl::PointXYZ p(7.0f, 8.0f, 9.0f);
  p.data[3] = 42.0f;
  copyXYZ(gvec(0.1, -2.5, 1e-3), p);
  EXPECT_EQ(0.1f, p.x);  // rounded to nearest
  EXPECT_EQ(-2.5f, p.y);
  EXPECT_EQ(1e-3f, p.z);
  EXPECT_EQ(42.0f, p.data[3]);

  const pcl::PointXYZ q(0.1f, -0.2f, 1.7f);
  geometry_msgs::Vector3 v = gvec(5, 5, 5);
  copyXYZ(q, v);
  EXPECT_EQ(double(0.1f), v.x);
  EXPECT_EQ(double(-0.2f), v.y);
  EXPECT_EQ(double(1.7f), v.z);
  // Any two types with x, y and z.
  geometry_msgs::Point r;
  copyXYZ(v, r);
  EXPECT_EQ(v.x, r.x);
  EXPECT_EQ(v.y, r.y);
  EXPECT_EQ(v.z, r.z);
}

struct CentreCase
{
  const char* name;
  Eigen::Vector4f centroid;
  geometry_msgs::Point elbow;
  geometry_msgs::Vector3 hand;
  float x, y, z;
};

TEST(RecentredSearchCentre, CentroidPlusAPartOfTheForearm)
{
  const CentreCase cases[] = {
    { "example", Eigen::Vector4f(1, 1, 1, 7), gpoint(0, 0, 0), gvec(0, 0, 2), 1.0f, 1.0f, 1.1f },
    // The offset points from the elbow to the hand.
    { "direction", Eigen::Vector4f(0, 0, 0, 0), gpoint(0, 1, 0), gvec(0, 0, 0), 0.0f, -0.05f, 0.0f },
    { "forearm", Eigen::Vector4f(0.25f, 0.5f, 1.5f, 0), gpoint(0.1, -0.3, 1.4), gvec(0.1, 0.1, 1.6), 0.25f, 0.52f,
      1.51f },
    // The difference is taken in double: both ends round to the same float.
    { "difference in double", Eigen::Vector4f(0, 0, 0, 0), gpoint(1e10, 0, 0), gvec(1e10 + 10, 0, 0), 0.5f, 0.0f,
      0.0f },
    { "elbow on the hand: no offset", Eigen::Vector4f(3, 4, 5, 6), gpoint(9, 9, 9), gvec(9, 9, 9), 3.0f, 4.0f,
      5.0f },
  };
  for (const CentreCase& c : cases)
  {
    const pcl::PointXYZ p = recentredSearchCentre(c.centroid, c.elbow, c.hand);
    EXPECT_EQ(c.x, p.x) << c.name;
    EXPECT_EQ(c.y, p.y) << c.name;
    EXPECT_EQ(c.z, p.z) << c.name;
    EXPECT_EQ(1.0f, p.data[3]) << c.name << ": w is not carried into the point";
  }
}

TEST(RecentredSearchCentre, NaNStaysInItsCoordinate)
{
  const pcl::PointXYZ p = recentredSearchCentre(Eigen::Vector4f(1, 1, 1, 0), gpoint(kNaN, 0, 0), gvec(0, 1, 0));
  EXPECT_TRUE(std::isnan(p.x));
  EXPECT_EQ(1.05f, p.y);
  EXPECT_EQ(1.0f, p.z);
}

TEST(PalmPosition, PalmTranslationRoundedToFloat)
{
  body_msgs::Hand hand;
  hand.palm.translation = gvec(0.1, -0.123456789012345, 1e-3);
  const pcl::PointXYZ p = palmPosition(hand);
  EXPECT_EQ(0.1f, p.x);
  EXPECT_EQ(float(-0.123456789012345), p.y);
  EXPECT_EQ(1e-3f, p.z);
}

// ---------------------------------------------------------------- reference radius search

struct SearchCase
{
  const char* name;
  pcl::PointXYZ centre;
  std::vector<pcl::PointXYZ> points;
  double radius;
  std::vector<int> expected;
};

TEST(ReferenceRadiusSearch, SelectsStrictlyInsideRadius)
{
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
    reference::radiusSearch(pclCloud(c.points, false), c.centre, c.radius, inds);
    EXPECT_EQ(c.expected, inds) << c.name;
  }
}

TEST(ReferenceRadiusSearch, MatchesBruteForceOnRandomClouds)
{
  std::mt19937 rng(20240611u);
  std::uniform_real_distribution<float> coord(-0.2f, 0.2f);
  std::uniform_real_distribution<double> radius(0.01, 0.15);
  std::uniform_int_distribution<int> size(0, 400);
  std::bernoulli_distribution invalid(0.05);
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
      if (invalid(rng))
        p.data[i % 3] = (i % 2) ? kNaN : kInf;
      cloud.push_back(p);
    }
    std::vector<int> expected;
    for (int i = 0; i < n; ++i)
    {
      const pcl::PointXYZ& p = cloud[i];
      const double dx = double(p.x) - centre.x, dy = double(p.y) - centre.y, dz = double(p.z) - centre.z;
      if (std::isfinite(dx) && std::isfinite(dy) && std::isfinite(dz) && dx * dx + dy * dy + dz * dz < r * r)
        expected.push_back(i);
    }
    reference::radiusSearch(cloud, centre, r, inds);
    ASSERT_EQ(expected, inds) << "trial " << trial;
  }
}

TEST(ReferenceRadiusSearch, ReusesOneIndexVector)
{
  const pcl::PointCloud<pcl::PointXYZ> cloud =
      pclCloud({ pt(0, 0, 0), pt(0.05f, 0, 0), pt(1, 1, 1), pt(1.05f, 1, 1), pt(0.02f, 0, 0) });
  std::vector<int> inds = { 9, 8, 7 };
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
    out.is_dense = true;
    reference::copyPoints(source, c.list, out);
    ASSERT_EQ(c.copied.size(), out.size());
    for (size_t k = 0; k < c.copied.size(); ++k)
    {
      const pcl::PointXYZ& want = source[c.copied[k]];
      const pcl::PointXYZ& got = out[k];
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

// ---------------------------------------------------------------- classification

using test::grid;

/** The four corners of a rectangle of sides @p a (along x) and @p b (along y) around @p c. */
std::vector<pcl::PointXYZ> corners(float a, float b, const Eigen::Vector3f& c)
{
  return { pt(c.x() - a / 2, c.y() - b / 2, c.z()), pt(c.x() + a / 2, c.y() - b / 2, c.z()),
           pt(c.x() - a / 2, c.y() + b / 2, c.z()), pt(c.x() + a / 2, c.y() + b / 2, c.z()) };
}

std::vector<pcl::PointXYZ> operator+(std::vector<pcl::PointXYZ> a, const std::vector<pcl::PointXYZ>& b)
{
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct ClassCase
{
  const char* name;
  std::vector<pcl::PointXYZ> points;
  bool dense;
  const char* state;
};

TEST(ClassifyHand, ClassifiesByVarianceRatio)
{
  const Eigen::Vector3f c(0.2f, -0.1f, 1.3f);
  const Eigen::Vector3f tiltU = Eigen::Vector3f(1, 1, 0).normalized();
  const Eigen::Vector3f tiltV = Eigen::Vector3f(-1, 1, 2).normalized();
  const std::vector<pcl::PointXYZ> nans = { pt(kNaN, 0, 0), pt(0.2f, kNaN, 1.3f), pt(kNaN, kNaN, kNaN) };
  const std::vector<pcl::PointXYZ> infs = { pt(kInf, 0, 1), pt(0.2f, -kInf, 1.3f) };
  std::vector<pcl::PointXYZ> line;
  for (int i = -5; i <= 5; ++i)
    line.push_back(pt(0.2f + 0.01f * i, -0.1f + 0.02f * i, 1.3f + 0.03f * i));

  const ClassCase cases[] = {
    { "empty", {}, true, "Saka otvorena" },
    { "empty, not dense", {}, false, "Saka otvorena" },
    { "one point", { pt(0.2f, -0.1f, 1.3f) }, true, "Saka otvorena" },
    { "coincident at origin", std::vector<pcl::PointXYZ>(6, pt(0, 0, 0)), true, "Saka otvorena" },
    { "coincident", std::vector<pcl::PointXYZ>(8, pt(0.25f, -0.5f, 2.0f)), true, "Saka otvorena" },
    { "two points", { pt(0, 0, 1), pt(0.05f, 0.01f, 1) }, true, "Saka zatvorena" },
    { "line", line, true, "Saka zatvorena" },
    { "square", grid(11, 11, 0.01f, c), true, "Saka otvorena" },
    { "tilted square", grid(11, 11, 0.01f, c, tiltU, tiltV), true, "Saka otvorena" },
    { "2:1 rectangle", grid(21, 11, 0.01f, c), true, "Saka zatvorena" },
    { "tilted 2:1 rectangle", grid(11, 21, 0.01f, c, tiltU, tiltV), true, "Saka zatvorena" },
    { "ratio 0.42", corners(0.1f, 0.1f * std::sqrt(0.42f), c), true, "Saka otvorena" },
    { "ratio 0.38", corners(0.1f, 0.1f * std::sqrt(0.38f), c), true, "Saka zatvorena" },
    { "square with NaNs, not dense", nans + grid(11, 11, 0.01f, c) + infs, false, "Saka otvorena" },
    { "2:1 rectangle with NaNs, not dense", grid(21, 11, 0.01f, c) + nans + infs, false, "Saka zatvorena" },
    { "ratio 0.38 with NaNs, not dense", nans + corners(0.1f, 0.1f * std::sqrt(0.38f), c), false,
      "Saka zatvorena" },
    { "only non-finite points, not dense", nans + infs, false, "Saka otvorena" },
    { "2:1 rectangle with a NaN, marked dense", grid(21, 11, 0.01f, c) + nans, true, "Saka otvorena" },
  };
  for (const ClassCase& cs : cases)
    EXPECT_EQ(std::string(cs.state), classifyHand(pclCloud(cs.points, cs.dense))) << cs.name;
}

// Coincident points have no spread at all, wherever they lie: the float sum
// of n equal coordinates need not divide back to that coordinate, and a mean
// that misses by one unit in the last place would make them a "line".
TEST(ClassifyHand, CoincidentPointsAnywhereAreOpen)
{
  std::mt19937 rng(4242u);
  std::uniform_real_distribution<float> coord(-2.0f, 3.0f);
  std::uniform_int_distribution<int> count(2, 60);
  for (int trial = 0; trial < 300; ++trial)
  {
    const pcl::PointXYZ p(coord(rng), coord(rng), coord(rng));
    const int n = count(rng);
    ASSERT_EQ(std::string("Saka otvorena"), classifyHand(pclCloud(std::vector<pcl::PointXYZ>(n, p), trial % 2 == 0)))
        << n << " copies of " << p;
  }
}

/** λ1 / λ2 of the finite points, in double with a general solver. */
double referenceRatio(const std::vector<pcl::PointXYZ>& points)
{
  Eigen::Vector3d mean = Eigen::Vector3d::Zero();
  int n = 0;
  for (const pcl::PointXYZ& p : points)
    if (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z))
    {
      mean += Eigen::Vector3d(p.x, p.y, p.z);
      ++n;
    }
  mean /= n;
  Eigen::Matrix3d cov = Eigen::Matrix3d::Zero();
  for (const pcl::PointXYZ& p : points)
    if (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z))
    {
      const Eigen::Vector3d d = Eigen::Vector3d(p.x, p.y, p.z) - mean;
      cov += d * d.transpose();
    }
  const Eigen::Vector3d ev = Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d>(cov).eigenvalues();
  return ev(1) / ev(2);
}

TEST(ClassifyHand, AgreesWithGeneralSolverOnRandomClouds)
{
  std::mt19937 rng(777u);
  std::normal_distribution<float> gauss(0.0f, 1.0f);
  std::uniform_real_distribution<float> sigma(0.002f, 0.04f);
  std::uniform_int_distribution<int> size(4, 150);
  std::bernoulli_distribution dense(0.5);
  int checked = 0;
  for (int trial = 0; trial < 400; ++trial)
  {
    const Eigen::Matrix3f rot =
        Eigen::Quaternionf(gauss(rng), gauss(rng), gauss(rng), gauss(rng)).normalized().toRotationMatrix();
    const Eigen::Vector3f s(sigma(rng), sigma(rng), sigma(rng));
    const Eigen::Vector3f centre(gauss(rng) * 0.3f, gauss(rng) * 0.3f, 1.0f + std::fabs(gauss(rng)));
    const bool isDense = dense(rng);
    std::vector<pcl::PointXYZ> points;
    const int n = size(rng);
    for (int i = 0; i < n; ++i)
    {
      const Eigen::Vector3f p =
          centre + rot * Eigen::Vector3f(s.x() * gauss(rng), s.y() * gauss(rng), s.z() * gauss(rng));
      points.push_back(pt(p.x(), p.y(), p.z()));
      if (!isDense && i % 7 == 3)
        points.push_back(pt(kNaN, p.y(), kNaN));
    }
    const double ratio = referenceRatio(points);
    if (std::fabs(ratio - 0.4) < 1e-3)
      continue;  // too close to the threshold for single precision to follow
    EXPECT_EQ(std::string(ratio < 0.4 ? "Saka zatvorena" : "Saka otvorena"), classifyHand(pclCloud(points, isDense)))
        << "trial " << trial << " ratio " << ratio;
    ++checked;
  }
  EXPECT_GT(checked, 300);
}

// The covariance is summed in a loop of our own; it must give the library's
// matrix bit for bit, whatever the cloud holds.
TEST(HandCovariance, SameBitsAsTheLibrary)
{
  std::mt19937 rng(2468u);
  std::normal_distribution<float> gauss(0.0f, 1.0f);
  std::uniform_int_distribution<int> size(0, 1200);
  const float specials[] = { kNaN, kInf, -kInf, 0.0f, -0.0f, 1e30f, 1e-40f };
  std::uniform_int_distribution<int> special(0, int(std::size(specials)) - 1);
  for (int trial = 0; trial < 600; ++trial)
  {
    // Hands of every size, far from and near the origin, some points not
    // finite (also in clouds marked dense), the centroid off or not finite.
    const bool isDense = trial % 2 == 0;
    const float spread = trial % 5 == 0 ? 1e4f : 0.05f;
    const Eigen::Vector3f centre(gauss(rng), gauss(rng), 1.0f + std::fabs(gauss(rng)) * (trial % 3 == 0 ? 1e3f : 1.0f));
    std::vector<pcl::PointXYZ> points;
    const int n = size(rng);
    for (int i = 0; i < n; ++i)
    {
      pcl::PointXYZ p = pt(centre.x() + spread * gauss(rng), centre.y() + spread * gauss(rng),
                           centre.z() + spread * gauss(rng));
      if (trial % 4 >= 2 && i % 9 == 4)
        p.data[i % 3] = specials[special(rng)];
      points.push_back(p);
    }
    const pcl::PointCloud<pcl::PointXYZ> cloud = pclCloud(points, isDense);
    Eigen::Vector4f centroid(centre.x(), centre.y(), centre.z(), 1.0f);
    if (trial % 7 == 0)
      pcl::compute3DCentroid(cloud, centroid);
    if (trial % 50 == 3)
      centroid.x() = kNaN;

    Eigen::Matrix3f expected, got;
    expected.setConstant(-7.0f);  // untouched when nothing counts
    got.setConstant(-7.0f);
    const unsigned expected_count = pcl::computeCovarianceMatrixNormalized(cloud, centroid, expected);
    const unsigned count = handCovariance(cloud, centroid, got);
    ASSERT_EQ(expected_count, count) << "trial " << trial;
    // Same bits, or both NaN: which NaN an operation returns when both its
    // operands are NaN depends on how the compiler ordered them.
    for (int e = 0; e < 9; ++e)
      ASSERT_TRUE(std::memcmp(expected.data() + e, got.data() + e, sizeof(float)) == 0 ||
                  (std::isnan(expected.data()[e]) && std::isnan(got.data()[e])))
          << "trial " << trial << ", element " << e << "\nlibrary:\n" << expected << "\nours:\n" << got;
  }
}

// The reference classifies a record's own cloud, as sent, and writes nothing else.
TEST(ReferenceClassifyHandCloud, WritesOnlyTheState)
{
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
    pcl::toROSMsg(pclCloud(c.points), hand.handcloud);
    hand.stamp = ros::Time(12, 345);
    hand.seq = 4;
    hand.thumb = 2;
    hand.left = true;
    hand.arm = gpoint(1, 2, 3);
    hand.palm = pointToTransform(gpoint(4, 5, 6));
    hand.palm.rotation.w = 0.5;
    hand.fingers.push_back(gpoint(7, 8, 9));
    hand.handcloud.header.frame_id = "cam";
    hand.state = "grip";
    body_msgs::Hand before = hand;
    reference::classifyHandCloud(hand);
    EXPECT_EQ(c.state, hand.state) << c.points.size() << " points";
    before.state = hand.state;
    EXPECT_TRUE(before == hand) << "a field other than state changed";
  }
}

// ---------------------------------------------------------------- reference hand cloud

const ros::Time kStamp(1234, 567891);  // not a whole microsecond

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

TEST(ReferenceExtractHandCloud, CompactSymmetricClusterEndsAheadOfTheHand)
{
  const geometry_msgs::Point H = gpoint(0.25, -0.1, 1.2);
  const geometry_msgs::Point E = gpoint(0.25, -0.5, 1.2);  // H - (0, 0.4, 0)
  std::vector<std::pair<double, double>> flat, square;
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
  const geometry_msgs::Point H = gpoint(0.1, 0.2, 1.0);
  std::vector<double> ys;
  std::vector<pcl::PointXYZ> points;
  for (int k = 49; k >= -30; --k)  // stored in decreasing y
  {
    ys.push_back(0.005 + 0.01 * k);
    points.push_back(near(H, 0, ys.back(), 0));
  }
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
    body_msgs::Hand hand = trackedHand(H, gpoint(H.x - c.ex, H.y - c.ey, H.z));
    reference::extractHandCloud(hand, fullCloud(points));
    EXPECT_NEAR(H.x + c.px, hand.palm.translation.x, 1e-6);
    EXPECT_NEAR(H.y + c.py, hand.palm.translation.y, 1e-6);
    EXPECT_NEAR(H.z, hand.palm.translation.z, 1e-6);
    std::vector<pcl::PointXYZ> expected;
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
  const LostHandCase cases[] = {
    { "nothing near the hand", gpoint(0.5, 0.5, 2.0), gpoint(0.5, 0.1, 2.0),
      { pt(0.01f, 0.02f, 0), pt(-0.01f, 0.02f, 0), pt(0.5f, 0.7f, 2.0f) }, gpoint(0, 0.04, 0), { 0, 1 } },
    { "lost in the second search", gpoint(0.5, 0, 1.0), gpoint(0.5, -4, 1.0),
      { pt(0.5f, 0, 1.0f), pt(0, 0.2f, 0), pt(0, 0.41f, 0) }, gpoint(0, 0.4, 0), { 2 } },
    { "NaN hand position", gpoint(kNaN, 0.5, 1.0), gpoint(0, 0.1, 1.0), { pt(0, 0.01f, 0), pt(0.5f, 0.5f, 1.0f) },
      gpoint(kNaN, 0.02, 0), {} },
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
    if (std::isnan(c.palm.x))
      EXPECT_TRUE(std::isnan(hand.palm.translation.x));
    else
      EXPECT_NEAR(c.palm.x, hand.palm.translation.x, 1e-6);
    EXPECT_NEAR(c.palm.y, hand.palm.translation.y, 1e-6);
    EXPECT_NEAR(c.palm.z, hand.palm.translation.z, 1e-6);
    EXPECT_EQ(-1, hand.thumb);
  }
}

TEST(ReferenceExtractHandCloud, EmptyCloudStillCompletesTheRecord)
{
  const geometry_msgs::Point H = gpoint(0.3, -0.2, 1.4), E = gpoint(0.2, -0.5, 1.3);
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
  const geometry_msgs::Point H = gpoint(0.25, -0.1, 1.2), E = gpoint(0.123456789012345, -0.5, 1.2);
  body_msgs::Hand hand = trackedHand(H, E);
  hand.seq = 5;
  hand.left = true;
  hand.thumb = 3;
  hand.palm.rotation.x = 0.1;
  hand.palm.rotation.w = 0.9;
  hand.fingers.push_back(gpoint(1, 2, 3));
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
  const geometry_msgs::Point H = gpoint(-0.2, 0.1, 1.1), E = gpoint(-0.25, -0.3, 1.15);
  std::vector<pcl::PointXYZ> points;
  std::mt19937 rng(99u);
  std::uniform_real_distribution<double> off(-0.06, 0.06);
  for (int i = 0; i < 64; ++i)
    points.push_back(i % 9 == 0 ? pt(kNaN, kNaN, kNaN) : near(H, off(rng), off(rng), off(rng) / 3));
  for (int i = 0; i < 16; ++i)
    points.push_back(near(H, 0.3 + off(rng), off(rng), off(rng)));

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

  body_msgs::Hand reference = trackedHand(H, E);
  reference::extractHandCloud(reference, fullCloud(points, xyz));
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
  geometry_msgs::Point leftHand = gpoint(-0.3, 0.1, 1.5), leftElbow = gpoint(-0.35, -0.3, 1.5);
  geometry_msgs::Point rightHand = gpoint(0.3, 0.1, 1.5), rightElbow = gpoint(0.35, -0.3, 1.5);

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
  EXPECT_EQ(0, hand.seq);
  EXPECT_EQ(-1, hand.thumb);
  EXPECT_TRUE(hand.fingers.empty());
  EXPECT_EQ(E, hand.arm);
  EXPECT_EQ(0.0, hand.palm.rotation.x);
  EXPECT_EQ(0.0, hand.palm.rotation.y);
  EXPECT_EQ(0.0, hand.palm.rotation.z);
  EXPECT_EQ(0.0, hand.palm.rotation.w);
  EXPECT_NEAR(H.x + 0.05 * (H.x - E.x), hand.palm.translation.x, 1e-6);
  EXPECT_NEAR(H.y + 0.05 * (H.y - E.y), hand.palm.translation.y, 1e-6);
  EXPECT_NEAR(H.z, hand.palm.translation.z, 1e-6);
  EXPECT_EQ(kStamp, hand.stamp);
  EXPECT_EQ(cloudHeader(), hand.handcloud.header);
  EXPECT_EQ("Saka otvorena", hand.state);
  ASSERT_EQ(25u, hand.handcloud.width);
  EXPECT_NEAR(H.x, test::pointAt(hand.handcloud, 12).x, 1e-6) << "the cluster of the other hand";
}

struct ConfidenceCase
{
  float left, right;
  std::vector<bool> lefts;  // the appended records' `left`, in order
};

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
    ASSERT_EQ(c.lefts.size(), hands.size());
    for (size_t i = 0; i < c.lefts.size(); ++i)
      expectRecord(hands[i], c.lefts[i], scene);
  }
}

TEST(ReferenceExtractHands, AppendsWithoutClearing)
{
  const Scene scene;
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

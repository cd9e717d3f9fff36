// Open or closed: the classification of a hand's points by the ratio of its
// two largest variances, and the covariance summed by a loop of our own that
// must equal the library's bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <Eigen/Eigenvalues>
#include <Eigen/Geometry>
#include <pcl/common/centroid.h>

#include "tavrel_kinect/hand_classifier.h"

#include "cloud_builders.h"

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
    EXPECT_EQ(std::string(cs.state), classifyHand(test::pclCloud(cs.points, cs.dense))) << cs.name;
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
    ASSERT_EQ(std::string("Saka otvorena"),
              classifyHand(test::pclCloud(std::vector<pcl::PointXYZ>(n, p), trial % 2 == 0)))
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
    EXPECT_EQ(std::string(ratio < 0.4 ? "Saka zatvorena" : "Saka otvorena"),
              classifyHand(test::pclCloud(points, isDense)))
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
    const pcl::PointCloud<pcl::PointXYZ> cloud = test::pclCloud(points, isDense);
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

}  // namespace
}  // namespace tavrel_kinect

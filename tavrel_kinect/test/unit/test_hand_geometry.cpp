// The geometry hand extraction is built on: when a joint counts as tracked,
// how positions move between message and point types, and where each search
// after the first is centred.
#include <gtest/gtest.h>

#include <limits>

#include <Eigen/Core>

#include "tavrel_kinect/hand_geometry.h"

#include "cloud_builders.h"
#include "skeleton_builders.h"

namespace tavrel_kinect
{
namespace
{

using test::kNaN;
const float kInf = std::numeric_limits<float>::infinity();

geometry_msgs::Vector3 gvec(double x, double y, double z)
{
  geometry_msgs::Vector3 v;
  v.x = x;
  v.y = y;
  v.z = z;
  return v;
}

// One row of the threshold table: a confidence and whether a joint carrying it must count as
// tracked.
struct JointCase
{
  float confidence;
  bool tracked;
};

TEST(IsJointTracked, ConfidenceThreshold)
{
  // The threshold is inclusive: 0.5 passes, and nextafter gives the largest float below it, which
  // must fail. Expecting NaN to pass fixes the form of the comparison: rejecting confidence < 0.5
  // lets NaN through, while requiring confidence >= 0.5 would not.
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
  // 1e300 overflows a float and -0.123456789012345 has more digits than one holds, so a detour
  // through single precision would fail the exact comparisons below.
  const geometry_msgs::Point points[] = { test::point(1, 2, 3), test::point(-0.123456789012345, 1e300, 0),
                                          test::point(0.1, -0.2, 5.5) };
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
  const geometry_msgs::Transform t = pointToTransform(test::point(kNaN, 0, 1));
  // NaN compares unequal even to itself, so EXPECT_EQ cannot be used here.
  EXPECT_TRUE(std::isnan(t.translation.x));
}

TEST(CopyXYZ, ConvertsEachCoordinateAndChangesNothingElse)
{
  pcl::PointXYZ p(7.0f, 8.0f, 9.0f);
  // The fourth float is padding that shares storage with x, y and z. The constructor sets it to 1,
  // so 42 shows whether the copy rewrites it.
  p.data[3] = 42.0f;
  copyXYZ(gvec(0.1, -2.5, 1e-3), p);
  EXPECT_EQ(0.1f, p.x);  // rounded to nearest
  EXPECT_EQ(-2.5f, p.y);
  EXPECT_EQ(1e-3f, p.z);
  EXPECT_EQ(42.0f, p.data[3]);

  const pcl::PointXYZ q(0.1f, -0.2f, 1.7f);
  // Starts at 5 in each coordinate, so one that the copy skips is noticed.
  geometry_msgs::Vector3 v = gvec(5, 5, 5);
  copyXYZ(q, v);
  // Widening is exact: the result is the double value of 0.1f, which differs from the double 0.1.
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

// Inputs of one search centre and the point expected, compared exactly as floats.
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
  // The offset is 0.05 of hand minus elbow. In "forearm" that difference is (0, 0.4, 0.2), which
  // adds (0, 0.02, 0.01) to the centroid. In "difference in double" it is 10, giving 0.5; floats
  // near 1e10 are 1024 apart, so subtracting after rounding would give 0.
  const CentreCase cases[] = {
    { "example", Eigen::Vector4f(1, 1, 1, 7), test::point(0, 0, 0), gvec(0, 0, 2), 1.0f, 1.0f, 1.1f },
    // The offset points from the elbow to the hand.
    { "direction", Eigen::Vector4f(0, 0, 0, 0), test::point(0, 1, 0), gvec(0, 0, 0), 0.0f, -0.05f, 0.0f },
    { "forearm", Eigen::Vector4f(0.25f, 0.5f, 1.5f, 0), test::point(0.1, -0.3, 1.4), gvec(0.1, 0.1, 1.6), 0.25f, 0.52f,
      1.51f },
    // The difference is taken in double: both ends round to the same float.
    { "difference in double", Eigen::Vector4f(0, 0, 0, 0), test::point(1e10, 0, 0), gvec(1e10 + 10, 0, 0), 0.5f, 0.0f,
      0.0f },
    { "elbow on the hand: no offset", Eigen::Vector4f(3, 4, 5, 6), test::point(9, 9, 9), gvec(9, 9, 9), 3.0f, 4.0f,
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
  // Only the elbow's x is NaN. In y the forearm is 1 long, so 1 + 0.05 gives 1.05; in z it is 0
  // and the centroid stays.
  const pcl::PointXYZ p = recentredSearchCentre(Eigen::Vector4f(1, 1, 1, 0), test::point(kNaN, 0, 0), gvec(0, 1, 0));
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
  // The expected value is the double narrowed once, so the comparison can be exact.
  EXPECT_EQ(float(-0.123456789012345), p.y);
  EXPECT_EQ(1e-3f, p.z);
}

}  // namespace
}  // namespace tavrel_kinect

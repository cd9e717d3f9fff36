// What gesture recognition reads: the touch predicates and the joint table
// filled from the skeleton.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "tavrel_kinect/gestures.h"
#include "tavrel_kinect/joint_table.h"

#include "skeleton_builders.h"

namespace tavrel_kinect
{
namespace
{

// ---------------------------------------------------------------------------
// Touch predicates

pcl::PointXYZ pt(float x, float y, float z)
{
  return pcl::PointXYZ(x, y, z);
}

// One row of the threshold table: two points and the answer expected from each predicate. The
// three answers stand apart because the limits and the use of z differ, so one pair can touch by
// one rule and not by another.
struct PredicateCase
{
  const char* name;
  pcl::PointXYZ a, b;
  bool joint;   // touchesJoint, below 0.06 in x-y
  bool head;    // touchesHead, below 0.09 in x-y
  bool hands;   // handsTouch, below 0.09 in space
};

// The limits are doubles and the points are floats, so the rows sit on the floats next to each
// limit. 0.06f widens to a value under 0.06 and must touch; a comparison made in float against
// 0.06f would find the two equal and fail that row. 0.09f widens to a value over 0.09 and must not
// touch, which is why its neighbour is taken downwards.
TEST(Predicates, Thresholds)
{
  // A comparison with NaN is false, so a NaN coordinate that enters the distance means no touch.
  // Two equal infinities come to the same, since their difference is NaN: "infinite x on both"
  // touches nothing, while "infinite z on both" still passes the planar tests, which leave z out.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float f006 = 0.06f;  // 0.0599999987, just below 0.06
  const float f006up = std::nextafter(f006, 1.0f);  // 0.0600000024
  const float f009 = 0.09f;  // 0.0900000036, just above 0.09
  const float f009down = std::nextafter(f009, 0.0f);  // 0.0899999961
  // The diagonal rows show that the coordinates are combined, not tested one by one. Offsets of
  // 0.05 in x and y give sqrt(0.005) = 0.0707, too far for a joint but near enough for the head.
  // With 0.05 in z as well the length is sqrt(0.0075) = 0.0866 and the hands touch; with 0.06 in z
  // it is sqrt(0.0086) = 0.0927 and they do not.
  const PredicateCase cases[] = {
    { "same point", pt(0.3f, -0.2f, 1.5f), pt(0.3f, -0.2f, 1.5f), true, true, true },
    { "apart in z only, far", pt(0.3f, -0.2f, 1.0f), pt(0.3f, -0.2f, 11.0f), true, true, false },
    { "apart in z only, near", pt(0.3f, -0.2f, 1.0f), pt(0.3f, -0.2f, 1.05f), true, true, true },
    { "x: the float just below 0.06", pt(0, 0, 0), pt(f006, 0, 0), true, true, true },
    { "x: the float just above 0.06", pt(0, 0, 0), pt(f006up, 0, 0), false, true, true },
    { "y: the float just above 0.06", pt(0, 0, 2), pt(0, f006up, 2), false, true, true },
    { "y: the float just below 0.09", pt(0, 0, 0), pt(0, f009down, 0), false, true, true },
    { "y: the float just above 0.09", pt(0, 0, 0), pt(0, f009, 0), false, false, false },
    { "z: the float just below 0.09", pt(0, 0, 0), pt(0, 0, f009down), true, true, true },
    { "z: the float just above 0.09", pt(0, 0, 0), pt(0, 0, f009), true, true, false },
    { "planar 0.0707", pt(1, 1, 2), pt(1.05f, 1.05f, 2), false, true, true },
    { "spatial 0.0866", pt(1, 1, 2), pt(1.05f, 1.05f, 2.05f), false, true, true },
    { "spatial 0.0927", pt(1, 1, 2), pt(1.05f, 1.05f, 2.06f), false, true, false },
    { "planar 0.05, spatial 0.5", pt(-0.5f, 0.25f, 1), pt(-0.47f, 0.29f, 1.5f), true, true, false },
    { "NaN x", pt(nan, 0, 0), pt(0, 0, 0), false, false, false },
    { "NaN y", pt(0, 0, 0), pt(0, nan, 0), false, false, false },
    { "NaN z: unused by the planar tests", pt(0, 0, nan), pt(0.01f, 0, 0), true, true, false },
    { "infinite x", pt(inf, 0, 0), pt(0, 0, 0), false, false, false },
    { "infinite x on both", pt(inf, 0, 0), pt(inf, 0, 0), false, false, false },
    { "infinite z on both", pt(0, 0, inf), pt(0, 0, inf), true, true, false },
  };
  for (const PredicateCase& c : cases)
  {
    // The checks below do not stop the loop, so the row's name is what tells several failures
    // apart.
    SCOPED_TRACE(c.name);
    // The predicates are symmetric: both orders must agree.
    EXPECT_EQ(c.joint, touchesJoint(c.a, c.b));
    EXPECT_EQ(c.joint, touchesJoint(c.b, c.a));
    EXPECT_EQ(c.head, touchesHead(c.a, c.b));
    EXPECT_EQ(c.head, touchesHead(c.b, c.a));
    EXPECT_EQ(c.hands, handsTouch(c.a, c.b));
    EXPECT_EQ(c.hands, handsTouch(c.b, c.a));
  }
}

// The limit itself is outside: the comparison must be "less than", and turning it into "less than
// or equal" fails here.
TEST(Predicates, SpatialDistanceOfExactlyPointZeroNineDoesNotTouch)
{
  // Three floats whose spatial length, summed and rooted in double as the
  // formula reads, is exactly the double 0.09. (In the plane no two floats
  // come out exactly at 0.06 or 0.09, so there the boundary is shown by the
  // neighbouring floats above.)
  const pcl::PointXYZ a(0x1.47ae96p-4f, 0x1.1c6e9ap-10f, 0x1.51a3e2p-5f);
  const pcl::PointXYZ origin(0, 0, 0);
  // Widening one factor makes each product a double. The square of a float fits a double exactly,
  // so rounding enters only in the sums and the root.
  const double d = std::sqrt(double(a.x) * a.x + double(a.y) * a.y + double(a.z) * a.z);
  // This is the premise of the test. If the length did not come out at exactly 0.09, the checks
  // below would say nothing about the boundary, so the test stops here.
  ASSERT_EQ(0.09, d);
  EXPECT_FALSE(handsTouch(a, origin));
  EXPECT_FALSE(handsTouch(origin, a));
  // One float step towards zero in x alone shortens the length to just under 0.09, so touching
  // must begin right inside the limit.
  const pcl::PointXYZ inside(std::nextafter(a.x, 0.0f), a.y, a.z);
  EXPECT_TRUE(handsTouch(inside, origin));
}

// ---------------------------------------------------------------------------
// Joint table

/** Every joint of the table that holds a skeleton joint (all but Joint::kNeck). */
const Joint kTableJoints[] = {
  Joint::kHead,      Joint::kLeftHand,  Joint::kRightHand, Joint::kRightShoulder, Joint::kLeftShoulder,
  Joint::kRightElbow, Joint::kLeftElbow, Joint::kTorso,    Joint::kLeftHip,       Joint::kRightHip,
  Joint::kLeftKnee,  Joint::kRightKnee, Joint::kLeftFoot,  Joint::kRightFoot,
};

/** A skeleton whose joints all lie at distinct positions; @p shift moves them all. */
body_msgs::Skeleton distinctSkeleton(double shift, float confidence)
{
  body_msgs::Skeleton s;
  int k = 0;
  // The walk covers every field of the message, so the neck gets a position and the given
  // confidence too. Field 2 with no shift, for example, lies at x = 0.213, y = -0.407, z = 1.1.
  // Neighbouring fields differ by 0.1 in x, so a joint read from the wrong field shows up.
  for (const body_msgs::SkeletonJointField& field : body_msgs::kSkeletonJointFields)
  {
    (s.*field.member).position.x = 0.1 * k + 0.013 + shift;
    (s.*field.member).position.y = -0.2 * k - 0.007 + shift;
    (s.*field.member).position.z = 1.0 + 0.05 * k + shift;
    (s.*field.member).confidence = confidence;
    ++k;
  }
  return s;
}

/** The position the skeleton gives @p joint of the table, rounded to float. */
pcl::PointXYZ narrowed(body_msgs::Skeleton s, Joint joint)
{
  // The skeleton is taken by value, so this reference points into the function's own copy and is
  // good until the return.
  const geometry_msgs::Point& p = test::jointOf(s, joint).position;
  return pcl::PointXYZ(float(p.x), float(p.y), float(p.z));
}

// The comparison is exact, without a tolerance, so the expected point must already be rounded to
// float. All three coordinates are checked even when the first one differs.
void expectPoint(const pcl::PointXYZ& expected, const pcl::PointXYZ& actual)
{
  EXPECT_EQ(expected.x, actual.x);
  EXPECT_EQ(expected.y, actual.y);
  EXPECT_EQ(expected.z, actual.z);
}

std::string nameOf(Joint joint)
{
  return "joint " + std::to_string(static_cast<int>(joint));
}

// The table's numbering and the order of the message's field list must stay the same. Reordering
// either one alone fails here.
TEST(JointTable, EachJointIsNumberedAsItsFieldInTheMessage)
{
  const struct
  {
    Joint joint;
    body_msgs::SkeletonJoint body_msgs::Skeleton::*member;
  } cases[] = {
    { Joint::kHead, &body_msgs::Skeleton::head },
    { Joint::kNeck, &body_msgs::Skeleton::neck },
    { Joint::kRightHand, &body_msgs::Skeleton::right_hand },
    { Joint::kLeftHand, &body_msgs::Skeleton::left_hand },
    { Joint::kRightShoulder, &body_msgs::Skeleton::right_shoulder },
    { Joint::kLeftShoulder, &body_msgs::Skeleton::left_shoulder },
    { Joint::kRightElbow, &body_msgs::Skeleton::right_elbow },
    { Joint::kLeftElbow, &body_msgs::Skeleton::left_elbow },
    { Joint::kTorso, &body_msgs::Skeleton::torso },
    { Joint::kLeftHip, &body_msgs::Skeleton::left_hip },
    { Joint::kRightHip, &body_msgs::Skeleton::right_hip },
    { Joint::kLeftKnee, &body_msgs::Skeleton::left_knee },
    { Joint::kRightKnee, &body_msgs::Skeleton::right_knee },
    { Joint::kLeftFoot, &body_msgs::Skeleton::left_foot },
    { Joint::kRightFoot, &body_msgs::Skeleton::right_foot },
  };
  // Without this count, a joint added to the enumeration but not to the rows above would go
  // unchecked.
  ASSERT_EQ(size_t(kJointCount), sizeof(cases) / sizeof(cases[0]));
  for (const auto& c : cases)
  {
    SCOPED_TRACE(nameOf(c.joint));
    // Pointers to members are compared, so this checks which field is meant, whatever values a
    // skeleton holds.
    EXPECT_TRUE(body_msgs::kSkeletonJointFields.at(size_t(c.joint)).member == c.member);
  }
}

TEST(Poses, OnlyTheNeckAndTheHandsAreNoPoseOfTheirOwn)
{
  // All codes are walked, so a joint added later is expected to be a pose unless it is excluded
  // below.
  for (int code = 0; code < kJointCount; ++code)
  {
    const Joint joint = static_cast<Joint>(code);
    SCOPED_TRACE(nameOf(joint));
    const bool expected = joint != Joint::kNeck && joint != Joint::kRightHand && joint != Joint::kLeftHand;
    EXPECT_EQ(isPoseJoint(joint), expected);
  }
}

TEST(JointTable, EachJointFromItsOwnSkeletonJointAndTheNeckNever)
{
  JointTable table;
  // Before the first update every joint is untracked, at the origin.
  for (int i = 0; i < kJointCount; ++i)
  {
    SCOPED_TRACE(i);
    EXPECT_FALSE(table.tracked(Joint(i)));
    expectPoint(pcl::PointXYZ(0, 0, 0), table.position(Joint(i)));
  }
  const body_msgs::Skeleton skel = distinctSkeleton(0.0, 1.0f);
  table.update(skel);
  for (Joint joint : kTableJoints)
  {
    SCOPED_TRACE(nameOf(joint));
    EXPECT_TRUE(table.tracked(joint));
    expectPoint(narrowed(skel, joint), table.position(joint));
  }
  // The neck had confidence 1 in this skeleton, like the other joints, and must still stay
  // untracked at the origin.
  EXPECT_FALSE(table.tracked(Joint::kNeck));
  expectPoint(pcl::PointXYZ(0, 0, 0), table.position(Joint::kNeck));
}

// The two skeletons differ in the neck alone, once with confidence 1 and once with 0. The tables
// must agree at every index, the neck's own included.
TEST(JointTable, NeckChangesNothing)
{
  body_msgs::Skeleton withNeck = distinctSkeleton(0.0, 1.0f);
  body_msgs::Skeleton otherNeck = withNeck;
  otherNeck.neck.confidence = 0.0f;
  otherNeck.neck.position.x = -9.0;

  JointTable a, b;
  a.update(withNeck);
  b.update(otherNeck);
  for (int i = 0; i < kJointCount; ++i)
  {
    SCOPED_TRACE(i);
    EXPECT_EQ(a.tracked(Joint(i)), b.tracked(Joint(i)));
    expectPoint(a.position(Joint(i)), b.position(Joint(i)));
  }
}

TEST(JointTable, LeftHandTrackedWhileNeckIsNot)
{
  // All confidences start at zero, so the left hand is the one joint that can become tracked, and
  // the loop below checks the rest, the neck among them.
  body_msgs::Skeleton skel = distinctSkeleton(0.0, 0.0f);
  skel.left_hand.confidence = 0.7f;
  skel.neck.confidence = 0.0f;
  JointTable table;
  table.update(skel);
  EXPECT_TRUE(table.tracked(Joint::kLeftHand));
  expectPoint(narrowed(skel, Joint::kLeftHand), table.position(Joint::kLeftHand));
  for (int i = 0; i < kJointCount; ++i)
  {
    if (Joint(i) != Joint::kLeftHand)
    {
      EXPECT_FALSE(table.tracked(Joint(i))) << "index " << i;
    }
  }
}

TEST(JointTable, ConfidenceBelowHalfUntracksAndKeepsTheOldPoint)
{
  struct ConfidenceCase
  {
    float confidence;
    bool tracked;
  };
  // NaN counts as tracked, so the rule is "untracked when below 0.5". Written as "tracked when at
  // least 0.5" it would agree on every other row and fail that one. There is no upper bound
  // either, as 7.0 shows.
  const ConfidenceCase cases[] = {
    { 0.5f, true },
    { 1.0f, true },
    { 7.0f, true },
    { std::numeric_limits<float>::quiet_NaN(), true },
    { std::nextafter(0.5f, 0.0f), false },
    { 0.49f, false },
    { 0.0f, false },
    { -1.0f, false },
  };
  const body_msgs::Skeleton first = distinctSkeleton(0.0, 1.0f);
  for (const ConfidenceCase& c : cases)
  {
    SCOPED_TRACE("confidence " + std::to_string(c.confidence));
    // A new table for each case makes the first skeleton the old point every time; a shared one
    // would carry over the positions of the case before.
    JointTable table;
    table.update(first);
    // Every joint at a new position with the confidence under test.
    const body_msgs::Skeleton second = distinctSkeleton(0.25, c.confidence);
    table.update(second);
    for (Joint joint : kTableJoints)
    {
      SCOPED_TRACE(nameOf(joint));
      EXPECT_EQ(c.tracked, table.tracked(joint));
      expectPoint(narrowed(c.tracked ? second : first, joint), table.position(joint));
    }
    EXPECT_FALSE(table.tracked(Joint::kNeck));
  }
}

TEST(JointTable, JointsAreIndependent)
{
  const body_msgs::Skeleton first = distinctSkeleton(0.0, 1.0f);
  JointTable table;
  table.update(first);
  // Every other joint untracked in the second update, the neck tracked.
  body_msgs::Skeleton second = distinctSkeleton(-0.3, 1.0f);
  bool tracked[kJointCount] = {};
  int k = 0;
  for (Joint joint : kTableJoints)
  {
    // The choice alternates along kTableJoints, while the array is indexed by joint number. The
    // head comes first and is untracked with 0.1, the left hand second and tracked with 0.8, and
    // so on, seven joints each way.
    tracked[int(joint)] = (k++ % 2) == 1;
    test::jointOf(second, joint).confidence = tracked[int(joint)] ? 0.8f : 0.1f;
  }
  table.update(second);
  for (Joint joint : kTableJoints)
  {
    SCOPED_TRACE(nameOf(joint));
    EXPECT_EQ(tracked[int(joint)], table.tracked(joint));
    expectPoint(narrowed(tracked[int(joint)] ? second : first, joint), table.position(joint));
  }
}

/** True when @p f is a float nearest to @p d. */
bool nearestFloat(float f, double d)
{
  // The float is nearest when neither neighbour has a smaller error. Equality is allowed, so
  // either float passes when the double lies halfway between them.
  const double err = std::fabs(double(f) - d);
  return err <= std::fabs(double(std::nextafter(f, std::numeric_limits<float>::infinity())) - d) &&
         err <= std::fabs(double(std::nextafter(f, -std::numeric_limits<float>::infinity())) - d);
}

TEST(JointTable, PositionsAreRoundedToTheNearestFloat)
{
  body_msgs::Skeleton skel = distinctSkeleton(0.0, 1.0f);
  // 1.1 has no exact float, so cutting it off instead of rounding would give the float below and
  // fail the first check. -0.25 and 2.0 are exact in binary and must come through unchanged.
  skel.torso.position.x = 1.1;
  skel.torso.position.y = -0.25;
  skel.torso.position.z = 2.0;
  JointTable table;
  table.update(skel);
  const pcl::PointXYZ& torso = table.position(Joint::kTorso);
  // 1.1 lies nearer to the float above it than to the one below.
  EXPECT_GT(double(torso.x), 1.1);
  EXPECT_TRUE(nearestFloat(torso.x, 1.1));
  EXPECT_EQ(-0.25f, torso.y);
  EXPECT_EQ(2.0f, torso.z);

  // The fixed seed repeats the same sequence in every run, so a trial number in a failure message
  // can be found again.
  std::mt19937 rng(20240611u);
  std::uniform_real_distribution<double> coord(-4.0, 4.0);
  for (int trial = 0; trial < 200; ++trial)
  {
    // Only the positions are overwritten. The confidences stay at 1, so every update is taken;
    // below 0.5 the table would keep its old points and the comparison would fail.
    for (Joint joint : kTableJoints)
    {
      geometry_msgs::Point& q = test::jointOf(skel, joint).position;
      q.x = coord(rng);
      q.y = coord(rng);
      q.z = coord(rng);
    }
    table.update(skel);
    for (Joint joint : kTableJoints)
    {
      const geometry_msgs::Point& q = test::jointOf(skel, joint).position;
      const pcl::PointXYZ& p = table.position(joint);
      ASSERT_TRUE(nearestFloat(p.x, q.x) && nearestFloat(p.y, q.y) && nearestFloat(p.z, q.z))
          << "trial " << trial << ", " << nameOf(joint);
    }
  }
}

}  // namespace
}  // namespace tavrel_kinect

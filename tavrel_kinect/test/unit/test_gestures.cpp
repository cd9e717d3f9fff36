// Gesture interpretation below the recognition pass: the process-wide flags
// and their start values, the arm records and their event table, the three
// touch predicates and the joint table fill.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "tavrel_kinect/gesture.h"
#include "tavrel_kinect/hand_detector.h"
#include "test_support.h"

namespace tavrel_kinect
{
namespace
{

using test::ConsoleCapture;
using test::NullOutputs;

typedef std::array<uint32_t, 11> RecordFields;

RecordFields fieldsOf(const stateMachine& s)
{
  return { s.state1, s.state2, s.state3, s.state4, s.state5, s.state6,
           s.state7, s.state8, s.state9, s.state10, s.full };
}

stateMachine recordWith(uint32_t state1, uint32_t others)
{
  stateMachine s;
  s.state1 = state1;
  s.state2 = s.state3 = s.state4 = s.state5 = s.state6 = others;
  s.state7 = s.state8 = s.state9 = s.state10 = s.full = others;
  return s;
}

const RecordFields kCleaned = { 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 0 };

/** Every process-wide flag and counter, for before/after comparisons. */
struct Flags
{
  int32_t recog, calib, dist, lhand, recogCounter, stateBefore, turtlePubs, dists;

  static Flags now()
  {
    return { RECOG_FLAG, CALIB_FLAG, DIST_FLAG, LHAND_FLAG, tRecogCounter, STATE_BEFORE, turtlePubCounter, distCounter };
  }
  bool operator==(const Flags& o) const
  {
    return recog == o.recog && calib == o.calib && dist == o.dist && lhand == o.lhand &&
           recogCounter == o.recogCounter && stateBefore == o.stateBefore && turtlePubs == o.turtlePubs &&
           dists == o.dists;
  }
};

std::ostream& operator<<(std::ostream& os, const Flags& f)
{
  return os << "{RECOG " << f.recog << ", CALIB " << f.calib << ", DIST " << f.dist << ", LHAND " << f.lhand
            << ", tRecogCounter " << f.recogCounter << ", STATE_BEFORE " << f.stateBefore << ", turtlePubCounter "
            << f.turtlePubs << ", distCounter " << f.dists << "}";
}

class GestureTest : public ::testing::Test
{
protected:
  void SetUp() override { resetProcessState(); }
  ConsoleCapture console_;
};

// ---------------------------------------------------------------------------
// Process-wide state

TEST_F(GestureTest, ResetRestoresEveryStartValue)
{
  RECOG_FLAG = 0;
  CALIB_FLAG = 1;
  DIST_FLAG = 1;
  LHAND_FLAG = 1;
  tRecogCounter = 7;
  STATE_BEFORE = 12;
  turtlePubCounter = 55;
  distCounter = 13;
  rightState = recordWith(100, 5);
  leftState = recordWith(99, 3);

  resetProcessState();

  const Flags start = { 1, 0, 0, 0, 0, -1, 0, 0 };
  EXPECT_EQ(start, Flags::now());
  // Nothing cleans the records at start: every field is 0, so state1 is neither idle nor armed.
  const RecordFields zero = {};
  EXPECT_EQ(zero, fieldsOf(rightState));
  EXPECT_EQ(zero, fieldsOf(leftState));
  EXPECT_EQ("", console_.take());
}

TEST_F(GestureTest, CleanStateIdlesEveryFieldAndTouchesNothingElse)
{
  stateMachine s = recordWith(100, 0xdeadbeef);
  s.full = 42;
  LHAND_FLAG = 1;
  const Flags before = Flags::now();
  cleanState(s);
  EXPECT_EQ(kCleaned, fieldsOf(s));
  EXPECT_EQ(before, Flags::now());
  EXPECT_EQ("", console_.take());
}

// ---------------------------------------------------------------------------
// Event table

enum RecordAfter
{
  UNCHANGED,
  ARMED,  // state1 100, the other fields as they were
  CLEANED
};

struct EventCase
{
  const char* name;
  uint32_t state1;
  unsigned event;
  Flags before;  // only recog, calib, dist and lhand are set from here
  Flags after;
  RecordAfter record;
  const char* printed;
};

// Flags with the other counters at their start values.
Flags modes(int32_t recog, int32_t calib, int32_t dist, int32_t lhand)
{
  return { recog, calib, dist, lhand, 0, -1, 0, 0 };
}

std::vector<EventCase> eventCases()
{
  const Flags recog = modes(1, 0, 0, 0);
  const Flags recogLeft = modes(1, 0, 0, 1);
  std::vector<EventCase> cases = {
    { "start value armed silently", 0, 100, recog, recog, ARMED, "" },
    { "idle armed with notice", 99, 100, recog, recog, ARMED, "HANDSTOGETHER \n " },
    { "armed stays armed silently", 100, 100, recog, recog, UNCHANGED, "" },
    { "head cleans from start value", 0, 0, recog, recog, CLEANED, "Clean state machine \n" },
    { "head cleans an idle record again", 99, 0, recog, recog, CLEANED, "Clean state machine \n" },
    { "head disarms", 100, 0, recogLeft, recogLeft, CLEANED, "Clean state machine \n" },
    { "left shoulder: calibration", 100, 5, recog, modes(0, 1, 0, 0), CLEANED, "Usli u calib flag\n" },
    { "left elbow: left hand on", 100, 7, recog, recogLeft, CLEANED, "LHAND 1" },
    { "left elbow: left hand off", 100, 7, recogLeft, recog, CLEANED, "LHAND 0" },
    { "left hip: distance", 100, 9, recog, modes(0, 0, 1, 0), CLEANED, "" },
    // An earlier event of the same frame may already have set calibration mode.
    { "left hip after calibration", 100, 9, modes(0, 1, 0, 1), modes(0, 0, 1, 1), CLEANED, "" },
  };
  for (uint32_t state1 : { 0u, 99u })
    for (unsigned event : { 5u, 7u, 9u })
      cases.push_back({ "mode event on a record that is not armed", state1, event, recog, recog, UNCHANGED, "" });
  for (unsigned event : { 1u, 2u, 3u, 4u, 6u, 8u, 10u, 11u, 12u, 13u, 14u, 15u, 98u, 99u, 101u, 0xffffffffu })
    cases.push_back({ "event without an effect", 100, event, recogLeft, recogLeft, UNCHANGED, "" });
  return cases;
}

TEST_F(GestureTest, EventTable)
{
  for (const EventCase& c : eventCases())
  {
    SCOPED_TRACE(std::string(c.name) + ", state1 " + std::to_string(c.state1) + ", event " +
                 std::to_string(c.event));
    resetProcessState();
    RECOG_FLAG = c.before.recog;
    CALIB_FLAG = c.before.calib;
    DIST_FLAG = c.before.dist;
    LHAND_FLAG = c.before.lhand;
    const stateMachine before = recordWith(c.state1, 7);
    rightState = before;
    leftState = recordWith(100, 5);

    eventState(rightState, c.event);

    EXPECT_EQ(c.printed, console_.take());
    EXPECT_EQ(c.after, Flags::now());
    RecordFields expected = fieldsOf(before);
    if (c.record == ARMED)
      expected[0] = 100;
    else if (c.record == CLEANED)
      expected = kCleaned;
    EXPECT_EQ(expected, fieldsOf(rightState));
    // The other arm's record is never touched.
    EXPECT_EQ(fieldsOf(recordWith(100, 5)), fieldsOf(leftState));
  }
}

TEST_F(GestureTest, OnlyTheFirstArmingAfterStartIsSilent)
{
  struct Step
  {
    unsigned event;
    uint32_t state1;
    const char* printed;
  };
  const Step steps[] = {
    { 100, 100, "" },  // from the start value 0
    { 5, 99, "Usli u calib flag\n" },
    { 5, 99, "" },  // one arming, one mode event
    { 100, 100, "HANDSTOGETHER \n " },
    { 100, 100, "" },
    { 0, 99, "Clean state machine \n" },
    { 0, 99, "Clean state machine \n" },
    { 7, 99, "" },
    { 100, 100, "HANDSTOGETHER \n " },
    { 7, 99, "LHAND 1" },
    { 100, 100, "HANDSTOGETHER \n " },
    { 9, 99, "" },
  };
  for (size_t i = 0; i < sizeof(steps) / sizeof(steps[0]); ++i)
  {
    SCOPED_TRACE("step " + std::to_string(i) + ", event " + std::to_string(steps[i].event));
    eventState(rightState, steps[i].event);
    EXPECT_EQ(steps[i].state1, rightState.state1);
    EXPECT_EQ(steps[i].printed, console_.take());
  }
  // Calibration, then the left hand switched on, then distance mode.
  EXPECT_EQ(modes(0, 0, 1, 1), Flags::now());
}

// ---------------------------------------------------------------------------
// Touch predicates

pcl::PointXYZ pt(float x, float y, float z)
{
  return pcl::PointXYZ(x, y, z);
}

struct PredicateCase
{
  const char* name;
  pcl::PointXYZ a, b;
  bool planar;  // pointComparison, below 0.06 in x-y
  bool head;    // pointComparisonHead, below 0.09 in x-y
  bool hands;   // pointComparisonHands, below 0.09 in space
};

TEST(Predicates, Thresholds)
{
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float f006 = 0.06f;  // 0.0599999987, just below 0.06
  const float f006up = std::nextafter(f006, 1.0f);  // 0.0600000024
  const float f009 = 0.09f;  // 0.0900000036, just above 0.09
  const float f009down = std::nextafter(f009, 0.0f);  // 0.0899999961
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
    SCOPED_TRACE(c.name);
    // The predicates are symmetric: both orders must agree.
    EXPECT_EQ(c.planar, pointComparison(c.a, c.b));
    EXPECT_EQ(c.planar, pointComparison(c.b, c.a));
    EXPECT_EQ(c.head, pointComparisonHead(c.a, c.b));
    EXPECT_EQ(c.head, pointComparisonHead(c.b, c.a));
    EXPECT_EQ(c.hands, pointComparisonHands(c.a, c.b));
    EXPECT_EQ(c.hands, pointComparisonHands(c.b, c.a));
  }
}

TEST(Predicates, SpatialDistanceOfExactlyPointZeroNineDoesNotTouch)
{
  // Three floats whose spatial length, summed and rooted in double as the
  // formula reads, is exactly the double 0.09. (In the plane no two floats
  // come out exactly at 0.06 or 0.09, so there the boundary is shown by the
  // neighbouring floats above.)
  const pcl::PointXYZ a(0x1.47ae96p-4f, 0x1.1c6e9ap-10f, 0x1.51a3e2p-5f);
  const pcl::PointXYZ origin(0, 0, 0);
  const double d = std::sqrt(double(a.x) * a.x + double(a.y) * a.y + double(a.z) * a.z);
  ASSERT_EQ(0.09, d);
  EXPECT_FALSE(pointComparisonHands(a, origin));
  EXPECT_FALSE(pointComparisonHands(origin, a));
  const pcl::PointXYZ inside(std::nextafter(a.x, 0.0f), a.y, a.z);
  EXPECT_TRUE(pointComparisonHands(inside, origin));
}

// ---------------------------------------------------------------------------
// Joint table

typedef body_msgs::SkeletonJoint body_msgs::Skeleton::*JointMember;

struct TableRow
{
  int index;
  JointMember joint;
};

const TableRow kTableRows[] = {
  { 0, &body_msgs::Skeleton::head },          { 1, &body_msgs::Skeleton::left_hand },
  { 2, &body_msgs::Skeleton::right_hand },    { 4, &body_msgs::Skeleton::right_shoulder },
  { 5, &body_msgs::Skeleton::left_shoulder }, { 6, &body_msgs::Skeleton::right_elbow },
  { 7, &body_msgs::Skeleton::left_elbow },    { 8, &body_msgs::Skeleton::torso },
  { 9, &body_msgs::Skeleton::left_hip },      { 10, &body_msgs::Skeleton::right_hip },
  { 11, &body_msgs::Skeleton::left_knee },    { 12, &body_msgs::Skeleton::right_knee },
  { 13, &body_msgs::Skeleton::left_foot },    { 14, &body_msgs::Skeleton::right_foot },
};

/** Every joint of the message, neck included, in message order. */
const JointMember kAllJoints[] = {
  &body_msgs::Skeleton::head,           &body_msgs::Skeleton::neck,           &body_msgs::Skeleton::right_hand,
  &body_msgs::Skeleton::left_hand,      &body_msgs::Skeleton::right_shoulder, &body_msgs::Skeleton::left_shoulder,
  &body_msgs::Skeleton::right_elbow,    &body_msgs::Skeleton::left_elbow,     &body_msgs::Skeleton::torso,
  &body_msgs::Skeleton::left_hip,       &body_msgs::Skeleton::right_hip,      &body_msgs::Skeleton::left_knee,
  &body_msgs::Skeleton::right_knee,     &body_msgs::Skeleton::left_foot,      &body_msgs::Skeleton::right_foot,
};

/** A skeleton whose joints all lie at distinct positions; @p shift moves them all. */
body_msgs::Skeleton distinctSkeleton(double shift, float confidence)
{
  body_msgs::Skeleton s;
  int k = 0;
  for (JointMember m : kAllJoints)
  {
    (s.*m).position.x = 0.1 * k + 0.013 + shift;
    (s.*m).position.y = -0.2 * k - 0.007 + shift;
    (s.*m).position.z = 1.0 + 0.05 * k + shift;
    (s.*m).confidence = confidence;
    ++k;
  }
  return s;
}

pcl::PointXYZ narrowed(const geometry_msgs::Point& p)
{
  return pcl::PointXYZ(float(p.x), float(p.y), float(p.z));
}

void expectPoint(const pcl::PointXYZ& expected, const pcl::PointXYZ& actual)
{
  EXPECT_EQ(expected.x, actual.x);
  EXPECT_EQ(expected.y, actual.y);
  EXPECT_EQ(expected.z, actual.z);
}

class JointTableTest : public ::testing::Test
{
protected:
  void SetUp() override { resetProcessState(); }

  void fill(const body_msgs::Skeleton& skel) { detector_.getInfoStateMachine(skel, body_msgs::Hands(), p_, a_); }

  NullOutputs outputs_;
  HandDetector detector_{ outputs_ };
  pcl::PointXYZ p_[kJointCount];
  bool a_[kJointCount] = {};
  ConsoleCapture console_;
};

TEST_F(JointTableTest, NewDetectorHoldsAnEmptyTableAtTheOrigin)
{
  for (int i = 0; i < kJointCount; ++i)
  {
    SCOPED_TRACE(i);
    EXPECT_FALSE(detector_.isJoint[i]);
    expectPoint(pt(0, 0, 0), detector_.skelpos[i]);
  }
}

TEST_F(JointTableTest, IndexAssignmentLeftHandAtOneAndThreeNeverValid)
{
  const pcl::PointXYZ sentinel(42.f, -42.f, 4.2f);
  p_[3] = sentinel;
  a_[3] = true;
  const body_msgs::Skeleton skel = distinctSkeleton(0.0, 1.0f);
  fill(skel);
  for (const TableRow& row : kTableRows)
  {
    SCOPED_TRACE(row.index);
    EXPECT_TRUE(a_[row.index]);
    expectPoint(narrowed((skel.*row.joint).position), p_[row.index]);
  }
  EXPECT_FALSE(a_[3]);
  expectPoint(sentinel, p_[3]);
  EXPECT_EQ("", console_.take());
}

TEST_F(JointTableTest, DetectorsOwnTableFilledThroughTheMembers)
{
  const body_msgs::Skeleton skel = distinctSkeleton(0.5, 0.9f);
  detector_.getInfoStateMachine(skel, body_msgs::Hands(), detector_.skelpos, detector_.isJoint);
  EXPECT_FALSE(detector_.isJoint[3]);
  expectPoint(pt(0, 0, 0), detector_.skelpos[3]);
  for (const TableRow& row : kTableRows)
  {
    SCOPED_TRACE(row.index);
    EXPECT_TRUE(detector_.isJoint[row.index]);
    expectPoint(narrowed((skel.*row.joint).position), detector_.skelpos[row.index]);
  }
}

TEST_F(JointTableTest, NeckChangesNothing)
{
  body_msgs::Skeleton withNeck = distinctSkeleton(0.0, 1.0f);
  body_msgs::Skeleton otherNeck = withNeck;
  otherNeck.neck.confidence = 0.0f;
  otherNeck.neck.position.x = -9.0;

  pcl::PointXYZ p2[kJointCount];
  bool a2[kJointCount] = {};
  fill(withNeck);
  detector_.getInfoStateMachine(otherNeck, body_msgs::Hands(), p2, a2);
  for (int i = 0; i < kJointCount; ++i)
  {
    SCOPED_TRACE(i);
    EXPECT_EQ(a_[i], a2[i]);
    expectPoint(p_[i], p2[i]);
  }
}

TEST_F(JointTableTest, LeftHandTrackedWhileNeckIsNot)
{
  body_msgs::Skeleton skel = distinctSkeleton(0.0, 0.0f);
  skel.left_hand.confidence = 0.7f;
  skel.neck.confidence = 0.0f;
  fill(skel);
  EXPECT_TRUE(a_[1]);
  expectPoint(narrowed(skel.left_hand.position), p_[1]);
  for (int i = 2; i < kJointCount; ++i)
    EXPECT_FALSE(a_[i]) << "index " << i;
  EXPECT_FALSE(a_[0]);
}

TEST_F(JointTableTest, ConfidenceBelowHalfInvalidatesAndKeepsTheOldPoint)
{
  struct ConfidenceCase
  {
    float confidence;
    bool valid;
  };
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
    fill(first);
    // Every row at a new position with the confidence under test.
    const body_msgs::Skeleton second = distinctSkeleton(0.25, c.confidence);
    fill(second);
    for (const TableRow& row : kTableRows)
    {
      SCOPED_TRACE(row.index);
      EXPECT_EQ(c.valid, a_[row.index]);
      expectPoint(narrowed(((c.valid ? second : first).*row.joint).position), p_[row.index]);
    }
    EXPECT_FALSE(a_[3]);
  }
}

TEST_F(JointTableTest, RowsAreIndependent)
{
  const body_msgs::Skeleton first = distinctSkeleton(0.0, 1.0f);
  fill(first);
  // Every other row untracked in the second fill, the neck tracked.
  body_msgs::Skeleton second = distinctSkeleton(-0.3, 1.0f);
  bool tracked[kJointCount] = {};
  int k = 0;
  for (const TableRow& row : kTableRows)
  {
    tracked[row.index] = (k++ % 2) == 1;
    (second.*row.joint).confidence = tracked[row.index] ? 0.8f : 0.1f;
  }
  fill(second);
  for (const TableRow& row : kTableRows)
  {
    SCOPED_TRACE(row.index);
    EXPECT_EQ(tracked[row.index], a_[row.index]);
    expectPoint(narrowed(((tracked[row.index] ? second : first).*row.joint).position), p_[row.index]);
  }
}

/** True when @p f is a float nearest to @p d. */
bool nearestFloat(float f, double d)
{
  const double err = std::fabs(double(f) - d);
  return err <= std::fabs(double(std::nextafter(f, std::numeric_limits<float>::infinity())) - d) &&
         err <= std::fabs(double(std::nextafter(f, -std::numeric_limits<float>::infinity())) - d);
}

TEST_F(JointTableTest, PositionsAreRoundedToTheNearestFloat)
{
  body_msgs::Skeleton skel = distinctSkeleton(0.0, 1.0f);
  skel.torso.position.x = 1.1;
  skel.torso.position.y = -0.25;
  skel.torso.position.z = 2.0;
  fill(skel);
  // 1.1 lies nearer to the float above it than to the one below.
  EXPECT_GT(double(p_[8].x), 1.1);
  EXPECT_TRUE(nearestFloat(p_[8].x, 1.1));
  EXPECT_EQ(-0.25f, p_[8].y);
  EXPECT_EQ(2.0f, p_[8].z);

  std::mt19937 rng(20240611u);
  std::uniform_real_distribution<double> coord(-4.0, 4.0);
  for (int trial = 0; trial < 200; ++trial)
  {
    for (const TableRow& row : kTableRows)
    {
      (skel.*row.joint).position.x = coord(rng);
      (skel.*row.joint).position.y = coord(rng);
      (skel.*row.joint).position.z = coord(rng);
    }
    fill(skel);
    for (const TableRow& row : kTableRows)
    {
      const geometry_msgs::Point& q = (skel.*row.joint).position;
      ASSERT_TRUE(nearestFloat(p_[row.index].x, q.x) && nearestFloat(p_[row.index].y, q.y) &&
                  nearestFloat(p_[row.index].z, q.z))
          << "trial " << trial << ", index " << row.index;
    }
  }
}

}  // namespace
}  // namespace tavrel_kinect

// Arm teleoperation: the ten calibration frames with their prompts and
// measurements, the maxima taken over them, the readings and the turtle's
// velocity command with the end of the drive, and the distance read-out;
// each on its own and through the frame cycle.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <pcl/point_types.h>

#include "tavrel_kinect/arm_calibration.h"
#include "tavrel_kinect/arm_teleop.h"
#include "tavrel_kinect/hand_detector.h"

#include "arm_poses.h"
#include "frame_feeder.h"
#include "recording_outputs.h"
#include "skeleton_builders.h"

namespace tavrel_kinect
{
namespace
{

const float kNaN = std::numeric_limits<float>::quiet_NaN();

const std::string kCalibrationStart =
    "Kalibracija u toku,slijedite upute \n"
    "Postavite se paralelno sa senzorskim uredajem\n"
    "Rasirite ruke\n";
const std::string kArmsUp = "Ispruzite ruke u zrak\n";
const std::string kMeasured = ".\n";
/** What the frame that switches into calibration writes before the calibration's own text. */
const std::string kCalibrationSwitch = "Usli u calib flag\n RHANDP i LEFT_SHOULDERPOS\n";

const double kDepth = test::kGestureDepth;

using test::Body;
using test::handPoints;
using test::skeletonOf;

/** The person of test::modeGesture(), with the hands out to the sides: touches nothing. */
Body neutralBody()
{
  return test::kNeutral;
}

JointTable tableOf(const Body& b)
{
  JointTable table;
  table.update(skeletonOf(b));
  return table;
}

/** A hand record whose refined palm is at (@p x, @p y, kDepth). */
body_msgs::Hand handAt(bool left, double x, double y)
{
  body_msgs::Hand hand;
  hand.left = left;
  hand.palm.translation.x = x;
  hand.palm.translation.y = y;
  hand.palm.translation.z = kDepth;
  return hand;
}

/** A skeleton with only the shoulders tracked. */
body_msgs::Skeleton shouldersAt(double lx, double ly, double rx, double ry)
{
  body_msgs::Skeleton s;
  test::setJoint(s, Joint::kLeftShoulder, lx, ly, kDepth);
  test::setJoint(s, Joint::kRightShoulder, rx, ry, kDepth);
  return s;
}

/** Reach read by the drive cases: maxima of right, left and up. */
ArmReach reachOf(float right, float left, float up)
{
  ArmReach r;
  r.right = right;
  r.left = left;
  r.up = up;
  return r;
}

void expectSameOrBothNaN(float expected, float actual, const char* what)
{
  if (std::isnan(expected))
    EXPECT_TRUE(std::isnan(actual)) << what << " is " << actual << ", expected not-a-number";
  else
    EXPECT_NEAR(expected, actual, 1e-6) << what;
}

/** The detector, driven frame by frame with the bodies of this file. */
class TeleopTest : public ::testing::Test
{
protected:
  explicit TeleopTest(const SpeedScales& scales = SpeedScales()) : det_(out_, withScales(scales)) {}

  static DetectorSettings withScales(const SpeedScales& scales)
  {
    DetectorSettings settings;
    settings.scales = scales;
    return settings;
  }

  void frame(const Body& b, double cloud_delay = 0.0) { feed_.frame(skeletonOf(b), handPoints(b), cloud_delay); }
  void frame(const body_msgs::Skeleton& s, const sensor_msgs::PointCloud2& cloud) { feed_.frame(s, cloud); }

  /**
   * The two frames of a mode gesture (test::modeGesture()). The mode
   * switches in the frame after them, which already is a frame of the new
   * mode.
   */
  void gesture(Joint target)
  {
    for (const body_msgs::Skeleton& s : test::modeGesture(target))
      feed_.frame(s, test::emptyCloud());
  }

  /**
   * The calibration gesture and ten calibration frames that measure a
   * reach of @p right, @p left and @p up in every frame; the maxima are
   * taken with the next new message.
   */
  void calibrate(double right, double left, double up)
  {
    gesture(Joint::kLeftShoulder);
    Body b = neutralBody();
    b.rh[0] = b.rs[0] + right;
    b.lh[0] = b.ls[0] - left;
    b.lh[1] = b.ls[1] - up;
    for (int i = 0; i < ArmCalibration::kFrames; ++i)
      frame(b);
    ASSERT_EQ(ArmCalibration::kFrames, det_.calibration().framesDone());
    ASSERT_EQ(Mode::kCalibration, det_.mode());
  }

  size_t handsMessages() const
  {
    size_t n = 0;
    for (const test::Publication& p : out_.log)
      n += p.kind == test::Publication::kHands;
    return n;
  }

  test::RecordingOutputs out_;
  HandDetector det_;
  test::FrameFeeder feed_{ det_ };
};

/** A detector with the speed scales 3 (linear) and 0.25 (angular). */
class ScaledTeleopTest : public TeleopTest
{
protected:
  static SpeedScales scales()
  {
    SpeedScales s;
    s.linear = 3.0;
    s.angular = 0.25;
    return s;
  }
  ScaledTeleopTest() : TeleopTest(scales()) {}
};

// ---------------------------------------------------------------------------
// Calibration frames

TEST_F(TeleopTest, TenCalibrationFramesPromptAndMeasureEachFrame)
{
  gesture(Joint::kLeftShoulder);
  // The calibration frames must leave the joint table alone.
  const JointTable tableBefore = det_.joints();
  out_.clear();

  std::mt19937 rng(4711);
  std::uniform_real_distribution<double> left(-0.9, -0.3), right(0.3, 0.9), height(-0.6, 0.4),
      shoulder(0.15, 0.3), level(-0.05, 0.05);
  // Pairs rejected by the stamp window come before these frames; they do not count.
  const std::vector<bool> rejectBefore = { false, true, false, false, false, true, true, false, false, true };

  for (int frameNo = 0; frameNo < 10; ++frameNo)
  {
    SCOPED_TRACE("calibration frame " + std::to_string(frameNo));
    const Body b{ { left(rng), height(rng) },     { right(rng), height(rng) },
                  { -shoulder(rng), level(rng) }, { shoulder(rng), level(rng) },
                  { -0.125, 0.5 },                { 0.125, 0.5 } };
    if (rejectBefore[frameNo])
    {
      const size_t published = out_.log.size();
      frame(b, 0.5);
      EXPECT_EQ("", out_.takeConsole()) << "a rejected pair wrote";
      EXPECT_EQ(published, out_.log.size()) << "a rejected pair published";
      EXPECT_EQ(frameNo, det_.calibration().framesDone());
    }
    frame(b);

    std::string expected = frameNo == 0 ? kCalibrationSwitch + kCalibrationStart : frameNo == 5 ? kArmsUp : "";
    expected += kMeasured;
    EXPECT_EQ(expected, out_.takeConsole());
    EXPECT_EQ(frameNo + 1, det_.calibration().framesDone());
    // Hand minus shoulder in single precision; which of the two is larger does not matter.
    EXPECT_FLOAT_EQ(std::fabs(float(b.lh[0]) - float(b.ls[0])), det_.calibration().reach().left);
    EXPECT_FLOAT_EQ(std::fabs(float(b.rh[0]) - float(b.rs[0])), det_.calibration().reach().right);
    EXPECT_FLOAT_EQ(std::fabs(float(b.lh[1]) - float(b.ls[1])), det_.calibration().reach().up);
    EXPECT_FALSE(det_.calibration().calibrated());
  }
  EXPECT_TRUE(out_.velocities().empty()) << "a calibration frame published a command";
  for (int i = 0; i < kJointCount; ++i)
  {
    EXPECT_EQ(tableBefore.tracked(Joint(i)), det_.joints().tracked(Joint(i))) << "joint " << i;
    EXPECT_EQ(tableBefore.position(Joint(i)).x, det_.joints().position(Joint(i)).x) << "joint " << i;
    EXPECT_EQ(tableBefore.position(Joint(i)).y, det_.joints().position(Joint(i)).y) << "joint " << i;
  }
}

TEST(ArmCalibration, MeasurementsDoNotDependOnWhichSideIsFurtherOut)
{
  // Hands inside the shoulders give the same distances as hands outside.
  ArmCalibration calibration;
  std::string console;
  calibration.measureFrame(shouldersAt(-0.25, 0.125, 0.25, 0.0),
                           { handAt(true, 0.125, 0.625),     // 0.375 to the right of the left shoulder, 0.5 below it
                             handAt(false, -0.125, 0.0) },  // 0.375 to the left of the right shoulder
                           console);
  EXPECT_FLOAT_EQ(0.375f, calibration.reach().left);
  EXPECT_FLOAT_EQ(0.375f, calibration.reach().right);
  EXPECT_FLOAT_EQ(0.5f, calibration.reach().up);

  calibration.measureFrame(shouldersAt(0.2, 0.0, 0.25, 0.0), { handAt(true, 0.6, 0.0), handAt(false, -0.5, 0.0) },
                           console);
  EXPECT_NEAR(0.4f, calibration.reach().left, 1e-6);
  EXPECT_NEAR(0.75f, calibration.reach().right, 1e-6);
}

TEST_F(TeleopTest, TheGestureFrameIsAlreadyCalibrationFrameZero)
{
  gesture(Joint::kLeftShoulder);
  out_.takeConsole();
  EXPECT_EQ(Mode::kRecognition, det_.mode());

  Body spread = neutralBody();
  spread.lh[0] = -0.75;
  frame(spread);
  EXPECT_EQ(kCalibrationSwitch + kCalibrationStart + kMeasured, out_.takeConsole());
  EXPECT_EQ(Mode::kCalibration, det_.mode());
  EXPECT_EQ(1, det_.calibration().framesDone());
  EXPECT_FLOAT_EQ(0.5f, det_.calibration().reach().left);
}

TEST_F(TeleopTest, CalibrationMeasuresTheRefinedPalmNotTheHandJoint)
{
  gesture(Joint::kLeftShoulder);
  const Body b = neutralBody();  // both hand joints 0.25 out from their shoulders, level with them
  // The hands' points lie 0.0625 further out than the joints report (and the
  // left one 0.0625 lower), within the search radius of the joints.
  const sensor_msgs::PointCloud2 cloud =
      test::makeCloud({ pcl::PointXYZ(float(b.lh[0] - 0.0625), float(b.lh[1] + 0.0625), float(kDepth)),
                        pcl::PointXYZ(float(b.rh[0] + 0.0625), float(b.rh[1]), float(kDepth)) });
  frame(skeletonOf(b), cloud);
  ASSERT_EQ(1, det_.calibration().framesDone());
  EXPECT_FLOAT_EQ(0.3125f, det_.calibration().reach().left);
  EXPECT_FLOAT_EQ(0.3125f, det_.calibration().reach().right);
  EXPECT_FLOAT_EQ(0.0625f, det_.calibration().reach().up);
}

TEST_F(TeleopTest, UntrackedHandsAndShouldersKeepTheirLastCapturedPositions)
{
  gesture(Joint::kLeftShoulder);
  // Frame 0: only the left side is tracked; the right side was never seen and sits at the origin.
  Body b = neutralBody();
  b.lh[0] = -0.625;
  body_msgs::Skeleton s = skeletonOf(b);
  s.right_hand.confidence = 0.25f;
  s.right_shoulder.confidence = 0.25f;
  frame(s, handPoints(b));
  EXPECT_FLOAT_EQ(0.375f, det_.calibration().reach().left);
  EXPECT_FLOAT_EQ(0.0f, det_.calibration().reach().right);

  // Frame 1: both sides tracked.
  b.rh[0] = 0.75;
  frame(b);
  EXPECT_FLOAT_EQ(0.5f, det_.calibration().reach().right);

  // Frame 2: the left hand and the right shoulder are lost; their last positions are used.
  Body moved = b;
  moved.lh[0] = -0.25;  // would give 0 if it were read
  moved.rs[0] = 0.5;    // would give 0.25 if it were read
  s = skeletonOf(moved);
  s.left_hand.confidence = 0.0f;
  s.right_shoulder.confidence = 0.0f;
  frame(s, handPoints(moved));
  EXPECT_FLOAT_EQ(0.375f, det_.calibration().reach().left);
  EXPECT_FLOAT_EQ(0.5f, det_.calibration().reach().right);
  EXPECT_EQ(3, det_.calibration().framesDone());
}

// ---------------------------------------------------------------------------
// The maxima

TEST(ArmCalibration, MaximaAreTakenOverAllFramesSeparately)
{
  struct Case
  {
    const char* name;
    std::vector<float> right, left, up;  // one entry per calibration frame
    float maxRight, maxLeft, maxUp;
  };
  const std::vector<Case> cases = {
    { "maxima from different frames",
      { 0.1f, 0.7f, 0.2f, 0, 0, 0, 0, 0, 0, 0 },
      { 0.3f, 0.5f, 0.4f, 0, 0, 0, 0, 0, 0, 0 },
      { 0.6f, 0.1f, 0.3f, 0, 0, 0, 0, 0, 0, 0 },
      0.7f, 0.5f, 0.6f },
    { "all zero", std::vector<float>(10, 0.0f), std::vector<float>(10, 0.0f), std::vector<float>(10, 0.0f), 0, 0,
      0 },
    { "not-a-number never replaces a maximum",
      { kNaN, 0.2f, kNaN, 0.1f, 0, 0, 0, 0, 0, kNaN },
      { 0.4f, kNaN, 0.1f, 0, 0, 0, 0, 0, 0, kNaN },
      std::vector<float>(10, kNaN),
      0.2f, 0.4f, 0 },
    { "last frame largest",
      { 0.1f, 0.2f, 0.3f, 0, 0, 0, 0, 0, 0, 0.9f },
      { 0.1f, 0.2f, 0.3f, 0, 0, 0, 0, 0, 0, 0.8f },
      { 0.1f, 0.2f, 0.3f, 0, 0, 0, 0, 0, 0, 0.7f },
      0.9f, 0.8f, 0.7f },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    ArmCalibration calibration;
    std::string console;
    for (int i = 0; i < ArmCalibration::kFrames; ++i)
    {
      // Shoulders at the origin: each reach is the hand's coordinate.
      calibration.measureFrame(shouldersAt(0, 0, 0, 0), { handAt(true, c.left[i], c.up[i]), handAt(false, c.right[i], 0) },
                               console);
      calibration.takeMaximaIfComplete();
      ASSERT_EQ(i + 1 == ArmCalibration::kFrames, calibration.calibrated()) << "after frame " << i;
    }
    ASSERT_EQ(size_t(ArmCalibration::kFrames), calibration.measurements().size());
    for (int i = 0; i < ArmCalibration::kFrames; ++i)
    {
      expectSameOrBothNaN(c.right[i], calibration.measurements()[i].right, "right");
      expectSameOrBothNaN(c.left[i], calibration.measurements()[i].left, "left");
      expectSameOrBothNaN(c.up[i], calibration.measurements()[i].up, "up");
    }
    EXPECT_EQ(c.maxRight, calibration.reach().right);
    EXPECT_EQ(c.maxLeft, calibration.reach().left);
    EXPECT_EQ(c.maxUp, calibration.reach().up);
    EXPECT_FALSE(calibration.measuring());
  }
}

TEST_F(TeleopTest, MaximaOfTheCalibrationFramesAreTakenOnTheNextNewMessage)
{
  gesture(Joint::kLeftShoulder);
  // Reaches per frame; the maxima come from frames 1 (left), 3 (right) and 7 (up).
  const double leftReach[10] = { 0.25, 0.5, 0.375, 0.125, 0.25, 0, 0, 0.0625, 0, 0 };
  const double rightReach[10] = { 0.125, 0.25, 0.25, 0.3125, 0.125, 0, 0.0625, 0, 0, 0 };
  const double up[10] = { 0, 0, 0, 0, 0, 0.375, 0.5, 0.625, 0.5, 0.25 };
  for (int i = 0; i < 10; ++i)
  {
    Body b = neutralBody();
    b.lh[0] = b.ls[0] - leftReach[i];
    b.rh[0] = b.rs[0] + rightReach[i];
    b.lh[1] = b.ls[1] - up[i];
    frame(b);
  }
  ASSERT_EQ(10, det_.calibration().framesDone());
  EXPECT_FALSE(det_.calibration().calibrated());
  EXPECT_FLOAT_EQ(0.25f, det_.calibration().reach().up) << "before the maxima the reach is the last frame's";
  out_.takeConsole();
  const size_t published = out_.log.size();
  const uint32_t lastSkeleton = det_.pairing().lastSkeletonSeq(), lastCloud = det_.pairing().lastCloudSeq();

  // A new skeleton while the stored cloud is the one already used: nothing happens.
  const double t = feed_.time() + 1.0;
  feed_.skeletons({ skeletonOf(neutralBody()) }, t);
  EXPECT_FALSE(det_.calibration().calibrated());

  // A new cloud 0.5 s away: both messages are new, so the maxima are taken,
  // but no pair is formed.
  feed_.cloud(handPoints(neutralBody()), t + 0.5);
  EXPECT_TRUE(det_.calibration().calibrated());
  EXPECT_FLOAT_EQ(0.5f, det_.calibration().reach().left);
  EXPECT_FLOAT_EQ(0.3125f, det_.calibration().reach().right);
  EXPECT_FLOAT_EQ(0.625f, det_.calibration().reach().up);
  EXPECT_EQ(lastSkeleton, det_.pairing().lastSkeletonSeq());
  EXPECT_EQ(lastCloud, det_.pairing().lastCloudSeq());
  EXPECT_EQ(published, out_.log.size());
  EXPECT_EQ("", out_.takeConsole());

  // The next pair drives the turtle with these maxima and writes no prompt.
  feed_.cloud(handPoints(neutralBody()), t);
  EXPECT_EQ(10, det_.calibration().framesDone());
  EXPECT_EQ("", out_.takeConsole());
  const std::vector<turtlesim::Velocity> v = out_.velocities();
  ASSERT_EQ(1u, v.size());
  // Neutral body: left hand 0.25 out, over the right reach 0.3125 -> 0.8; right hand 0.25 out, over the left reach 0.5 -> 0.5.
  EXPECT_NEAR(1.6f, v[0].angular, 1e-6);
  EXPECT_EQ(0.0f, v[0].linear);
  EXPECT_EQ(10u, det_.calibration().measurements().size());
}

// ---------------------------------------------------------------------------
// Readings and the velocity command

TEST(CoordinateDistance, IsTheAbsoluteDifference)
{
  struct Case
  {
    float a, b, expected;
  };
  const Case cases[] = { { 0.6f, 0.2f, 0.4f }, { 0.2f, 0.6f, 0.4f }, { -0.75f, 0.25f, 1.0f },
                         { 0.3f, 0.3f, 0.0f }, { -1.5f, -1.25f, 0.25f } };
  for (const Case& c : cases)
    EXPECT_NEAR(c.expected, coordinateDistance(c.a, c.b), 1e-6) << c.a << " " << c.b;
  EXPECT_TRUE(std::isnan(coordinateDistance(kNaN, 0.5f)));
}

TEST(FractionOfReach, IsTheFractionCappedAtOne)
{
  struct Case
  {
    float a, b, expected;
  };
  const Case cases[] = {
    { 0.25f, 0.5f, 0.5f }, { 0.5f, 0.5f, 1.0f }, { 0.75f, 0.5f, 1.0f }, { 0.0f, 0.5f, 0.0f },
    { 0.5f, 0.0f, 1.0f },     // any positive distance over a zero reach
    { -0.25f, 0.5f, -0.5f },  // no lower bound
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, fractionOfReach(c.a, c.b)) << c.a << " / " << c.b;
  EXPECT_TRUE(std::isnan(fractionOfReach(0.0f, 0.0f)));
}

struct DriveCase
{
  const char* name;
  double lh[2], rh[2];             // hands; shoulders at (-0.25, 0) and (0.25, 0)
  double lhipY, rhipY;             // hips at x -0.125 and 0.125
  float reachRight, reachLeft, reachUp;  // calibration
  double lscale, ascale;
  float left, right, height;  // expected readings (NaN: not a number)
  float angular, linear;      // expected command
};

const float kM = 0.25f;  // right reach
const float kL = 0.5f;   // left reach
const float kH = 0.5f;   // reach up

const DriveCase kDriveCases[] = {
  // The left reading is over the right reach and the right one over the left reach.
  { "left arm steers", { -0.45, 0 }, { 0.4, 0 }, 0.5, 0.5, kM, kL, kH, 2, 2, 0.8f, 0.3f, 0, 1.6f, 0 },
  { "right arm steers", { -0.325, 0 }, { 0.65, 0 }, 0.5, 0.5, kM, kL, kH, 2, 2, 0.3f, 0.8f, 0, -1.6f, 0 },
  { "equal readings go to the right arm", { -0.375, 0 }, { 0.5, 0 }, 0.5, 0.5, kM, kL, kH, 2, 2, 0.5f, 0.5f, 0,
    -1.0f, 0 },
  { "hands inside the shoulders", { -0.125, 0 }, { 0.125, 0 }, 0.5, 0.5, kM, kL, kH, 2, 2, 0.5f, 0.25f, 0, 1.0f, 0 },
  { "reach beyond the calibration is capped at 1", { -0.75, 0 }, { 0.5, 0 }, 0.5, 0.5, kM, kL, kH, 2, 2, 1.0f, 0.5f,
    0, 2.0f, 0 },
  { "raised left hand drives forward", { -0.25, -0.25 }, { 0.25, 0 }, 0.5, 0.5, kM, kL, kH, 2, 2, 0, 0, 0.5f, 0,
    1.0f },
  { "lowered left hand (y above 0) drives back", { -0.25, 0.25 }, { 0.25, 0 }, 0.5, 0.5, kM, kL, kH, 2, 2, 0, 0,
    -0.5f, 0, -1.0f },
  { "dead band, 0.05", { -0.25, -0.025 }, { 0.25, 0 }, 0.5, 0.5, kM, kL, kH, 2, 2, 0, 0, 0.05f, 0, 0 },
  { "dead band, -0.09", { -0.25, 0.045 }, { 0.25, 0 }, 0.5, 0.5, kM, kL, kH, 2, 2, 0, 0, -0.09f, 0, 0 },
  { "just inside the dead band", { -0.25, -0.049 }, { 0.25, 0 }, 0.5, 0.5, kM, kL, kH, 2, 2, 0, 0, 0.098f, 0, 0 },
  // 0.05f / 0.5f is the float 0.1f, which is above 0.1 in double precision.
  { "edge of the dead band drives", { -0.25, -0.05 }, { 0.25, 0 }, 0.5, 0.5, kM, kL, kH, 2, 2, 0, 0, 0.1f, 0, 0.2f },
  { "both hands lower than their hips", { -0.25, 0.75 }, { 0.25, 0.75 }, 0.5, 0.5, kM, kL, kH, 2, 2, 0, 0, 0, 0, 0 },
  { "only the left hand lower than its hip", { -0.25, 0.75 }, { 0.25, 0.25 }, 0.5, 0.5, kM, kL, kH, 2, 2, 0, 0,
    -1.0f, 0, -2.0f },
  { "each hand against its own hip (zeroed)", { -0.25, 0.75 }, { 0.25, 1.25 }, 0.5, 1.0, kM, kL, kH, 2, 2, 0, 0, 0,
    0, 0 },
  { "each hand against its own hip (kept)", { -0.25, 0.75 }, { 0.25, 1.25 }, 1.0, 0.5, kM, kL, kH, 2, 2, 0, 0,
    -1.0f, 0, -2.0f },
  { "scale_angular 1 gives the reading itself", { -0.45, 0.25 }, { 0.4, 0 }, 0.5, 0.5, kM, kL, kH, 0.5, 1, 0.8f,
    0.3f, -0.5f, 0.8f, -0.25f },
  { "scales multiply", { -0.325, -0.375 }, { 0.65, 0 }, 0.5, 0.5, kM, kL, kH, 3, 0.25, 0.3f, 0.8f, 0.75f, -0.2f,
    2.25f },
  // Zero reaches: a positive distance reads 1, a zero distance not-a-number, and
  // a not-a-number never reaches the command.
  { "zero right reach, left arm out", { -0.5, 0 }, { 0.5, 0 }, 0.5, 0.5, 0, kL, kH, 2, 2, 1.0f, 0.5f, 0, 2.0f, 0 },
  { "zero right reach, left hand at its shoulder", { -0.25, 0 }, { 0.5, 0 }, 0.5, 0.5, 0, kL, kH, 2, 2, kNaN, 0.5f,
    0, -1.0f, 0 },
  { "zero left reach, right hand at its shoulder", { -0.375, 0 }, { 0.25, 0 }, 0.5, 0.5, kM, 0, kH, 2, 2, 0.5f, kNaN,
    0, 0, 0 },
  { "zero reach up, hand level with the shoulder", { -0.5, 0 }, { 0.25, 0 }, 0.5, 0.5, kM, kL, 0, 2, 2, 1.0f, 0,
    kNaN, 2.0f, 0 },
  { "zero reach up, hand raised", { -0.25, -0.125 }, { 0.25, 0 }, 0.5, 0.5, kM, kL, 0, 2, 2, 0, 0, 1.0f, 0, 2.0f },
  { "zero reach up, hands lower than the hips", { -0.25, 0 }, { 0.25, 0.75 }, -0.5, 0.5, kM, kL, 0, 2, 2, 0, 0, 0,
    0, 0 },
  { "nothing calibrated, hands at the shoulders", { -0.25, 0 }, { 0.25, 0 }, 0.5, 0.5, 0, 0, 0, 2, 2, kNaN, kNaN,
    kNaN, 0, 0 },
};

TEST(TurtleCommand, ReadingsAndVelocity)
{
  for (const DriveCase& c : kDriveCases)
  {
    SCOPED_TRACE(c.name);
    Body b = neutralBody();
    b.lh[0] = c.lh[0];
    b.lh[1] = c.lh[1];
    b.rh[0] = c.rh[0];
    b.rh[1] = c.rh[1];
    b.lhip[1] = c.lhipY;
    b.rhip[1] = c.rhipY;
    const ArmReadings readings = armReadings(tableOf(b), reachOf(c.reachRight, c.reachLeft, c.reachUp));
    expectSameOrBothNaN(c.left, readings.left, "left reading");
    expectSameOrBothNaN(c.right, readings.right, "right reading");
    expectSameOrBothNaN(c.height, readings.height, "height reading");

    SpeedScales scales;
    scales.linear = c.lscale;
    scales.angular = c.ascale;
    TurtleDrive drive(scales);
    const DriveStep step = drive.step(readings);
    EXPECT_TRUE(std::isfinite(step.command.angular));
    EXPECT_TRUE(std::isfinite(step.command.linear));
    EXPECT_NEAR(c.angular, step.command.angular, 2e-6);
    EXPECT_NEAR(c.linear, step.command.linear, 2e-6);
    EXPECT_FALSE(step.last);
  }
}

TEST(TurtleCommand, UntrackedJointsKeepTheirLastPositionsInTheReadings)
{
  const ArmReach reach = reachOf(kM, kL, kH);
  Body b = neutralBody();
  b.lh[0] = -0.375;  // 0.125 out -> 0.5
  b.rh[0] = 0.5;     // 0.25 out -> 0.5
  JointTable table = tableOf(b);
  EXPECT_FLOAT_EQ(0.5f, armReadings(table, reach).left);

  // The left hand and the right shoulder are lost and reported elsewhere.
  Body moved = b;
  moved.lh[0] = -1.0;
  moved.rs[0] = 0.5;
  body_msgs::Skeleton s = skeletonOf(moved);
  s.left_hand.confidence = 0.4f;
  s.right_shoulder.confidence = 0.0f;
  table.update(s);
  const ArmReadings readings = armReadings(table, reach);
  EXPECT_FLOAT_EQ(0.5f, readings.left);
  EXPECT_FLOAT_EQ(0.5f, readings.right);
  TurtleDrive drive;
  EXPECT_FLOAT_EQ(-1.0f, drive.step(readings).command.angular);
}

TEST_F(TeleopTest, TheDriveEndsWithTheHundredthCommand)
{
  calibrate(kM, kL, kH);
  out_.clear();
  // Hands together all through the drive: recognition, if it ran, would write.
  Body together = neutralBody();
  together.lh[0] = 0.0;
  together.lh[1] = -0.25;
  together.rh[0] = 0.03125;
  together.rh[1] = -0.25;
  for (int i = 1; i <= 100; ++i)
  {
    frame(together);
    ASSERT_EQ(size_t(i), out_.velocities().size());
    if (i == 1)
    {
      EXPECT_EQ("vel hand0 hand1 hands(2)", out_.sequence()) << "the command goes out before the hands";
    }
    if (i < 100)
    {
      ASSERT_EQ(Mode::kCalibration, det_.mode()) << "after command " << i;
      ASSERT_EQ(i, det_.drive().commandsSent());
    }
  }
  EXPECT_EQ(Mode::kRecognition, det_.mode());
  EXPECT_EQ(0, det_.drive().commandsSent());
  EXPECT_EQ("", out_.takeConsole()) << "recognition ran during the drive";

  // Recognition runs again, on the table of the drive's last frame.
  const size_t hands = handsMessages();
  frame(together);
  EXPECT_EQ(100u, out_.velocities().size());
  EXPECT_EQ("HANDSTOGETHER \n  RHANDP i LHAND\n", out_.takeConsole());
  EXPECT_EQ(hands + 1, handsMessages());
}

TEST_F(ScaledTeleopTest, TheDetectorsSpeedScalesReachTheCommand)
{
  calibrate(kM, kL, kH);
  // Readings: left 0.3, right 0.8, height 0.75 (the case "scales multiply").
  Body b = neutralBody();
  b.lh[0] = -0.325;
  b.lh[1] = -0.375;
  b.rh[0] = 0.65;
  frame(b);
  const std::vector<turtlesim::Velocity> v = out_.velocities();
  ASSERT_EQ(1u, v.size());
  EXPECT_NEAR(-0.2f, v[0].angular, 2e-6);
  EXPECT_NEAR(2.25f, v[0].linear, 2e-6);
}

TEST_F(TeleopTest, GestureCalibrationDriveAndASecondStayWithoutCalibration)
{
  // Frames outside calibration mode measure nothing.
  for (int i = 0; i < 5; ++i)
    frame(neutralBody());
  EXPECT_TRUE(det_.calibration().measurements().empty());

  gesture(Joint::kLeftShoulder);
  // Ten calibration frames: arms spread, then raised. Maxima: left 0.5, right 0.25, up 0.5.
  for (int i = 0; i < 10; ++i)
  {
    Body b = neutralBody();
    if (i < 5)
    {
      b.lh[0] = i == 2 ? -0.75 : -0.625;
      b.rh[0] = i == 3 ? 0.5 : 0.375;
    }
    else
    {
      b.lh[0] = b.ls[0];
      b.rh[0] = b.rs[0] + 0.0625;
      b.lh[1] = i == 8 ? -0.5 : -0.25;
    }
    frame(b);
  }
  EXPECT_EQ(10, det_.calibration().framesDone());
  EXPECT_TRUE(out_.velocities().empty());
  const std::string calibrationText = out_.takeConsole();
  EXPECT_NE(std::string::npos, calibrationText.find(kCalibrationStart));
  EXPECT_NE(std::string::npos, calibrationText.find(kArmsUp));

  // The drive: left hand 0.125 out over the right reach 0.25 (0.5), right hand
  // 0.0625 out over the left reach 0.5 (0.125), left hand 0.25 up over 0.5.
  Body drive = neutralBody();
  drive.lh[0] = -0.375;
  drive.lh[1] = -0.25;
  drive.rh[0] = 0.3125;
  for (int i = 0; i < 100; ++i)
    frame(drive);
  EXPECT_TRUE(det_.calibration().calibrated());
  std::vector<turtlesim::Velocity> v = out_.velocities();
  ASSERT_EQ(100u, v.size());
  for (const turtlesim::Velocity& cmd : v)
  {
    EXPECT_FLOAT_EQ(1.0f, cmd.angular);
    EXPECT_FLOAT_EQ(1.0f, cmd.linear);
  }
  EXPECT_EQ(Mode::kRecognition, det_.mode());
  EXPECT_EQ("", out_.takeConsole()) << "the drive wrote";

  // Back in recognition: the gesture works again and the second stay drives at once.
  gesture(Joint::kLeftShoulder);
  EXPECT_EQ(100u, out_.velocities().size());
  out_.takeConsole();
  Body second = drive;
  second.rh[0] = 0.75;  // 0.5 out over the left reach: 1, the right arm steers
  frame(second);
  const std::string text = out_.takeConsole();
  EXPECT_EQ(kCalibrationSwitch, text) << "no calibration text the second time";
  v = out_.velocities();
  ASSERT_EQ(101u, v.size());
  EXPECT_FLOAT_EQ(-2.0f, v[100].angular);
  EXPECT_FLOAT_EQ(0.5f, det_.calibration().reach().left) << "the maxima are kept";
  EXPECT_FLOAT_EQ(0.25f, det_.calibration().reach().right);
  EXPECT_FLOAT_EQ(0.5f, det_.calibration().reach().up);

  // The second stay is a full 100 commands again.
  for (int i = 0; i < 98; ++i)
    frame(second);
  EXPECT_EQ(Mode::kCalibration, det_.mode());
  frame(second);
  EXPECT_EQ(200u, out_.velocities().size());
  EXPECT_EQ(Mode::kRecognition, det_.mode());
  EXPECT_EQ(10, det_.calibration().framesDone());
  EXPECT_EQ(10u, det_.calibration().measurements().size()) << "only calibration frames are measured";
}

// ---------------------------------------------------------------------------
// Distance mode

/** The hands 0.1 * n apart (a 3-4-5 triangle in x and y). */
Body handsApart(int n)
{
  Body b = neutralBody();
  b.lh[0] = -0.75;
  b.lh[1] = -0.5;
  b.rh[0] = b.lh[0] + 0.06 * n;
  b.rh[1] = b.lh[1] + 0.08 * n;
  return b;
}

/** The read-out text of a distance of n tenths. */
std::string readout(int tenths, int number)
{
  return "\t Distanca||" + std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + "0|| |" +
         std::to_string(number) + "|\n";
}

/** The distance gesture with the left hand (@p dx, @p dy) from the right one in its last frame. */
std::vector<body_msgs::Skeleton> distanceGesture(double dx, double dy)
{
  std::vector<body_msgs::Skeleton> frames = test::modeGesture(Joint::kLeftHip);
  const geometry_msgs::Point right = frames[1].right_hand.position;
  test::setJoint(frames[1], Joint::kLeftHand, right.x + dx, right.y + dy, kDepth);
  return frames;
}

TEST_F(TeleopTest, DistanceModeWritesTwentyOneReadoutsThenClearsTheConsole)
{
  // The right hand on the left hip, the left hand 0.5 away from it.
  for (const body_msgs::Skeleton& s : distanceGesture(0.3, 0.4))
    frame(s, test::emptyCloud());
  out_.clear();

  // Each read-out shows the hands of the previous frame: the table is refreshed after it.
  for (int n = 1; n <= 21; ++n)
  {
    SCOPED_TRACE("read-out " + std::to_string(n));
    frame(handsApart(n + 1));
    const int tenths = n == 1 ? 5 : n;
    std::string expected = readout(tenths, n);
    if (n == 1)
      expected = " RHANDP i LEFT_HIPPOS\n" + expected;  // the switching frame
    if (n == 21)
      expected += std::string(50, '\n');
    EXPECT_EQ(expected, out_.takeConsole());
    EXPECT_EQ(n == 21 ? Mode::kRecognition : Mode::kDistance, det_.mode());
    EXPECT_EQ(n == 21 ? 0 : n, det_.readout().readoutsDone());
  }
  EXPECT_EQ(21u, handsMessages()) << "every read-out frame sends its hands";

  // Recognition again, no read-out: the hands 2.2 apart touch nothing.
  frame(neutralBody());
  EXPECT_EQ("", out_.takeConsole());
  EXPECT_EQ(0, det_.readout().readoutsDone());
  EXPECT_TRUE(out_.velocities().empty()) << "no command outside calibration mode";

  // A second stay counts from 1 again.
  for (const body_msgs::Skeleton& s : distanceGesture(0.06, 0.08))
    frame(s, test::emptyCloud());
  out_.takeConsole();
  frame(neutralBody());
  EXPECT_EQ(" RHANDP i LEFT_HIPPOS\n" + readout(1, 1), out_.takeConsole());
}

}  // namespace
}  // namespace tavrel_kinect

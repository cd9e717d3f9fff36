// Arm teleoperation through the frame cycle: the ten calibration frames with
// their prompts and measurements, the aggregation of the maxima, the turtle
// velocity command with the end of the drive, and the distance read-out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <pcl/point_cloud.h>
#include <pcl_conversions/pcl_conversions.h>

#include "tavrel_kinect/hand_detector.h"
#include "test_support.h"

namespace tavrel_kinect
{
namespace
{

const float kNaN = std::numeric_limits<float>::quiet_NaN();

const char* const kCalibrationStart =
    "Kalibracija u toku,slijedite upute \n"
    "Postavite se paralelno sa senzorskim uredajem\n"
    "Rasirite ruke\n";
const char* const kArmsUp = "Ispruzite ruke u zrak\n";
const char* const kMeasured = ".\n";

/** One thing the frame cycle sent out. */
struct Publication
{
  enum Kind
  {
    CLOUD,
    HANDS,
    VELOCITY
  } kind = CLOUD;
  int index = -1;               ///< CLOUD: 0 left, 1 right
  std::vector<bool> handsLeft;  ///< HANDS: the `left` field of each record
  turtlesim::Velocity vel;      ///< VELOCITY
};

class RecordingOutputs : public FrameOutputs
{
public:
  void publishHandCloud(int index, const sensor_msgs::PointCloud2&) override
  {
    Publication p;
    p.kind = Publication::CLOUD;
    p.index = index;
    log.push_back(p);
  }
  void publishHands(const body_msgs::Hands& hands) override
  {
    Publication p;
    p.kind = Publication::HANDS;
    for (const body_msgs::Hand& h : hands.hands)
      p.handsLeft.push_back(h.left);
    log.push_back(p);
  }
  void publishVelocity(const turtlesim::Velocity& vel) override
  {
    Publication p;
    p.kind = Publication::VELOCITY;
    p.vel = vel;
    log.push_back(p);
  }
  void cloudRejected(const std::string& defect) override { rejected.push_back(defect); }

  std::vector<turtlesim::Velocity> velocities() const
  {
    std::vector<turtlesim::Velocity> v;
    for (const Publication& p : log)
      if (p.kind == Publication::VELOCITY)
        v.push_back(p.vel);
    return v;
  }
  size_t count(Publication::Kind kind) const
  {
    size_t n = 0;
    for (const Publication& p : log)
      n += p.kind == kind;
    return n;
  }

  std::vector<Publication> log;
  std::vector<std::string> rejected;
};

using test::ConsoleCapture;

/** The skeleton joint that fills joint-table entry @p index (index 3 has none; neck stands in). */
body_msgs::SkeletonJoint& tableJoint(body_msgs::Skeleton& s, int index)
{
  switch (index)
  {
    case HEAD:
      return s.head;
    case LEFT_HAND:
      return s.left_hand;
    case RIGHT_HAND:
      return s.right_hand;
    case RIGHT_SHOULDER:
      return s.right_shoulder;
    case LEFT_SHOULDER:
      return s.left_shoulder;
    case RIGHT_ELBOW:
      return s.right_elbow;
    case LEFT_ELBOW:
      return s.left_elbow;
    case TORSO:
      return s.torso;
    case LEFT_HIP:
      return s.left_hip;
    case RIGHT_HIP:
      return s.right_hip;
    case LEFT_KNEE:
      return s.left_knee;
    case RIGHT_KNEE:
      return s.right_knee;
    case LEFT_FOOT:
      return s.left_foot;
    case RIGHT_FOOT:
      return s.right_foot;
    default:
      return s.neck;
  }
}

const double kDepth = 2.0;

/** x and y of the joints the teleoperation reads; all at depth kDepth. */
struct Body
{
  double lh[2], rh[2];      ///< left, right hand
  double ls[2], rs[2];      ///< left, right shoulder
  double lhip[2], rhip[2];  ///< left, right hip
};

/** Shoulders at y 0, hips at y 0.5, hands out to the sides: touches nothing. */
Body neutralBody()
{
  return Body{ { -0.5, 0.0 }, { 0.5, 0.0 }, { -0.25, 0.0 }, { 0.25, 0.0 }, { -0.125, 0.5 }, { 0.125, 0.5 } };
}

void track(body_msgs::Skeleton& s, int index, double x, double y, double z = kDepth)
{
  body_msgs::SkeletonJoint& j = tableJoint(s, index);
  j.position.x = x;
  j.position.y = y;
  j.position.z = z;
  j.confidence = 1.0f;
}

/**
 * Hands, shoulders and hips tracked. The elbows sit on the hands untracked:
 * the hand search then has no forearm offset, and the elbows take no part in
 * recognition. Every other joint is untracked.
 */
body_msgs::Skeleton skeletonOf(const Body& b)
{
  body_msgs::Skeleton s;
  track(s, LEFT_HAND, b.lh[0], b.lh[1]);
  track(s, RIGHT_HAND, b.rh[0], b.rh[1]);
  track(s, LEFT_SHOULDER, b.ls[0], b.ls[1]);
  track(s, RIGHT_SHOULDER, b.rs[0], b.rs[1]);
  track(s, LEFT_HIP, b.lhip[0], b.lhip[1]);
  track(s, RIGHT_HIP, b.rhip[0], b.rhip[1]);
  s.left_elbow.position = s.left_hand.position;
  s.right_elbow.position = s.right_hand.position;
  return s;
}

sensor_msgs::PointCloud2 cloudOf(const std::vector<pcl::PointXYZ>& points)
{
  pcl::PointCloud<pcl::PointXYZ> pc;
  for (const pcl::PointXYZ& p : points)
    pc.push_back(p);
  sensor_msgs::PointCloud2 msg;
  pcl::toROSMsg(pc, msg);
  return msg;
}

/** One point on each hand: the refined palm of each hand is then exactly that point. */
sensor_msgs::PointCloud2 handPoints(const Body& b)
{
  return cloudOf({ pcl::PointXYZ(float(b.lh[0]), float(b.lh[1]), float(kDepth)),
                   pcl::PointXYZ(float(b.rh[0]), float(b.rh[1]), float(kDepth)) });
}

/** Delivers skeleton and cloud messages with fresh sequence numbers. */
class Feeder
{
public:
  explicit Feeder(HandDetector& d) : d_(d) {}

  /** A skeleton message with one skeleton, then a cloud message stamped @p cloudDelay s later. */
  void frame(const body_msgs::Skeleton& skel, const sensor_msgs::PointCloud2& cloud, double cloudDelay = 0.0)
  {
    time_ += 1.0;
    skeleton(skel, time_);
    this->cloud(cloud, time_ + cloudDelay);
  }
  void frame(const Body& b, double cloudDelay = 0.0) { frame(skeletonOf(b), handPoints(b), cloudDelay); }

  void skeleton(const body_msgs::Skeleton& skel, double t)
  {
    auto msg = boost::make_shared<body_msgs::Skeletons>();
    msg->header.seq = ++skelSeq_;
    msg->header.stamp = ros::Time(t);
    msg->skeletons.push_back(skel);
    d_.skelcb(msg);
  }
  void cloud(const sensor_msgs::PointCloud2& c, double t)
  {
    auto msg = boost::make_shared<sensor_msgs::PointCloud2>(c);
    msg->header.seq = ++cloudSeq_;
    msg->header.stamp = ros::Time(t);
    d_.cloudcb(msg);
  }
  double time() const { return time_; }

private:
  HandDetector& d_;
  uint32_t skelSeq_ = 0, cloudSeq_ = 0;
  double time_ = 100.0;
};

/** Left and right hand brought together (3 cm apart). */
Body handsTogether()
{
  Body b = neutralBody();
  b.lh[0] = 0.0;
  b.lh[1] = -0.25;
  b.rh[0] = 0.03125;
  b.rh[1] = -0.25;
  return b;
}

/** The right hand on the left shoulder (calibration) or on the left hip (distance mode). */
Body rightHandOn(int joint)
{
  Body b = neutralBody();
  const double* target = joint == LEFT_HIP ? b.lhip : b.ls;
  b.rh[0] = target[0];
  b.rh[1] = target[1];
  b.lh[0] = -0.75;
  b.lh[1] = -0.25;
  return b;
}

class TeleopTest : public ::testing::Test
{
protected:
  void SetUp() override { resetProcessState(); }

  /**
   * The two frames of a mode gesture: hands together, then the right hand on
   * @p joint. Recognition reads the table of the previous frame, so the mode
   * switches in the frame after these two.
   */
  void gesture(int joint)
  {
    feed_.frame(handsTogether());
    feed_.frame(rightHandOn(joint));
  }

  void enterCalibrationModeDirectly()
  {
    CALIB_FLAG = 1;
    RECOG_FLAG = 0;
  }

  RecordingOutputs out_;
  ConsoleCapture console_;
  HandDetector det_{ out_ };
  Feeder feed_{ det_ };
};

void expectSameOrBothNaN(float expected, float actual, const char* what)
{
  if (std::isnan(expected))
    EXPECT_TRUE(std::isnan(actual)) << what << " is " << actual << ", expected not-a-number";
  else
    EXPECT_NEAR(expected, actual, 1e-6) << what;
}

// ---------------------------------------------------------------------------
// Calibration frames

TEST_F(TeleopTest, TenCalibrationFramesPromptAndMeasureEachFrame)
{
  // A table frame before calibration: the calibration frames must leave it alone.
  feed_.frame(neutralBody());
  pcl::PointXYZ tableBefore[kJointCount];
  std::copy(det_.skelpos, det_.skelpos + kJointCount, tableBefore);
  console_.take();
  enterCalibrationModeDirectly();

  std::mt19937 rng(4711);
  std::uniform_real_distribution<double> left(-0.9, -0.3), right(0.3, 0.9), height(-0.6, 0.4),
      shoulder(0.15, 0.3), level(-0.05, 0.05);
  // Pairs rejected by the stamp window come before these frames; they do not count.
  const std::vector<bool> rejectBefore = { false, true, false, false, false, true, true, false, false, true };

  for (int frame = 0; frame < 10; ++frame)
  {
    SCOPED_TRACE("calibration frame " + std::to_string(frame));
    const Body b{ { left(rng), height(rng) },          { right(rng), height(rng) },
                  { -shoulder(rng), level(rng) },      { shoulder(rng), level(rng) },
                  { -0.125, 0.5 },                     { 0.125, 0.5 } };
    if (rejectBefore[frame])
    {
      const size_t published = out_.log.size();
      feed_.frame(b, 0.5);
      EXPECT_EQ("", console_.take()) << "a rejected pair printed";
      EXPECT_EQ(published, out_.log.size()) << "a rejected pair published";
      EXPECT_EQ(frame, det_.calibNum);
    }
    feed_.frame(b);

    std::string expected = frame == 0 ? kCalibrationStart : frame == 5 ? kArmsUp : "";
    expected += kMeasured;
    EXPECT_EQ(expected, console_.take());
    EXPECT_EQ(frame + 1, det_.calibNum);
    // Hand minus shoulder in single precision; which of the two is larger does not matter.
    EXPECT_FLOAT_EQ(std::fabs(float(b.lh[0]) - float(b.ls[0])), det_.calib.maxLeft);
    EXPECT_FLOAT_EQ(std::fabs(float(b.rh[0]) - float(b.rs[0])), det_.calib.maxRight);
    EXPECT_FLOAT_EQ(std::fabs(float(b.lh[1]) - float(b.ls[1])), det_.calib.maxHands);
    EXPECT_FALSE(det_.calib.isCalibrated);
  }
  EXPECT_EQ(0u, out_.count(Publication::VELOCITY)) << "a calibration frame published a command";
  for (int i = 0; i < kJointCount; ++i)
  {
    EXPECT_EQ(tableBefore[i].x, det_.skelpos[i].x) << "joint " << i;
    EXPECT_EQ(tableBefore[i].y, det_.skelpos[i].y) << "joint " << i;
  }
}

TEST_F(TeleopTest, LeftAndRightMeasurementsDoNotDependOnWhichSideIsFurtherOut)
{
  // Hands inside the shoulders give the same distances as hands outside.
  enterCalibrationModeDirectly();
  Body inside = neutralBody();
  inside.ls[0] = -0.25;
  inside.lh[0] = 0.125;  // 0.375 to the right of the left shoulder
  inside.rs[0] = 0.25;
  inside.rh[0] = -0.125;  // 0.375 to the left of the right shoulder
  inside.ls[1] = 0.125;
  inside.lh[1] = 0.625;   // 0.5 below the left shoulder
  feed_.frame(inside);
  EXPECT_FLOAT_EQ(0.375f, det_.calib.maxLeft);
  EXPECT_FLOAT_EQ(0.375f, det_.calib.maxRight);
  EXPECT_FLOAT_EQ(0.5f, det_.calib.maxHands);

  Body spread = neutralBody();
  spread.lh[0] = 0.6;
  spread.ls[0] = 0.2;
  spread.rh[0] = -0.5;  // keeps the right hand's points out of the left hand's search
  feed_.frame(spread);
  EXPECT_NEAR(0.4f, det_.calib.maxLeft, 1e-6);
}

TEST_F(TeleopTest, TheGestureFrameIsAlreadyCalibrationFrameZero)
{
  gesture(LEFT_SHOULDER);
  console_.take();
  EXPECT_EQ(1, RECOG_FLAG);

  Body spread = neutralBody();
  spread.lh[0] = -0.75;
  feed_.frame(spread);
  EXPECT_EQ(std::string("Usli u calib flag\n RHANDP i LEFT_SHOULDERPOS\n") + kCalibrationStart + kMeasured,
            console_.take());
  EXPECT_EQ(1, det_.calibNum);
  EXPECT_FLOAT_EQ(0.5f, det_.calib.maxLeft);
}

TEST_F(TeleopTest, CalibrationFramePublishesEachTrackedHandTwice)
{
  enterCalibrationModeDirectly();
  feed_.frame(neutralBody());
  ASSERT_EQ(5u, out_.log.size());
  EXPECT_EQ(Publication::CLOUD, out_.log[0].kind);
  EXPECT_EQ(0, out_.log[0].index);
  EXPECT_EQ(Publication::CLOUD, out_.log[1].kind);
  EXPECT_EQ(1, out_.log[1].index);
  EXPECT_EQ(Publication::CLOUD, out_.log[2].kind);
  EXPECT_EQ(0, out_.log[2].index);
  EXPECT_EQ(Publication::CLOUD, out_.log[3].kind);
  EXPECT_EQ(1, out_.log[3].index);
  EXPECT_EQ(Publication::HANDS, out_.log[4].kind);
  EXPECT_EQ((std::vector<bool>{ true, false, true, false }), out_.log[4].handsLeft);
}

TEST_F(TeleopTest, CalibrationMeasuresTheRefinedPalmNotTheHandJoint)
{
  enterCalibrationModeDirectly();
  const Body b = neutralBody();  // both hand joints 0.25 out from their shoulders, level with them
  // The hands' points lie 0.0625 further out than the joints report (and the
  // left one 0.0625 lower), within the search radius of the joints.
  const sensor_msgs::PointCloud2 cloud =
      cloudOf({ pcl::PointXYZ(float(b.lh[0] - 0.0625), float(b.lh[1] + 0.0625), float(kDepth)),
                pcl::PointXYZ(float(b.rh[0] + 0.0625), float(b.rh[1]), float(kDepth)) });
  feed_.frame(skeletonOf(b), cloud);
  EXPECT_FLOAT_EQ(0.3125f, det_.calib.maxLeft);
  EXPECT_FLOAT_EQ(0.3125f, det_.calib.maxRight);
  EXPECT_FLOAT_EQ(0.0625f, det_.calib.maxHands);
}

TEST_F(TeleopTest, UntrackedHandsAndShouldersKeepTheirLastCapturedPositions)
{
  enterCalibrationModeDirectly();
  // Frame 0: only the left side is tracked; the right side was never seen and sits at the origin.
  Body b = neutralBody();
  b.lh[0] = -0.625;
  body_msgs::Skeleton s = skeletonOf(b);
  s.right_hand.confidence = 0.25f;
  s.right_shoulder.confidence = 0.25f;
  feed_.frame(s, handPoints(b));
  EXPECT_FLOAT_EQ(0.375f, det_.calib.maxLeft);
  EXPECT_FLOAT_EQ(0.0f, det_.calib.maxRight);

  // Frame 1: both sides tracked.
  b.rh[0] = 0.75;
  feed_.frame(b);
  EXPECT_FLOAT_EQ(0.5f, det_.calib.maxRight);

  // Frame 2: the left hand and the right shoulder are lost; their last positions are used.
  Body moved = b;
  moved.lh[0] = -0.25;  // would give 0 if it were read
  moved.rs[0] = 0.5;    // would give 0.25 if it were read
  s = skeletonOf(moved);
  s.left_hand.confidence = 0.0f;
  s.right_shoulder.confidence = 0.0f;
  feed_.frame(s, handPoints(moved));
  EXPECT_FLOAT_EQ(0.375f, det_.calib.maxLeft);
  EXPECT_FLOAT_EQ(0.5f, det_.calib.maxRight);
  EXPECT_EQ(3, det_.calibNum);
}

// ---------------------------------------------------------------------------
// Aggregation

TEST(CalibrationAggregation, EachMaximumIsTakenOverAllRecordsSeparately)
{
  struct Case
  {
    const char* name;
    std::vector<float> right, left, hands;  // one entry per record
    float maxRight, maxLeft, maxHands;
  };
  const std::vector<Case> cases = {
    { "maxima from different records", { 0.1f, 0.7f, 0.2f }, { 0.3f, 0.5f, 0.4f }, { 0.6f, 0.1f, 0.3f }, 0.7f, 0.5f,
      0.6f },
    { "all zero", { 0, 0, 0 }, { 0, 0, 0 }, { 0, 0, 0 }, 0, 0, 0 },
    { "no records", {}, {}, {}, 0, 0, 0 },
    { "not-a-number never replaces a maximum", { kNaN, 0.2f, kNaN }, { 0.4f, kNaN, 0.1f }, { kNaN, kNaN, kNaN }, 0.2f,
      0.4f, 0 },
    { "last record largest", { 0.1f, 0.2f, 0.3f }, { 0.1f, 0.2f, 0.3f }, { 0.1f, 0.2f, 0.3f }, 0.3f, 0.3f, 0.3f },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    resetProcessState();
    RecordingOutputs out;
    HandDetector d(out);
    for (size_t i = 0; i < c.right.size(); ++i)
    {
      HandDetector::calibrationBundle r;
      r.maxRight = c.right[i];
      r.maxLeft = c.left[i];
      r.maxHands = c.hands[i];
      d.calibData.push_back(r);
    }
    // The working record holds the last frame's measurement, larger than every record: it must not count.
    d.calib.maxRight = d.calib.maxLeft = d.calib.maxHands = 5.0f;
    d.calib.isCalibrated = true;
    d.calibNum = 10;
    d.armCalibrationDataProcessing();
    EXPECT_EQ(11, d.calibNum);
    EXPECT_EQ(c.maxRight, d.calib.maxRight);
    EXPECT_EQ(c.maxLeft, d.calib.maxLeft);
    EXPECT_EQ(c.maxHands, d.calib.maxHands);
    EXPECT_TRUE(d.calib.isCalibrated) << "isCalibrated is carried along unchanged";
  }
}

TEST_F(TeleopTest, MaximaOfTheCalibrationFramesAreAggregatedOnTheNextFreshCall)
{
  enterCalibrationModeDirectly();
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
    feed_.frame(b);
  }
  ASSERT_EQ(10, det_.calibNum);
  EXPECT_FLOAT_EQ(0.25f, det_.calib.maxHands) << "before the aggregation calib holds the last frame";
  console_.take();
  const size_t published = out_.log.size();
  const int lastSkel = det_.lastskelseq, lastCloud = det_.lastcloudseq;

  // A new skeleton while the stored cloud is the one already used: not fresh, nothing happens.
  const double t = feed_.time() + 1.0;
  feed_.skeleton(skeletonOf(neutralBody()), t);
  EXPECT_EQ(10, det_.calibNum);

  // A new cloud 0.5 s away: fresh, so the maxima are aggregated, but no pair is formed.
  feed_.cloud(handPoints(neutralBody()), t + 0.5);
  EXPECT_EQ(11, det_.calibNum);
  EXPECT_FLOAT_EQ(0.5f, det_.calib.maxLeft);
  EXPECT_FLOAT_EQ(0.3125f, det_.calib.maxRight);
  EXPECT_FLOAT_EQ(0.625f, det_.calib.maxHands);
  EXPECT_EQ(lastSkel, det_.lastskelseq);
  EXPECT_EQ(lastCloud, det_.lastcloudseq);
  EXPECT_EQ(published, out_.log.size());
  EXPECT_EQ("", console_.take());

  // The next pair drives the turtle with these maxima and prints no prompt.
  feed_.cloud(handPoints(neutralBody()), t);
  EXPECT_EQ(11, det_.calibNum);
  EXPECT_EQ("", console_.take());
  const std::vector<turtlesim::Velocity> v = out_.velocities();
  ASSERT_EQ(1u, v.size());
  // Neutral body: left hand 0.25 out, over maxRight 0.3125 -> 0.8; right hand 0.25 out, over maxLeft 0.5 -> 0.5.
  EXPECT_NEAR(1.6f, v[0].angular, 1e-6);
  EXPECT_EQ(0.0f, v[0].linear);
  EXPECT_LE(det_.calibData.size(), 10u);
}

// ---------------------------------------------------------------------------
// Readings and the velocity command

TEST(TeleopArithmetic, CalcDistIsTheAbsoluteDifference)
{
  RecordingOutputs out;
  HandDetector d(out);
  struct Case
  {
    float a, b, expected;
  };
  const Case cases[] = { { 0.6f, 0.2f, 0.4f }, { 0.2f, 0.6f, 0.4f }, { -0.75f, 0.25f, 1.0f },
                         { 0.3f, 0.3f, 0.0f }, { -1.5f, -1.25f, 0.25f } };
  for (const Case& c : cases)
    EXPECT_NEAR(c.expected, d.calcDist(c.a, c.b), 1e-6) << c.a << " " << c.b;
  EXPECT_TRUE(std::isnan(d.calcDist(kNaN, 0.5f)));
}

TEST(TeleopArithmetic, CalcPercValIsTheFractionCappedAtOne)
{
  RecordingOutputs out;
  HandDetector d(out);
  struct Case
  {
    float a, b, expected;
  };
  const Case cases[] = {
    { 0.25f, 0.5f, 0.5f }, { 0.5f, 0.5f, 1.0f }, { 0.75f, 0.5f, 1.0f }, { 0.0f, 0.5f, 0.0f },
    { 0.5f, 0.0f, 1.0f },  // any positive distance over a zero maximum
    { -0.25f, 0.5f, -0.5f },  // no lower bound
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, d.calcPercVal(c.a, c.b)) << c.a << " / " << c.b;
  EXPECT_TRUE(std::isnan(d.calcPercVal(0.0f, 0.0f)));
}

struct DriveCase
{
  const char* name;
  double lh[2], rh[2];                // hands; shoulders at (-0.25, 0) and (0.25, 0)
  double lhipY, rhipY;                // hips at x -0.125 and 0.125
  float maxRight, maxLeft, maxHands;  // calibration
  double lscale, ascale;
  float left, right, height;          // expected readings (NaN: not a number)
  float angular, linear;              // expected command
};

const float kM = 0.25f;  // maxRight
const float kL = 0.5f;   // maxLeft
const float kH = 0.5f;   // maxHands

const DriveCase kDriveCases[] = {
  // The left reading is over maxRight and the right one over maxLeft.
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
  // Zero maxima: a positive distance reads 1, a zero distance not-a-number, and
  // a not-a-number never reaches the command.
  { "zero maxRight, left arm out", { -0.5, 0 }, { 0.5, 0 }, 0.5, 0.5, 0, kL, kH, 2, 2, 1.0f, 0.5f, 0, 2.0f, 0 },
  { "zero maxRight, left hand at its shoulder", { -0.25, 0 }, { 0.5, 0 }, 0.5, 0.5, 0, kL, kH, 2, 2, kNaN, 0.5f, 0,
    -1.0f, 0 },
  { "zero maxLeft, right hand at its shoulder", { -0.375, 0 }, { 0.25, 0 }, 0.5, 0.5, kM, 0, kH, 2, 2, 0.5f, kNaN,
    0, 0, 0 },
  { "zero maxHands, hand level with the shoulder", { -0.5, 0 }, { 0.25, 0 }, 0.5, 0.5, kM, kL, 0, 2, 2, 1.0f, 0,
    kNaN, 2.0f, 0 },
  { "zero maxHands, hand raised", { -0.25, -0.125 }, { 0.25, 0 }, 0.5, 0.5, kM, kL, 0, 2, 2, 0, 0, 1.0f, 0, 2.0f },
  { "zero maxHands, hands lower than the hips", { -0.25, 0 }, { 0.25, 0.75 }, -0.5, 0.5, kM, kL, 0, 2, 2, 0, 0, 0,
    0, 0 },
  { "nothing calibrated, hands at the shoulders", { -0.25, 0 }, { 0.25, 0 }, 0.5, 0.5, 0, 0, 0, 2, 2, kNaN, kNaN,
    kNaN, 0, 0 },
};

TEST(TurtleCommand, VelocityCases)
{
  for (const DriveCase& c : kDriveCases)
  {
    SCOPED_TRACE(c.name);
    resetProcessState();
    RecordingOutputs out;
    ConsoleCapture console;
    HandDetector d(out, c.lscale, c.ascale);
    d.calibNum = 11;
    d.calib.maxRight = c.maxRight;
    d.calib.maxLeft = c.maxLeft;
    d.calib.maxHands = c.maxHands;
    CALIB_FLAG = 1;
    RECOG_FLAG = 0;
    Feeder feed(d);
    Body b = neutralBody();
    b.lh[0] = c.lh[0];
    b.lh[1] = c.lh[1];
    b.rh[0] = c.rh[0];
    b.rh[1] = c.rh[1];
    b.lhip[1] = c.lhipY;
    b.rhip[1] = c.rhipY;
    feed.frame(b);

    expectSameOrBothNaN(c.left, d.left_pub, "left_pub");
    expectSameOrBothNaN(c.right, d.right_pub, "right_pub");
    expectSameOrBothNaN(c.height, d.height_pub, "height_pub");
    const std::vector<turtlesim::Velocity> v = out.velocities();
    ASSERT_EQ(1u, v.size());
    EXPECT_TRUE(std::isfinite(v[0].angular));
    EXPECT_TRUE(std::isfinite(v[0].linear));
    EXPECT_NEAR(c.angular, v[0].angular, 2e-6);
    EXPECT_NEAR(c.linear, v[0].linear, 2e-6);
    // The command goes out before the hand clouds and the Hands message.
    EXPECT_EQ(Publication::VELOCITY, out.log.front().kind);
    EXPECT_EQ(Publication::HANDS, out.log.back().kind);
  }
}

TEST(TurtleCommand, NotANumberStaysInTheUnscaledValuesButNotInTheCommand)
{
  resetProcessState();
  RecordingOutputs out;
  ConsoleCapture console;
  HandDetector d(out);
  d.calibNum = 11;  // nothing was measured: all maxima 0
  CALIB_FLAG = 1;
  RECOG_FLAG = 0;
  Feeder feed(d);
  Body b = neutralBody();
  b.lh[0] = b.ls[0];
  b.lh[1] = b.ls[1];
  b.rh[0] = b.rs[0];
  feed.frame(b);
  EXPECT_TRUE(std::isnan(d.angular_));
  EXPECT_TRUE(std::isnan(d.linear_));
  ASSERT_EQ(1u, out.velocities().size());
  EXPECT_EQ(0.0f, out.velocities()[0].angular);
  EXPECT_EQ(0.0f, out.velocities()[0].linear);
}

TEST_F(TeleopTest, UntrackedJointsKeepTheirLastPositionsInTheReadings)
{
  det_.calibNum = 11;
  det_.calib.maxRight = kM;
  det_.calib.maxLeft = kL;
  det_.calib.maxHands = kH;
  Body b = neutralBody();
  b.lh[0] = -0.375;  // 0.125 out -> 0.5
  b.rh[0] = 0.5;     // 0.25 out -> 0.5
  feed_.frame(b);
  EXPECT_FLOAT_EQ(0.5f, det_.left_pub);

  // The left hand and the right shoulder are lost and reported elsewhere.
  Body moved = b;
  moved.lh[0] = -1.0;
  moved.rs[0] = 0.5;
  body_msgs::Skeleton s = skeletonOf(moved);
  s.left_hand.confidence = 0.4f;
  s.right_shoulder.confidence = 0.0f;
  enterCalibrationModeDirectly();
  feed_.frame(s, handPoints(moved));
  EXPECT_FLOAT_EQ(0.5f, det_.left_pub);
  EXPECT_FLOAT_EQ(0.5f, det_.right_pub);
  ASSERT_EQ(1u, out_.velocities().size());
  EXPECT_FLOAT_EQ(-1.0f, out_.velocities()[0].angular);
}

TEST_F(TeleopTest, NoCommandOutsideCalibrationModeButTheReadingsAreStillTaken)
{
  det_.calibNum = 11;
  det_.calib.maxRight = kM;
  det_.calib.maxLeft = kL;
  det_.calib.maxHands = kH;
  Body b = neutralBody();
  b.lh[0] = -0.375;
  feed_.frame(b);  // recognition mode
  EXPECT_FLOAT_EQ(0.5f, det_.left_pub);
  EXPECT_EQ(0.0, det_.angular_);

  DIST_FLAG = 1;
  RECOG_FLAG = 0;
  b.lh[0] = -0.4375;
  feed_.frame(b);  // distance mode
  EXPECT_FLOAT_EQ(0.75f, det_.left_pub);
  EXPECT_EQ(0u, out_.count(Publication::VELOCITY));
  EXPECT_EQ(2u, out_.count(Publication::HANDS));

  // A command sets the unscaled values; the next frame outside calibration mode zeroes them.
  DIST_FLAG = 0;
  enterCalibrationModeDirectly();
  feed_.frame(b);
  EXPECT_EQ(0.75, det_.angular_);
  CALIB_FLAG = 0;
  RECOG_FLAG = 1;
  feed_.frame(b);
  EXPECT_EQ(0.0, det_.angular_);
  EXPECT_EQ(0.0, det_.linear_);
  EXPECT_EQ(1u, out_.count(Publication::VELOCITY));
}

TEST_F(TeleopTest, TheDriveEndsWithTheHundredthCommand)
{
  det_.calibNum = 11;
  det_.calib.maxRight = kM;
  det_.calib.maxLeft = kL;
  det_.calib.maxHands = kH;
  enterCalibrationModeDirectly();
  for (int i = 1; i <= 100; ++i)
  {
    feed_.frame(neutralBody());
    ASSERT_EQ(size_t(i), out_.count(Publication::VELOCITY));
    if (i < 100)
    {
      ASSERT_EQ(1, CALIB_FLAG) << "after command " << i;
      ASSERT_EQ(0, RECOG_FLAG) << "after command " << i;
      ASSERT_EQ(i, turtlePubCounter);
    }
  }
  EXPECT_EQ(0, CALIB_FLAG);
  EXPECT_EQ(1, RECOG_FLAG);
  EXPECT_EQ(0, DIST_FLAG);
  EXPECT_EQ(0, turtlePubCounter);
  EXPECT_EQ(0, tRecogCounter) << "recognition ran during the drive";

  feed_.frame(neutralBody());
  EXPECT_EQ(100u, out_.count(Publication::VELOCITY));
  EXPECT_EQ(1, tRecogCounter) << "recognition did not run after the drive";
  EXPECT_EQ(101u, out_.count(Publication::HANDS));
}

TEST_F(TeleopTest, GestureCalibrationDriveAndASecondStayWithoutCalibration)
{
  gesture(LEFT_SHOULDER);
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
    feed_.frame(b);
  }
  EXPECT_EQ(10, det_.calibNum);
  EXPECT_EQ(0u, out_.count(Publication::VELOCITY));
  const std::string calibrationText = console_.take();
  EXPECT_NE(std::string::npos, calibrationText.find(kCalibrationStart));
  EXPECT_NE(std::string::npos, calibrationText.find(kArmsUp));

  // The drive: left hand 0.125 out over maxRight 0.25 (0.5), right hand
  // 0.0625 out over maxLeft 0.5 (0.125), left hand 0.25 up over 0.5.
  Body drive = neutralBody();
  drive.lh[0] = -0.375;
  drive.lh[1] = -0.25;
  drive.rh[0] = 0.3125;
  for (int i = 0; i < 100; ++i)
    feed_.frame(drive);
  EXPECT_EQ(11, det_.calibNum);
  std::vector<turtlesim::Velocity> v = out_.velocities();
  ASSERT_EQ(100u, v.size());
  for (const turtlesim::Velocity& cmd : v)
  {
    EXPECT_FLOAT_EQ(1.0f, cmd.angular);
    EXPECT_FLOAT_EQ(1.0f, cmd.linear);
  }
  EXPECT_EQ(1, RECOG_FLAG);
  EXPECT_EQ(0, CALIB_FLAG);
  EXPECT_EQ("", console_.take()) << "the drive printed";

  // Back in recognition: the gesture works again and the second stay drives at once.
  gesture(LEFT_SHOULDER);
  EXPECT_EQ(100u, out_.count(Publication::VELOCITY));
  console_.take();
  Body second = drive;
  second.rh[0] = 0.75;  // 0.5 out over maxLeft: 1, the right arm steers
  feed_.frame(second);
  const std::string text = console_.take();
  EXPECT_EQ(std::string::npos, text.find("Kalibracija")) << text;
  EXPECT_EQ(std::string::npos, text.find(kMeasured)) << text;
  EXPECT_NE(std::string::npos, text.find("Usli u calib flag\n")) << text;
  v = out_.velocities();
  ASSERT_EQ(101u, v.size());
  EXPECT_FLOAT_EQ(-2.0f, v[100].angular);
  EXPECT_FLOAT_EQ(0.5f, det_.calib.maxLeft) << "the maxima are kept";
  EXPECT_FLOAT_EQ(0.25f, det_.calib.maxRight);
  EXPECT_FLOAT_EQ(0.5f, det_.calib.maxHands);

  // The second stay is a full 100 commands again.
  for (int i = 0; i < 98; ++i)
    feed_.frame(second);
  EXPECT_EQ(1, CALIB_FLAG);
  feed_.frame(second);
  EXPECT_EQ(200u, out_.count(Publication::VELOCITY));
  EXPECT_EQ(0, CALIB_FLAG);
  EXPECT_EQ(11, det_.calibNum);
  EXPECT_LE(det_.calibData.size(), 10u);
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

TEST_F(TeleopTest, DistanceModePrintsTwentyOneReadoutsThenClearsTheConsole)
{
  feed_.frame(neutralBody());
  feed_.frame(handsTogether());
  // Right hand on the left hip, left hand 0.5 away from it.
  Body onHip = rightHandOn(LEFT_HIP);
  onHip.lh[0] = onHip.rh[0] + 0.3;
  onHip.lh[1] = onHip.rh[1] + 0.4;
  feed_.frame(onHip);
  console_.take();

  // Each read-out shows the hands of the previous frame: the table is refreshed after it.
  for (int n = 1; n <= 21; ++n)
  {
    SCOPED_TRACE("read-out " + std::to_string(n));
    feed_.frame(handsApart(n + 1));
    const int tenths = n == 1 ? 5 : n;
    std::string expected = readout(tenths, n);
    if (n == 1)
      expected = " RHANDP i LEFT_HIPPOS\n" + expected;  // the switching frame
    if (n == 21)
      expected += std::string(50, '\n');
    EXPECT_EQ(expected, console_.take());
    EXPECT_EQ(n == 21 ? 0 : 1, DIST_FLAG);
    EXPECT_EQ(n == 21 ? 1 : 0, RECOG_FLAG);
    EXPECT_EQ(n == 21 ? 0 : n, distCounter);
  }
  EXPECT_EQ(0, CALIB_FLAG);

  // Recognition again, no read-out: the hands 2.2 apart touch nothing.
  feed_.frame(neutralBody());
  EXPECT_EQ("", console_.take());
  EXPECT_EQ(0, distCounter);
  EXPECT_EQ(0u, out_.count(Publication::VELOCITY));

  // A second stay counts from 1 again.
  feed_.frame(handsTogether());
  onHip.lh[0] = onHip.rh[0] + 0.06;
  onHip.lh[1] = onHip.rh[1] + 0.08;
  feed_.frame(onHip);
  console_.take();
  feed_.frame(neutralBody());
  EXPECT_EQ(" RHANDP i LEFT_HIPPOS\n" + readout(1, 1), console_.take());
}

TEST_F(TeleopTest, ClsWritesFiftyNewlines)
{
  det_.cls();
  EXPECT_EQ(std::string(50, '\n'), console_.take());
}

}  // namespace
}  // namespace tavrel_kinect

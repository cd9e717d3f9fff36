// Pose recognition: one pass over the joint table per frame, its steps and
// guards, the events it delivers, the pose reports it prints, and where the
// frame cycle runs it (before the joint table is refreshed).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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
using test::emptyCloud;

/** Keeps the Hands messages and counts the velocity commands. */
class RecordingOutputs : public FrameOutputs
{
public:
  void publishHandCloud(int, const sensor_msgs::PointCloud2&) override {}
  void publishHands(const body_msgs::Hands& hands) override { handsMessages.push_back(hands); }
  void publishVelocity(const turtlesim::Velocity&) override { ++velocities; }
  void cloudRejected(const std::string&) override {}

  std::vector<body_msgs::Hands> handsMessages;
  int velocities = 0;
};

const uint32_t kIdle = 99;
const uint32_t kArmed = 100;

/** Subjects of the pose reports by pose code (0 and 4..14). */
const char* const kJointNames[kJointCount] = {
  "HEAD",          nullptr,        nullptr,         nullptr,        "RIGHT_SHOULDERPOS",
  "LEFT_SHOULDERPOS", "RIGHT_ELBOWPOS", "LEFT_ELBOWPOS", "TORSOPOS", "LEFT_HIPPOS",
  "RIGHT_HIPPOS",  "LEFT_KNEEPOS", "RIGHT_KNEEPOS", "LEFT_FOOTPOS", "RIGHT_FOOTPOS",
};

std::string report(int code, int hand)
{
  return std::string(hand == RIGHT_HAND ? " RHANDP i " : " LHANDP i ") + kJointNames[code] + "\n";
}

const char* const kHandsReport = " RHANDP i LHAND\n";
const char* const kArming = "HANDSTOGETHER \n ";
const char* const kClean = "Clean state machine \n";
const char* const kCalibration = "Usli u calib flag\n";

/**
 * A standing person facing the camera, in metres: every two joints lie at
 * least 0.3 apart in the x-y plane and the hands are away from everything,
 * so that nothing touches until a test moves a hand.
 */
void standingPose(pcl::PointXYZ* p)
{
  p[HEAD] = pcl::PointXYZ(0.0f, 0.65f, 2.0f);
  p[LEFT_HAND] = pcl::PointXYZ(0.7f, 0.0f, 1.8f);
  p[RIGHT_HAND] = pcl::PointXYZ(-0.7f, 0.0f, 1.8f);
  p[UNUSED_JOINT] = pcl::PointXYZ(0.0f, 0.0f, 0.0f);
  p[RIGHT_SHOULDER] = pcl::PointXYZ(-0.2f, 0.45f, 2.0f);
  p[LEFT_SHOULDER] = pcl::PointXYZ(0.2f, 0.45f, 2.0f);
  p[RIGHT_ELBOW] = pcl::PointXYZ(-0.35f, 0.15f, 1.9f);
  p[LEFT_ELBOW] = pcl::PointXYZ(0.35f, 0.15f, 1.9f);
  p[TORSO] = pcl::PointXYZ(0.0f, 0.2f, 2.0f);
  p[LEFT_HIP] = pcl::PointXYZ(0.15f, -0.15f, 2.0f);
  p[RIGHT_HIP] = pcl::PointXYZ(-0.15f, -0.15f, 2.0f);
  p[LEFT_KNEE] = pcl::PointXYZ(0.15f, -0.5f, 2.0f);
  p[RIGHT_KNEE] = pcl::PointXYZ(-0.15f, -0.5f, 2.0f);
  p[LEFT_FOOT] = pcl::PointXYZ(0.15f, -0.9f, 2.0f);
  p[RIGHT_FOOT] = pcl::PointXYZ(-0.15f, -0.9f, 2.0f);
}

pcl::PointXYZ offset(const pcl::PointXYZ& p, float dx, float dy, float dz)
{
  return pcl::PointXYZ(p.x + dx, p.y + dy, p.z + dz);
}

class RecognitionTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    resetProcessState();
    freshTable();
  }

  /** The standing pose with every joint but index 3 tracked. */
  void freshTable()
  {
    standingPose(p_);
    for (int i = 0; i < kJointCount; ++i)
      a_[i] = i != UNUSED_JOINT;
  }

  /** One recognition pass over the test's table; returns what it printed. */
  std::string pass()
  {
    console_.take();
    detector_.tRecognition(p_, a_);
    return console_.take();
  }

  /**
   * Puts @p hand on joint @p joint: 0.036 away in the x-y plane (a touch
   * for every joint), 0.3 away in depth, which the planar tests ignore.
   */
  void touch(int hand, int joint)
  {
    p_[hand] = offset(p_[joint], 0.03f, -0.02f, hand == RIGHT_HAND ? 0.3f : -0.3f);
  }

  /** Brings the hands together, 0.05 apart in space, away from every joint. */
  void handsTogether()
  {
    p_[LEFT_HAND] = pcl::PointXYZ(0.7f, 0.0f, 1.5f);
    p_[RIGHT_HAND] = offset(p_[LEFT_HAND], -0.03f, 0.03f, 0.0245f);
  }

  /** Moves both hands back to where they touch nothing. */
  void handsApart()
  {
    pcl::PointXYZ neutral[kJointCount];
    standingPose(neutral);
    p_[LEFT_HAND] = neutral[LEFT_HAND];
    p_[RIGHT_HAND] = neutral[RIGHT_HAND];
  }

  RecordingOutputs outputs_;
  HandDetector detector_{ outputs_ };
  pcl::PointXYZ p_[kJointCount];
  bool a_[kJointCount] = {};
  ConsoleCapture console_;
};

/** Recognition after its silent first call. */
class RecognitionPass : public RecognitionTest
{
protected:
  void SetUp() override
  {
    RecognitionTest::SetUp();
    restart();
  }

  /** Start values again, and the first (skipped) call already made. */
  void restart()
  {
    resetProcessState();
    freshTable();
    ASSERT_EQ("", pass());
  }
};

TEST_F(RecognitionTest, FirstCallDoesNothingWhateverTheTableHolds)
{
  // Armed record, hands together on the left shoulder, left hand allowed.
  eventState(rightState, 100);
  LHAND_FLAG = 1;
  touch(RIGHT_HAND, LEFT_SHOULDER);
  p_[LEFT_HAND] = offset(p_[RIGHT_HAND], 0.01f, 0.0f, 0.0f);
  const stateMachine right = rightState;
  const stateMachine left = leftState;

  EXPECT_EQ("", pass());
  EXPECT_EQ(1, RECOG_FLAG);
  EXPECT_EQ(0, CALIB_FLAG);
  EXPECT_EQ(1, LHAND_FLAG);
  EXPECT_EQ(-1, STATE_BEFORE);
  EXPECT_EQ(right.state1, rightState.state1);
  EXPECT_EQ(left.state1, leftState.state1);

  // The second call works on the same table: the left record is armed by the
  // hands, then both records switch to calibration mode on the left shoulder.
  EXPECT_EQ(std::string(kHandsReport) + kCalibration + report(5, RIGHT_HAND) + kCalibration, pass());
  EXPECT_EQ(0, RECOG_FLAG);
  EXPECT_EQ(1, CALIB_FLAG);
  EXPECT_EQ(kIdle, rightState.state1);
  EXPECT_EQ(kIdle, leftState.state1);
}

TEST_F(RecognitionPass, RightHandHeldAtTheHead)
{
  eventState(rightState, 100);
  touch(RIGHT_HAND, HEAD);
  EXPECT_EQ(kClean + report(HEAD, RIGHT_HAND), pass());
  EXPECT_EQ(kIdle, rightState.state1);
  EXPECT_EQ(kClean, pass());
  EXPECT_EQ(kClean, pass());

  // Disarmed: the left shoulder now only reports.
  touch(RIGHT_HAND, LEFT_SHOULDER);
  EXPECT_EQ(report(LEFT_SHOULDER, RIGHT_HAND), pass());
  EXPECT_EQ(1, RECOG_FLAG);
  EXPECT_EQ(0, CALIB_FLAG);
}

TEST_F(RecognitionPass, HeadTouchUsesTheWiderPlanarThreshold)
{
  // 0.07 from the head in the plane and 0.5 in depth: a touch for the head...
  p_[RIGHT_HAND] = offset(p_[HEAD], 0.07f, 0.0f, 0.5f);
  EXPECT_EQ(kClean + report(HEAD, RIGHT_HAND), pass());
  // ...but not for another joint.
  p_[RIGHT_HAND] = offset(p_[TORSO], 0.07f, 0.0f, 0.0f);
  EXPECT_EQ("", pass());
  p_[RIGHT_HAND] = offset(p_[TORSO], 0.0f, -0.05f, 1.0f);
  EXPECT_EQ(report(TORSO, RIGHT_HAND), pass());
}

TEST_F(RecognitionPass, HandsTouchInSpace)
{
  struct HandsCase
  {
    float dx, dy, dz;
    bool together;
  };
  const HandsCase cases[] = {
    { 0.0f, 0.0f, 0.07f, true },    // only in depth
    { 0.05f, 0.0f, 0.07f, true },   // 0.086
    { 0.05f, 0.05f, 0.05f, true },  // 0.087
    { 0.07f, 0.0f, 0.07f, false },  // 0.099
    { 0.01f, 0.01f, 0.5f, false },  // close in the plane, far in depth
  };
  for (const HandsCase& c : cases)
  {
    SCOPED_TRACE(std::to_string(c.dx) + ", " + std::to_string(c.dy) + ", " + std::to_string(c.dz));
    restart();
    p_[LEFT_HAND] = pcl::PointXYZ(0.7f, 0.0f, 1.5f);
    p_[RIGHT_HAND] = offset(p_[LEFT_HAND], c.dx, c.dy, c.dz);
    EXPECT_EQ(c.together ? kHandsReport : "", pass());
    EXPECT_EQ(c.together ? kArmed : 0u, rightState.state1);
  }
}

TEST_F(RecognitionPass, BothHandsAtTheHead)
{
  LHAND_FLAG = 1;
  eventState(rightState, 100);
  eventState(leftState, 100);
  p_[RIGHT_HAND] = offset(p_[HEAD], -0.03f, 0.0f, 0.3f);
  p_[LEFT_HAND] = offset(p_[HEAD], 0.03f, 0.0f, -0.3f);
  // The second report has the same code: it stays silent.
  EXPECT_EQ(std::string(kClean) + report(HEAD, RIGHT_HAND) + kClean, pass());
  EXPECT_EQ(kIdle, rightState.state1);
  EXPECT_EQ(kIdle, leftState.state1);
  EXPECT_EQ(kIdle, leftState.state10);
}

TEST_F(RecognitionPass, LeftHandIgnoredWhileItsFlagIsClear)
{
  leftState.state1 = kIdle;
  for (int joint : { 0, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14 })
  {
    SCOPED_TRACE(joint);
    touch(LEFT_HAND, joint);
    EXPECT_EQ("", pass());
  }
  EXPECT_EQ(kIdle, leftState.state1);

  // The hands step still needs the left hand tracked, and arms only the right record.
  rightState.state1 = kIdle;
  handsTogether();
  EXPECT_EQ(std::string(kArming) + kHandsReport, pass());
  EXPECT_EQ(kArmed, rightState.state1);
  EXPECT_EQ(kIdle, leftState.state1);

  rightState.state1 = kIdle;
  a_[LEFT_HAND] = false;
  EXPECT_EQ("", pass());
  EXPECT_EQ(kIdle, rightState.state1);
}

TEST_F(RecognitionPass, UntrackedRightHandRunsNoRightStep)
{
  LHAND_FLAG = 1;
  eventState(rightState, 100);
  leftState.state1 = kIdle;
  a_[RIGHT_HAND] = false;
  // Both hands on the torso: together, and the right one on a joint.
  p_[RIGHT_HAND] = offset(p_[TORSO], 0.01f, 0.0f, 0.0f);
  p_[LEFT_HAND] = offset(p_[TORSO], -0.01f, 0.0f, 0.0f);
  EXPECT_EQ(report(TORSO, LEFT_HAND), pass());
  EXPECT_EQ(kArmed, rightState.state1);
  EXPECT_EQ(kIdle, leftState.state1);
  // Nor the calibration switch of an armed record.
  touch(RIGHT_HAND, LEFT_SHOULDER);
  EXPECT_EQ("", pass());
  EXPECT_EQ(1, RECOG_FLAG);
}

TEST_F(RecognitionPass, UntrackedJointIsNotTouched)
{
  for (int joint : { 0, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14 })
  {
    for (int hand : { RIGHT_HAND, LEFT_HAND })
    {
      SCOPED_TRACE("hand " + std::to_string(hand) + ", joint " + std::to_string(joint));
      restart();
      LHAND_FLAG = 1;
      eventState(rightState, 100);
      eventState(leftState, 100);
      a_[joint] = false;
      touch(hand, joint);
      EXPECT_EQ("", pass());
      EXPECT_EQ(kArmed, rightState.state1);
      EXPECT_EQ(kArmed, leftState.state1);
      EXPECT_EQ(1, RECOG_FLAG);
      EXPECT_EQ(1, LHAND_FLAG);
    }
  }
}

TEST_F(RecognitionPass, ReportOfEachHandOnEachJoint)
{
  for (int joint : { 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14 })
  {
    for (int hand : { RIGHT_HAND, LEFT_HAND })
    {
      SCOPED_TRACE("hand " + std::to_string(hand) + ", joint " + std::to_string(joint));
      restart();
      LHAND_FLAG = 1;
      // Idle records: the mode joints only report.
      rightState.state1 = leftState.state1 = kIdle;
      touch(hand, joint);
      EXPECT_EQ(report(joint, hand), pass());
      EXPECT_EQ(joint, STATE_BEFORE);
      EXPECT_EQ(1, RECOG_FLAG);
      EXPECT_EQ(1, LHAND_FLAG);
      // Held there: silent.
      EXPECT_EQ("", pass());
    }
  }
}

TEST_F(RecognitionPass, ReportRepeatsAreSuppressedAcrossHands)
{
  LHAND_FLAG = 1;
  touch(RIGHT_HAND, TORSO);
  EXPECT_EQ(report(TORSO, RIGHT_HAND), pass());
  handsApart();
  touch(LEFT_HAND, TORSO);
  EXPECT_EQ("", pass());
  handsApart();
  touch(RIGHT_HAND, RIGHT_HIP);
  EXPECT_EQ(report(RIGHT_HIP, RIGHT_HAND), pass());
  handsApart();
  touch(LEFT_HAND, TORSO);
  EXPECT_EQ(report(TORSO, LEFT_HAND), pass());
  handsApart();
  EXPECT_EQ("", pass());
  touch(LEFT_HAND, TORSO);
  EXPECT_EQ("", pass());
}

TEST_F(RecognitionPass, LeftFootReportedOncePerChangeOfCode)
{
  const std::vector<std::pair<int, std::string>> frames = {
    { LEFT_FOOT, report(LEFT_FOOT, RIGHT_HAND) },
    { LEFT_FOOT, "" },
    { LEFT_FOOT, "" },
    { TORSO, report(TORSO, RIGHT_HAND) },
    { LEFT_FOOT, report(LEFT_FOOT, RIGHT_HAND) },
  };
  for (size_t i = 0; i < frames.size(); ++i)
  {
    SCOPED_TRACE(i);
    touch(RIGHT_HAND, frames[i].first);
    EXPECT_EQ(frames[i].second, pass());
  }
}

TEST_F(RecognitionPass, LeftElbowToggleSwitchesTheLeftStepsThatFollow)
{
  struct ToggleCase
  {
    int32_t lhandBefore;
    int leftJoint;  // where the left hand rests; -1: nowhere
    std::string printed;
  };
  const std::string on = "LHAND 1" + report(LEFT_ELBOW, RIGHT_HAND);
  const std::string off = "LHAND 0" + report(LEFT_ELBOW, RIGHT_HAND);
  const std::vector<ToggleCase> cases = {
    { 0, -1, on },
    // The left steps for joints 4 to 6 came before the toggle.
    { 0, HEAD, on },
    { 0, RIGHT_SHOULDER, on },
    { 0, LEFT_SHOULDER, on },
    { 0, RIGHT_ELBOW, on },
    // Those for joints 8 to 14 come after it and run.
    { 0, TORSO, on + report(TORSO, LEFT_HAND) },
    { 0, LEFT_HIP, on + report(LEFT_HIP, LEFT_HAND) },
    { 0, RIGHT_HIP, on + report(RIGHT_HIP, LEFT_HAND) },
    { 0, LEFT_KNEE, on + report(LEFT_KNEE, LEFT_HAND) },
    { 0, RIGHT_FOOT, on + report(RIGHT_FOOT, LEFT_HAND) },
    // Switched off: before the toggle the left hand still reports, after it not.
    { 1, RIGHT_SHOULDER, report(RIGHT_SHOULDER, LEFT_HAND) + off },
    { 1, TORSO, off },
    { 1, RIGHT_FOOT, off },
  };
  for (const ToggleCase& c : cases)
  {
    SCOPED_TRACE("LHAND_FLAG " + std::to_string(c.lhandBefore) + ", left hand on " + std::to_string(c.leftJoint));
    restart();
    LHAND_FLAG = c.lhandBefore;
    eventState(rightState, 100);
    leftState.state1 = kIdle;
    if (c.leftJoint >= 0)
      touch(LEFT_HAND, c.leftJoint);
    touch(RIGHT_HAND, LEFT_ELBOW);
    EXPECT_EQ(c.printed, pass());
    EXPECT_EQ(1 - c.lhandBefore, LHAND_FLAG);
    EXPECT_EQ(kIdle, rightState.state1);
    EXPECT_EQ(1, RECOG_FLAG);
  }
}

TEST_F(RecognitionPass, LeftElbowToggledOnThenOffInOnePass)
{
  // Both hands on the left elbow, far apart in depth (not together); both records armed.
  eventState(rightState, 100);
  eventState(leftState, 100);
  p_[RIGHT_HAND] = offset(p_[LEFT_ELBOW], 0.02f, 0.01f, 0.1f);
  p_[LEFT_HAND] = offset(p_[LEFT_ELBOW], -0.02f, -0.01f, -0.1f);
  // The right step switches the left hand on, so the left step for the same
  // joint runs and switches it off again; its report repeats the code.
  EXPECT_EQ("LHAND 1" + report(LEFT_ELBOW, RIGHT_HAND) + "LHAND 0", pass());
  EXPECT_EQ(0, LHAND_FLAG);
  EXPECT_EQ(kIdle, rightState.state1);
  EXPECT_EQ(kIdle, leftState.state1);
}

TEST_F(RecognitionPass, ModeJointsOfAnArmedRecord)
{
  struct ModeCase
  {
    int joint;
    std::string printed;
    int32_t recog, calib, dist, lhand;
  };
  const ModeCase cases[] = {
    { LEFT_SHOULDER, kCalibration + report(LEFT_SHOULDER, RIGHT_HAND), 0, 1, 0, 0 },
    { LEFT_HIP, report(LEFT_HIP, RIGHT_HAND), 0, 0, 1, 0 },
    { LEFT_ELBOW, "LHAND 1" + report(LEFT_ELBOW, RIGHT_HAND), 1, 0, 0, 1 },
  };
  for (const ModeCase& c : cases)
  {
    for (uint32_t state1 : { kArmed, kIdle, 0u })
    {
      SCOPED_TRACE("joint " + std::to_string(c.joint) + ", state1 " + std::to_string(state1));
      restart();
      rightState.state1 = state1;
      touch(RIGHT_HAND, c.joint);
      if (state1 == kArmed)
      {
        EXPECT_EQ(c.printed, pass());
        EXPECT_EQ(c.recog, RECOG_FLAG);
        EXPECT_EQ(c.calib, CALIB_FLAG);
        EXPECT_EQ(c.dist, DIST_FLAG);
        EXPECT_EQ(c.lhand, LHAND_FLAG);
        EXPECT_EQ(kIdle, rightState.state1);
      }
      else
      {
        // Not armed: only the report.
        EXPECT_EQ(report(c.joint, RIGHT_HAND), pass());
        EXPECT_EQ(1, RECOG_FLAG);
        EXPECT_EQ(0, CALIB_FLAG);
        EXPECT_EQ(0, DIST_FLAG);
        EXPECT_EQ(0, LHAND_FLAG);
        EXPECT_EQ(state1, rightState.state1);
      }
    }
  }
}

TEST_F(RecognitionPass, BothRecordsArmedSwitchInStepOrder)
{
  struct BothCase
  {
    int rightJoint, leftJoint;
    std::string printed;
  };
  const BothCase cases[] = {
    { LEFT_SHOULDER, LEFT_HIP, kCalibration + report(LEFT_SHOULDER, RIGHT_HAND) + report(LEFT_HIP, LEFT_HAND) },
    { LEFT_HIP, LEFT_SHOULDER, kCalibration + report(LEFT_SHOULDER, LEFT_HAND) + report(LEFT_HIP, RIGHT_HAND) },
  };
  for (const BothCase& c : cases)
  {
    SCOPED_TRACE("right on " + std::to_string(c.rightJoint) + ", left on " + std::to_string(c.leftJoint));
    restart();
    LHAND_FLAG = 1;
    eventState(rightState, 100);
    eventState(leftState, 100);
    touch(RIGHT_HAND, c.rightJoint);
    touch(LEFT_HAND, c.leftJoint);
    // Calibration comes first in step order; the pass goes on after
    // recognition mode is cleared and ends in distance mode.
    EXPECT_EQ(c.printed, pass());
    EXPECT_EQ(0, RECOG_FLAG);
    EXPECT_EQ(0, CALIB_FLAG);
    EXPECT_EQ(1, DIST_FLAG);
    EXPECT_EQ(kIdle, rightState.state1);
    EXPECT_EQ(kIdle, leftState.state1);
  }
}

TEST_F(RecognitionPass, ArmedAndSwitchedInTheSamePass)
{
  struct SameCase
  {
    uint32_t state1;
    int joint;
    std::string printed;
    int32_t calib, dist;
  };
  const SameCase cases[] = {
    { kIdle, LEFT_SHOULDER, kArming + std::string(kHandsReport) + kCalibration + report(LEFT_SHOULDER, RIGHT_HAND),
      1, 0 },
    { 0u, LEFT_SHOULDER, kHandsReport + std::string(kCalibration) + report(LEFT_SHOULDER, RIGHT_HAND), 1, 0 },
    { kIdle, LEFT_HIP, kArming + std::string(kHandsReport) + report(LEFT_HIP, RIGHT_HAND), 0, 1 },
  };
  for (const SameCase& c : cases)
  {
    SCOPED_TRACE("state1 " + std::to_string(c.state1) + ", joint " + std::to_string(c.joint));
    restart();
    rightState.state1 = c.state1;
    // Both hands on the joint: together, and the right one touching it.
    touch(RIGHT_HAND, c.joint);
    p_[LEFT_HAND] = offset(p_[RIGHT_HAND], 0.0f, 0.0f, 0.05f);
    EXPECT_EQ(c.printed, pass());
    EXPECT_EQ(0, RECOG_FLAG);
    EXPECT_EQ(c.calib, CALIB_FLAG);
    EXPECT_EQ(c.dist, DIST_FLAG);
    EXPECT_EQ(kIdle, rightState.state1);
  }
}

TEST_F(RecognitionPass, LeftHandArmsWithTheRightOneWhileItsFlagIsSet)
{
  LHAND_FLAG = 1;
  cleanState(rightState);
  cleanState(leftState);
  handsTogether();
  // Each record that was idle announces its arming; one report.
  EXPECT_EQ(std::string(kArming) + kArming + kHandsReport, pass());
  EXPECT_EQ(kArmed, rightState.state1);
  EXPECT_EQ(kArmed, leftState.state1);
  EXPECT_EQ("", pass());

  // The left record alone switches to calibration mode.
  handsApart();
  touch(LEFT_HAND, LEFT_SHOULDER);
  EXPECT_EQ(kCalibration + report(LEFT_SHOULDER, LEFT_HAND), pass());
  EXPECT_EQ(1, CALIB_FLAG);
  EXPECT_EQ(kIdle, leftState.state1);
  EXPECT_EQ(kArmed, rightState.state1);
}

// ---------------------------------------------------------------------------
// printRecog on its own

TEST_F(RecognitionTest, PoseReportTexts)
{
  const std::vector<std::pair<int, const char*>> texts = {
    { 0, "HEAD" },           { 4, "RIGHT_SHOULDERPOS" }, { 5, "LEFT_SHOULDERPOS" }, { 6, "RIGHT_ELBOWPOS" },
    { 7, "LEFT_ELBOWPOS" },  { 8, "TORSOPOS" },          { 9, "LEFT_HIPPOS" },      { 10, "RIGHT_HIPPOS" },
    { 11, "LEFT_KNEEPOS" },  { 12, "RIGHT_KNEEPOS" },    { 13, "LEFT_FOOTPOS" },    { 14, "RIGHT_FOOTPOS" },
    { 100, "LHAND" },
  };
  for (int lr : { 2, 1, 0, 3, -2 })
  {
    for (int code = -3; code <= 103; ++code)
    {
      SCOPED_TRACE("code " + std::to_string(code) + ", LR " + std::to_string(lr));
      std::string subject;
      for (const auto& t : texts)
        if (t.first == code)
          subject = t.second;
      STATE_BEFORE = -50;
      console_.take();
      detector_.printRecog(code, lr);
      if (subject.empty())
      {
        EXPECT_EQ("", console_.take());
        EXPECT_EQ(-50, STATE_BEFORE);
      }
      else
      {
        EXPECT_EQ((lr == 2 ? " RHANDP i " : " LHANDP i ") + subject + "\n", console_.take());
        EXPECT_EQ(code, STATE_BEFORE);
        detector_.printRecog(code, lr == 2 ? 1 : 2);
        EXPECT_EQ("", console_.take());
      }
    }
  }
}

TEST_F(RecognitionTest, CodeWithoutReportKeepsTheLastCode)
{
  detector_.printRecog(8, 2);
  EXPECT_EQ(" RHANDP i TORSOPOS\n", console_.take());
  for (int code : { 1, 2, 3, 15, 99, 101, -1 })
    detector_.printRecog(code, 2);
  EXPECT_EQ("", console_.take());
  detector_.printRecog(8, 1);
  EXPECT_EQ("", console_.take());
  EXPECT_EQ(8, STATE_BEFORE);
}

// ---------------------------------------------------------------------------
// Where the frame cycle runs recognition

typedef body_msgs::SkeletonJoint body_msgs::Skeleton::*JointMember;

const JointMember kTableJoints[kJointCount] = {
  &body_msgs::Skeleton::head,           &body_msgs::Skeleton::left_hand,     &body_msgs::Skeleton::right_hand,
  nullptr,                              &body_msgs::Skeleton::right_shoulder, &body_msgs::Skeleton::left_shoulder,
  &body_msgs::Skeleton::right_elbow,    &body_msgs::Skeleton::left_elbow,     &body_msgs::Skeleton::torso,
  &body_msgs::Skeleton::left_hip,       &body_msgs::Skeleton::right_hip,      &body_msgs::Skeleton::left_knee,
  &body_msgs::Skeleton::right_knee,     &body_msgs::Skeleton::left_foot,      &body_msgs::Skeleton::right_foot,
};

/** A one-skeleton message holding the joints of table @p p, all tracked. */
body_msgs::Skeletons skeletonOf(const pcl::PointXYZ* p)
{
  body_msgs::Skeletons msg;
  msg.skeletons.resize(1);
  body_msgs::Skeleton& s = msg.skeletons[0];
  for (int i = 0; i < kJointCount; ++i)
  {
    if (!kTableJoints[i])
      continue;
    (s.*kTableJoints[i]).position.x = p[i].x;
    (s.*kTableJoints[i]).position.y = p[i].y;
    (s.*kTableJoints[i]).position.z = p[i].z;
    (s.*kTableJoints[i]).confidence = 1.0f;
  }
  return msg;
}

class FrameCycleRecognition : public RecognitionTest
{
protected:
  /** One frame cycle on the test's current table; returns what it printed. */
  std::string frame()
  {
    console_.take();
    detector_.processData(skeletonOf(p_), emptyCloud(), detector_.calib);
    return console_.take();
  }

  void expectTableHolds(const pcl::PointXYZ* p)
  {
    for (int i = 0; i < kJointCount; ++i)
    {
      if (i == UNUSED_JOINT)
        continue;
      SCOPED_TRACE(i);
      EXPECT_TRUE(detector_.isJoint[i]);
      EXPECT_EQ(p[i].x, detector_.skelpos[i].x);
      EXPECT_EQ(p[i].y, detector_.skelpos[i].y);
      EXPECT_EQ(p[i].z, detector_.skelpos[i].z);
    }
  }
};

TEST_F(FrameCycleRecognition, PassSeesTheTableOfThePreviousFrame)
{
  handsTogether();
  EXPECT_EQ("", frame());  // the skipped first call; the table is filled afterwards
  expectTableHolds(p_);
  handsApart();
  EXPECT_EQ(kHandsReport, frame());
  EXPECT_EQ(kArmed, rightState.state1);
  expectTableHolds(p_);
  EXPECT_EQ("", frame());
}

TEST_F(FrameCycleRecognition, CalibrationSwitchStopsRecognitionAndTheTableRefresh)
{
  handsTogether();
  EXPECT_EQ("", frame());
  touch(RIGHT_HAND, LEFT_SHOULDER);
  p_[LEFT_HAND] = pcl::PointXYZ(0.7f, 0.0f, 1.8f);
  EXPECT_EQ(kHandsReport, frame());
  pcl::PointXYZ lastFilled[kJointCount];
  std::copy(p_, p_ + kJointCount, lastFilled);

  // The switch: this frame is already a calibration frame, which does not refill the table.
  touch(RIGHT_HAND, HEAD);
  const std::string switching = frame();
  const std::string expectedStart = kCalibration + report(LEFT_SHOULDER, RIGHT_HAND);
  EXPECT_EQ(expectedStart, switching.substr(0, expectedStart.size()));
  EXPECT_EQ(1, CALIB_FLAG);
  EXPECT_EQ(0, RECOG_FLAG);
  expectTableHolds(lastFilled);
  ASSERT_FALSE(outputs_.handsMessages.empty());
  EXPECT_EQ(4u, outputs_.handsMessages.back().hands.size());

  // Recognition no longer runs: the right hand at the head cleans nothing.
  const std::string next = frame();
  EXPECT_EQ(std::string::npos, next.find(kClean)) << next;
  expectTableHolds(lastFilled);
}

TEST_F(FrameCycleRecognition, DistanceSwitchReadsOutInTheSameFrame)
{
  handsTogether();
  EXPECT_EQ("", frame());
  touch(RIGHT_HAND, LEFT_HIP);
  p_[LEFT_HAND] = pcl::PointXYZ(0.7f, 0.0f, 1.8f);
  EXPECT_EQ(kHandsReport, frame());
  pcl::PointXYZ hipFrame[kJointCount];
  std::copy(p_, p_ + kJointCount, hipFrame);

  handsApart();
  const std::string switching = frame();
  const std::string report9 = report(LEFT_HIP, RIGHT_HAND);
  EXPECT_EQ(report9 + "\t Distanca||", switching.substr(0, report9.size() + 12)) << switching;
  EXPECT_EQ("|| |1|\n", switching.substr(switching.size() - 7)) << switching;
  EXPECT_EQ(1, DIST_FLAG);
  EXPECT_EQ(0, RECOG_FLAG);
  // The table branch still runs in distance mode.
  expectTableHolds(p_);
  EXPECT_EQ(0, outputs_.velocities);
}

}  // namespace
}  // namespace tavrel_kinect

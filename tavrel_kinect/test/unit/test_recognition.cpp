// Gesture recognition: one pass over the joint table per frame, its steps
// and guards, the arm states the touches drive, the mode switches and the
// pose reports, and where the frame cycle runs it (before the joint table is
// refreshed).
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "tavrel_kinect/gestures.h"
#include "tavrel_kinect/hand_detector.h"

#include "frame_feeder.h"
#include "gesture_pose.h"
#include "recording_outputs.h"
#include "skeleton_builders.h"

namespace tavrel_kinect
{
namespace
{

const Joint kHead = Joint::kHead;
const Joint kLeftHand = Joint::kLeftHand;
const Joint kRightHand = Joint::kRightHand;
const Joint kLeftShoulder = Joint::kLeftShoulder;
const Joint kLeftElbow = Joint::kLeftElbow;
const Joint kTorso = Joint::kTorso;
const Joint kLeftHip = Joint::kLeftHip;

/** The joints a hand can touch besides the other hand: the head and the joints 4 to 14. */
const Joint kTouchable[] = { Joint::kHead,      Joint::kRightShoulder, Joint::kLeftShoulder, Joint::kRightElbow,
                             Joint::kLeftElbow, Joint::kTorso,         Joint::kLeftHip,      Joint::kRightHip,
                             Joint::kLeftKnee,  Joint::kRightKnee,     Joint::kLeftFoot,     Joint::kRightFoot };

/** Subjects of the pose reports by pose code (0 and 4 to 14). */
const char* const kJointNames[kJointCount] = {
  "HEAD",           nullptr,        nullptr,          nullptr,         "RIGHT_SHOULDERPOS",
  "LEFT_SHOULDERPOS", "RIGHT_ELBOWPOS", "LEFT_ELBOWPOS", "TORSOPOS",   "LEFT_HIPPOS",
  "RIGHT_HIPPOS",   "LEFT_KNEEPOS", "RIGHT_KNEEPOS",  "LEFT_FOOTPOS", "RIGHT_FOOTPOS",
};

std::string report(Joint joint, Joint hand)
{
  return std::string(hand == kRightHand ? " RHANDP i " : " LHANDP i ") + kJointNames[int(joint)] + "\n";
}

const std::string kHandsReport = " RHANDP i LHAND\n";
const std::string kArming = "HANDSTOGETHER \n ";
const std::string kClean = "Clean state machine \n";
const std::string kCalibration = "Usli u calib flag\n";

std::string nameOf(Joint joint)
{
  return "joint " + std::to_string(int(joint));
}

using test::offset;
/** A joint table as positions and tracked flags, and the skeleton that fills a JointTable with it. */
using Pose = test::GesturePose;

/** A test that moves the hands of a pose around. */
class PoseTest : public ::testing::Test
{
protected:
  /**
   * Puts @p hand on @p joint: 0.036 away in the x-y plane (a touch for
   * every joint), 0.3 away in depth, which the planar tests ignore.
   */
  void touch(Joint hand, Joint joint) { pose_.touch(hand, joint); }

  /** Brings the hands together, 0.05 apart in space, away from every joint. */
  void handsTogether() { pose_.handsTogether(); }

  /** Moves both hands back to where they touch nothing. */
  void handsApart()
  {
    const Pose neutral;
    pose_.at(kLeftHand) = neutral.at(kLeftHand);
    pose_.at(kRightHand) = neutral.at(kRightHand);
  }

  Pose pose_;
};

/** Recognition on its own, over joint tables filled from the test's pose. */
class Recognition : public PoseTest
{
protected:
  /** One recognition pass over the test's pose; returns what it wrote. */
  std::string pass()
  {
    table_.update(pose_.skeleton());
    std::string console;
    recognizer_.recognize(table_, mode_, console, JointTouchRules());
    return console;
  }

  /** A pass with the hands together, then the hands apart again; returns what the pass wrote. */
  std::string handsTogetherPass()
  {
    handsTogether();
    const std::string text = pass();
    handsApart();
    return text;
  }

  /** A pass with @p hand on @p joint, then the hands apart again; returns what the pass wrote. */
  std::string touchPass(Joint hand, Joint joint)
  {
    touch(hand, joint);
    const std::string text = pass();
    handsApart();
    return text;
  }

  JointTable table_;
  GestureRecognizer recognizer_;
  Mode mode_ = Mode::kRecognition;
};

/** Recognition after its silent first pass. */
class RecognitionPass : public Recognition
{
protected:
  void SetUp() override { restart(); }

  /** A new recognizer, mode and pose, with the first (skipped) pass already made. */
  void restart()
  {
    pose_ = Pose();
    table_ = JointTable();
    recognizer_ = GestureRecognizer();
    mode_ = Mode::kRecognition;
    ASSERT_EQ("", pass());
  }

  /**
   * From the start: the hands arm the right arm, then the right hand on
   * the left elbow switches the left hand on. Leaves the right arm idle,
   * the left one at its start, and the left elbow as the last report.
   */
  void switchLeftHandOn()
  {
    ASSERT_EQ(kHandsReport, handsTogetherPass());
    ASSERT_EQ("LHAND 1" + report(kLeftElbow, kRightHand), touchPass(kRightHand, kLeftElbow));
    ASSERT_TRUE(recognizer_.leftHandEnabled());
  }

  /** After switchLeftHandOn(): the hands arm both arms (the right one with a notice). */
  void armBoth()
  {
    ASSERT_EQ(kArming + kHandsReport, handsTogetherPass());
    ASSERT_EQ(ArmState::kArmed, recognizer_.rightArm());
    ASSERT_EQ(ArmState::kArmed, recognizer_.leftArm());
  }

  /** With the left hand switched on and the last report not the head: the left hand at the head idles the left arm. */
  void idleLeftArm()
  {
    ASSERT_EQ(kClean + report(kHead, kLeftHand), touchPass(kLeftHand, kHead));
    ASSERT_EQ(ArmState::kIdle, recognizer_.leftArm());
  }
};

TEST_F(Recognition, FirstPassDoesNothingWhateverTheTableHolds)
{
  // Hands together on the left shoulder: the second pass arms the right arm
  // and switches into calibration.
  touch(kRightHand, kLeftShoulder);
  pose_.at(kLeftHand) = offset(pose_.at(kRightHand), 0.01f, 0.0f, 0.0f);

  EXPECT_EQ("", pass());
  EXPECT_EQ(Mode::kRecognition, mode_);
  EXPECT_EQ(ArmState::kStart, recognizer_.rightArm());
  EXPECT_EQ(ArmState::kStart, recognizer_.leftArm());
  EXPECT_FALSE(recognizer_.leftHandEnabled());

  EXPECT_EQ(kHandsReport + kCalibration + report(kLeftShoulder, kRightHand), pass());
  EXPECT_EQ(Mode::kCalibration, mode_);
  EXPECT_EQ(ArmState::kIdle, recognizer_.rightArm());
  EXPECT_EQ(ArmState::kStart, recognizer_.leftArm());
}

// The right arm through a sequence of touches, from its start state: only the
// first arming is silent, and a mode touch acts once per arming.
TEST_F(RecognitionPass, RightArmThroughAGestureSequence)
{
  struct Step
  {
    Joint touched;  // kLeftHand: the hands together
    std::string printed;
    ArmState after;
  };
  const Step steps[] = {
    { kLeftHand, kHandsReport, ArmState::kArmed },  // from the start state
    { kLeftShoulder, kCalibration + report(kLeftShoulder, kRightHand), ArmState::kIdle },
    { kLeftShoulder, "", ArmState::kIdle },  // one arming, one mode touch
    { kLeftHand, kArming + kHandsReport, ArmState::kArmed },
    { kLeftHand, "", ArmState::kArmed },
    { kHead, kClean + report(kHead, kRightHand), ArmState::kIdle },
    { kHead, kClean, ArmState::kIdle },
    { kLeftElbow, report(kLeftElbow, kRightHand), ArmState::kIdle },
    { kLeftHand, kArming + kHandsReport, ArmState::kArmed },
    { kLeftElbow, "LHAND 1" + report(kLeftElbow, kRightHand), ArmState::kIdle },
    { kLeftHand, kArming + kHandsReport, ArmState::kArmed },
    { kLeftHip, report(kLeftHip, kRightHand), ArmState::kIdle },
  };
  for (size_t i = 0; i < sizeof(steps) / sizeof(steps[0]); ++i)
  {
    SCOPED_TRACE("step " + std::to_string(i) + ", " + nameOf(steps[i].touched));
    const std::string printed =
        steps[i].touched == kLeftHand ? handsTogetherPass() : touchPass(kRightHand, steps[i].touched);
    EXPECT_EQ(steps[i].printed, printed);
    EXPECT_EQ(steps[i].after, recognizer_.rightArm());
  }
  // Calibration, then the left hand switched on (and armed with the right
  // one by the last hands touch), then distance mode.
  EXPECT_EQ(Mode::kDistance, mode_);
  EXPECT_TRUE(recognizer_.leftHandEnabled());
  EXPECT_EQ(ArmState::kArmed, recognizer_.leftArm());
}

TEST_F(RecognitionPass, RightHandHeldAtTheHead)
{
  ASSERT_EQ(kHandsReport, handsTogetherPass());
  ASSERT_EQ(ArmState::kArmed, recognizer_.rightArm());
  touch(kRightHand, kHead);
  EXPECT_EQ(kClean + report(kHead, kRightHand), pass());
  EXPECT_EQ(ArmState::kIdle, recognizer_.rightArm());
  EXPECT_EQ(kClean, pass());
  EXPECT_EQ(kClean, pass());

  // Disarmed: the left shoulder now only reports.
  touch(kRightHand, kLeftShoulder);
  EXPECT_EQ(report(kLeftShoulder, kRightHand), pass());
  EXPECT_EQ(Mode::kRecognition, mode_);
}

TEST_F(RecognitionPass, HeadTouchUsesTheWiderPlanarThreshold)
{
  // 0.07 from the head in the plane and 0.5 in depth: a touch for the head...
  pose_.at(kRightHand) = offset(pose_.at(kHead), 0.07f, 0.0f, 0.5f);
  EXPECT_EQ(kClean + report(kHead, kRightHand), pass());
  // ...but not for another joint.
  pose_.at(kRightHand) = offset(pose_.at(kTorso), 0.07f, 0.0f, 0.0f);
  EXPECT_EQ("", pass());
  pose_.at(kRightHand) = offset(pose_.at(kTorso), 0.0f, -0.05f, 1.0f);
  EXPECT_EQ(report(kTorso, kRightHand), pass());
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
    pose_.at(kLeftHand) = pcl::PointXYZ(0.7f, 0.0f, 1.5f);
    pose_.at(kRightHand) = offset(pose_.at(kLeftHand), c.dx, c.dy, c.dz);
    EXPECT_EQ(c.together ? kHandsReport : "", pass());
    EXPECT_EQ(c.together ? ArmState::kArmed : ArmState::kStart, recognizer_.rightArm());
  }
}

TEST_F(RecognitionPass, BothHandsAtTheHead)
{
  switchLeftHandOn();
  armBoth();
  pose_.at(kRightHand) = offset(pose_.at(kHead), -0.03f, 0.0f, 0.3f);
  pose_.at(kLeftHand) = offset(pose_.at(kHead), 0.03f, 0.0f, -0.3f);
  // The second report has the same code: it stays silent.
  EXPECT_EQ(kClean + report(kHead, kRightHand) + kClean, pass());
  EXPECT_EQ(ArmState::kIdle, recognizer_.rightArm());
  EXPECT_EQ(ArmState::kIdle, recognizer_.leftArm());
  EXPECT_TRUE(recognizer_.leftHandEnabled()) << "disarming leaves the left hand's switch alone";
}

TEST_F(RecognitionPass, LeftHandIgnoredWhileItsSwitchIsOff)
{
  for (Joint joint : kTouchable)
  {
    SCOPED_TRACE(nameOf(joint));
    touch(kLeftHand, joint);
    EXPECT_EQ("", pass());
  }
  EXPECT_EQ(ArmState::kStart, recognizer_.leftArm());

  // The hands step still needs the left hand tracked, and arms only the right arm.
  handsApart();
  ASSERT_EQ(kClean + report(kHead, kRightHand), touchPass(kRightHand, kHead));
  EXPECT_EQ(kArming + kHandsReport, handsTogetherPass());
  EXPECT_EQ(ArmState::kArmed, recognizer_.rightArm());
  EXPECT_EQ(ArmState::kStart, recognizer_.leftArm());

  ASSERT_EQ(kClean + report(kHead, kRightHand), touchPass(kRightHand, kHead));
  pose_.tracked[int(kLeftHand)] = false;
  EXPECT_EQ("", handsTogetherPass());
  EXPECT_EQ(ArmState::kIdle, recognizer_.rightArm());
}

TEST_F(RecognitionPass, UntrackedRightHandRunsNoRightStep)
{
  switchLeftHandOn();
  armBoth();
  idleLeftArm();
  pose_.tracked[int(kRightHand)] = false;
  // Both hands on the torso: together, and the right one on a joint.
  pose_.at(kRightHand) = offset(pose_.at(kTorso), 0.01f, 0.0f, 0.0f);
  pose_.at(kLeftHand) = offset(pose_.at(kTorso), -0.01f, 0.0f, 0.0f);
  EXPECT_EQ(report(kTorso, kLeftHand), pass());
  EXPECT_EQ(ArmState::kArmed, recognizer_.rightArm());
  EXPECT_EQ(ArmState::kIdle, recognizer_.leftArm());
  // Nor the calibration switch of an armed arm.
  handsApart();
  touch(kRightHand, kLeftShoulder);
  EXPECT_EQ("", pass());
  EXPECT_EQ(Mode::kRecognition, mode_);
}

TEST_F(RecognitionPass, UntrackedJointIsNotTouched)
{
  for (Joint joint : kTouchable)
  {
    for (Joint hand : { kRightHand, kLeftHand })
    {
      SCOPED_TRACE("hand " + nameOf(hand) + ", " + nameOf(joint));
      restart();
      switchLeftHandOn();
      armBoth();
      pose_.tracked[int(joint)] = false;
      touch(hand, joint);
      EXPECT_EQ("", pass());
      EXPECT_EQ(ArmState::kArmed, recognizer_.rightArm());
      EXPECT_EQ(ArmState::kArmed, recognizer_.leftArm());
      EXPECT_EQ(Mode::kRecognition, mode_);
      EXPECT_TRUE(recognizer_.leftHandEnabled());
    }
  }
}

TEST_F(RecognitionPass, ReportOfEachHandOnEachJoint)
{
  for (Joint joint : kTouchable)
  {
    if (joint == kHead)
      continue;  // the head's reports: RightHandHeldAtTheHead, idleLeftArm()
    for (Joint hand : { kRightHand, kLeftHand })
    {
      SCOPED_TRACE("hand " + nameOf(hand) + ", " + nameOf(joint));
      restart();
      switchLeftHandOn();
      idleLeftArm();
      // Idle arms: the mode joints only report.
      touch(hand, joint);
      EXPECT_EQ(report(joint, hand), pass());
      EXPECT_EQ(Mode::kRecognition, mode_);
      EXPECT_TRUE(recognizer_.leftHandEnabled());
      EXPECT_EQ(ArmState::kIdle, recognizer_.rightArm());
      EXPECT_EQ(ArmState::kIdle, recognizer_.leftArm());
      // Held there: silent.
      EXPECT_EQ("", pass());
    }
  }
}

TEST_F(RecognitionPass, ReportRepeatsAreSuppressedAcrossHands)
{
  switchLeftHandOn();
  touch(kRightHand, kTorso);
  EXPECT_EQ(report(kTorso, kRightHand), pass());
  handsApart();
  touch(kLeftHand, kTorso);
  EXPECT_EQ("", pass());
  handsApart();
  touch(kRightHand, Joint::kRightHip);
  EXPECT_EQ(report(Joint::kRightHip, kRightHand), pass());
  handsApart();
  touch(kLeftHand, kTorso);
  EXPECT_EQ(report(kTorso, kLeftHand), pass());
  handsApart();
  EXPECT_EQ("", pass());
  touch(kLeftHand, kTorso);
  EXPECT_EQ("", pass());
}

TEST_F(RecognitionPass, LeftFootReportedOncePerChangeOfCode)
{
  const std::vector<std::pair<Joint, std::string>> frames = {
    { Joint::kLeftFoot, report(Joint::kLeftFoot, kRightHand) },
    { Joint::kLeftFoot, "" },
    { Joint::kLeftFoot, "" },
    { kTorso, report(kTorso, kRightHand) },
    { Joint::kLeftFoot, report(Joint::kLeftFoot, kRightHand) },
  };
  for (size_t i = 0; i < frames.size(); ++i)
  {
    SCOPED_TRACE(i);
    touch(kRightHand, frames[i].first);
    EXPECT_EQ(frames[i].second, pass());
  }
}

TEST_F(RecognitionPass, LeftElbowSwitchActsOnTheLeftStepsThatFollow)
{
  struct ToggleCase
  {
    bool enabledBefore;
    const Joint* leftJoint;  // where the left hand rests; nullptr: nowhere
    std::string printed;
  };
  const Joint head = kHead, rightShoulder = Joint::kRightShoulder, leftShoulder = kLeftShoulder,
              rightElbow = Joint::kRightElbow, torso = kTorso, leftHip = kLeftHip, rightHip = Joint::kRightHip,
              leftKnee = Joint::kLeftKnee, rightFoot = Joint::kRightFoot;
  const std::string on = "LHAND 1" + report(kLeftElbow, kRightHand);
  const std::string off = "LHAND 0" + report(kLeftElbow, kRightHand);
  const std::vector<ToggleCase> cases = {
    { false, nullptr, on },
    // The left steps for the head and joints 4 to 6 came before the switch.
    { false, &head, on },
    { false, &rightShoulder, on },
    { false, &leftShoulder, on },
    { false, &rightElbow, on },
    // Those for joints 8 to 14 come after it and run.
    { false, &torso, on + report(kTorso, kLeftHand) },
    { false, &leftHip, on + report(kLeftHip, kLeftHand) },
    { false, &rightHip, on + report(Joint::kRightHip, kLeftHand) },
    { false, &leftKnee, on + report(Joint::kLeftKnee, kLeftHand) },
    { false, &rightFoot, on + report(Joint::kRightFoot, kLeftHand) },
    // Switched off: before the switch the left hand still reports, after it not.
    { true, &rightShoulder, report(Joint::kRightShoulder, kLeftHand) + off },
    { true, &torso, off },
    { true, &rightFoot, off },
  };
  for (const ToggleCase& c : cases)
  {
    SCOPED_TRACE(std::string("left hand ") + (c.enabledBefore ? "on" : "off") + ", resting on " +
                 (c.leftJoint ? nameOf(*c.leftJoint) : "nothing"));
    restart();
    if (c.enabledBefore)
    {
      switchLeftHandOn();
      armBoth();
      idleLeftArm();
    }
    else
    {
      ASSERT_EQ(kHandsReport, handsTogetherPass());
    }
    ASSERT_EQ(ArmState::kArmed, recognizer_.rightArm());
    if (c.leftJoint)
      touch(kLeftHand, *c.leftJoint);
    touch(kRightHand, kLeftElbow);
    EXPECT_EQ(c.printed, pass());
    EXPECT_EQ(!c.enabledBefore, recognizer_.leftHandEnabled());
    EXPECT_EQ(ArmState::kIdle, recognizer_.rightArm());
    EXPECT_EQ(Mode::kRecognition, mode_);
  }
}

TEST_F(RecognitionPass, LeftElbowSwitchedOnThenOffInOnePass)
{
  // Both arms armed while the left hand is switched off: arm both, switch the
  // left hand off with the right arm, arm the right arm again.
  switchLeftHandOn();
  armBoth();
  ASSERT_EQ("LHAND 0" + report(kLeftElbow, kRightHand), touchPass(kRightHand, kLeftElbow));
  ASSERT_EQ(kArming + kHandsReport, handsTogetherPass());
  ASSERT_FALSE(recognizer_.leftHandEnabled());
  ASSERT_EQ(ArmState::kArmed, recognizer_.rightArm());
  ASSERT_EQ(ArmState::kArmed, recognizer_.leftArm());

  // Both hands on the left elbow, far apart in depth (not together).
  pose_.at(kRightHand) = offset(pose_.at(kLeftElbow), 0.02f, 0.01f, 0.1f);
  pose_.at(kLeftHand) = offset(pose_.at(kLeftElbow), -0.02f, -0.01f, -0.1f);
  // The right step switches the left hand on, so the left step for the same
  // joint runs and switches it off again; its report repeats the code.
  EXPECT_EQ("LHAND 1" + report(kLeftElbow, kRightHand) + "LHAND 0", pass());
  EXPECT_FALSE(recognizer_.leftHandEnabled());
  EXPECT_EQ(ArmState::kIdle, recognizer_.rightArm());
  EXPECT_EQ(ArmState::kIdle, recognizer_.leftArm());
}

// What the right hand's touch of each joint does to the right arm in each
// state: the three mode joints act once on an armed arm, every other joint and
// every arm that is not armed only reports.
TEST_F(RecognitionPass, JointTouchesOfTheRightArmInEachState)
{
  struct ModeCase
  {
    Joint joint;
    std::string printedArmed;  // by an armed arm
    Mode mode;
    bool leftHand;
  };
  std::vector<ModeCase> cases = {
    { kLeftShoulder, kCalibration + report(kLeftShoulder, kRightHand), Mode::kCalibration, false },
    { kLeftHip, report(kLeftHip, kRightHand), Mode::kDistance, false },
    { kLeftElbow, "LHAND 1" + report(kLeftElbow, kRightHand), Mode::kRecognition, true },
  };
  for (Joint joint : kTouchable)
    if (joint != kHead && joint != kLeftShoulder && joint != kLeftHip && joint != kLeftElbow)
      cases.push_back({ joint, report(joint, kRightHand), Mode::kRecognition, false });
  for (const ModeCase& c : cases)
  {
    for (ArmState state : { ArmState::kArmed, ArmState::kIdle, ArmState::kStart })
    {
      SCOPED_TRACE(nameOf(c.joint) + ", arm state " + std::to_string(int(state)));
      restart();
      if (state == ArmState::kArmed)
      {
        ASSERT_EQ(kHandsReport, handsTogetherPass());
      }
      else if (state == ArmState::kIdle)
      {
        ASSERT_EQ(kClean + report(kHead, kRightHand), touchPass(kRightHand, kHead));
      }
      touch(kRightHand, c.joint);
      const bool acts = state == ArmState::kArmed && c.mode != Mode::kRecognition;
      const bool toggles = state == ArmState::kArmed && c.leftHand;
      EXPECT_EQ(state == ArmState::kArmed ? c.printedArmed : report(c.joint, kRightHand), pass());
      EXPECT_EQ(acts ? c.mode : Mode::kRecognition, mode_);
      EXPECT_EQ(toggles, recognizer_.leftHandEnabled());
      EXPECT_EQ(acts || toggles ? ArmState::kIdle : state, recognizer_.rightArm());
      EXPECT_EQ(ArmState::kStart, recognizer_.leftArm()) << "the other arm is never touched";
    }
  }
}

TEST_F(RecognitionPass, BothArmsArmedSwitchInStepOrder)
{
  struct BothCase
  {
    Joint rightJoint, leftJoint;
    std::string printed;
  };
  const BothCase cases[] = {
    { kLeftShoulder, kLeftHip,
      kCalibration + report(kLeftShoulder, kRightHand) + report(kLeftHip, kLeftHand) },
    { kLeftHip, kLeftShoulder,
      kCalibration + report(kLeftShoulder, kLeftHand) + report(kLeftHip, kRightHand) },
  };
  for (const BothCase& c : cases)
  {
    SCOPED_TRACE("right on " + nameOf(c.rightJoint) + ", left on " + nameOf(c.leftJoint));
    restart();
    switchLeftHandOn();
    armBoth();
    touch(kRightHand, c.rightJoint);
    touch(kLeftHand, c.leftJoint);
    // Calibration comes first in step order; the pass goes on and ends in
    // distance mode.
    EXPECT_EQ(c.printed, pass());
    EXPECT_EQ(Mode::kDistance, mode_);
    EXPECT_EQ(ArmState::kIdle, recognizer_.rightArm());
    EXPECT_EQ(ArmState::kIdle, recognizer_.leftArm());
  }
}

TEST_F(RecognitionPass, ArmedAndSwitchedInTheSamePass)
{
  struct SameCase
  {
    ArmState state;
    Joint joint;
    std::string printed;
    Mode mode;
  };
  const SameCase cases[] = {
    { ArmState::kIdle, kLeftShoulder,
      kArming + kHandsReport + kCalibration + report(kLeftShoulder, kRightHand), Mode::kCalibration },
    { ArmState::kStart, kLeftShoulder, kHandsReport + kCalibration + report(kLeftShoulder, kRightHand),
      Mode::kCalibration },
    { ArmState::kIdle, kLeftHip, kArming + kHandsReport + report(kLeftHip, kRightHand), Mode::kDistance },
  };
  for (const SameCase& c : cases)
  {
    SCOPED_TRACE("arm state " + std::to_string(int(c.state)) + ", " + nameOf(c.joint));
    restart();
    if (c.state == ArmState::kIdle)
    {
      ASSERT_EQ(kClean + report(kHead, kRightHand), touchPass(kRightHand, kHead));
    }
    // Both hands on the joint: together, and the right one touching it.
    touch(kRightHand, c.joint);
    pose_.at(kLeftHand) = offset(pose_.at(kRightHand), 0.0f, 0.0f, 0.05f);
    EXPECT_EQ(c.printed, pass());
    EXPECT_EQ(c.mode, mode_);
    EXPECT_EQ(ArmState::kIdle, recognizer_.rightArm());
  }
}

TEST_F(RecognitionPass, LeftHandArmsWithTheRightOneWhileItsSwitchIsOn)
{
  switchLeftHandOn();
  idleLeftArm();
  handsTogether();
  // Each arm that was idle announces its arming; one report.
  EXPECT_EQ(kArming + kArming + kHandsReport, pass());
  EXPECT_EQ(ArmState::kArmed, recognizer_.rightArm());
  EXPECT_EQ(ArmState::kArmed, recognizer_.leftArm());
  EXPECT_EQ("", pass());

  // The left arm alone switches into calibration.
  handsApart();
  touch(kLeftHand, kLeftShoulder);
  EXPECT_EQ(kCalibration + report(kLeftShoulder, kLeftHand), pass());
  EXPECT_EQ(Mode::kCalibration, mode_);
  EXPECT_EQ(ArmState::kIdle, recognizer_.leftArm());
  EXPECT_EQ(ArmState::kArmed, recognizer_.rightArm());
}

// ---------------------------------------------------------------------------
// Where the frame cycle runs recognition

class FrameCycleRecognition : public PoseTest
{
protected:
  /** One frame on the test's current pose; returns what it wrote to the console. */
  std::string frame()
  {
    feed_.frame(pose_.skeleton(), test::emptyCloud());
    return outputs_.takeConsole();
  }

  void expectTableHolds(const Pose& pose)
  {
    for (int i = 0; i < kJointCount; ++i)
    {
      const Joint joint = Joint(i);
      if (joint == Joint::kNeck)
        continue;
      SCOPED_TRACE(i);
      EXPECT_TRUE(detector_.joints().tracked(joint));
      EXPECT_EQ(pose.at(joint).x, detector_.joints().position(joint).x);
      EXPECT_EQ(pose.at(joint).y, detector_.joints().position(joint).y);
      EXPECT_EQ(pose.at(joint).z, detector_.joints().position(joint).z);
    }
  }

  test::RecordingOutputs outputs_;
  HandDetector detector_{ outputs_ };
  test::FrameFeeder feed_{ detector_ };
};

TEST_F(FrameCycleRecognition, PassSeesTheTableOfThePreviousFrame)
{
  handsTogether();
  EXPECT_EQ("", frame());  // the skipped first pass; the table is filled afterwards
  expectTableHolds(pose_);
  handsApart();
  EXPECT_EQ(kHandsReport, frame());
  EXPECT_EQ(ArmState::kArmed, detector_.gestures().rightArm());
  expectTableHolds(pose_);
  EXPECT_EQ("", frame());
}

TEST_F(FrameCycleRecognition, CalibrationSwitchStopsRecognitionAndTheTableRefresh)
{
  handsTogether();
  EXPECT_EQ("", frame());
  touch(kRightHand, kLeftShoulder);
  pose_.at(kLeftHand) = pcl::PointXYZ(0.7f, 0.0f, 1.8f);
  EXPECT_EQ(kHandsReport, frame());
  const Pose lastFilled = pose_;

  // The switch: this frame already is a calibration frame, which does not refill the table.
  touch(kRightHand, kHead);
  outputs_.clear();
  const std::string switching = frame();
  const std::string expectedStart = kCalibration + report(kLeftShoulder, kRightHand);
  EXPECT_EQ(expectedStart, switching.substr(0, expectedStart.size()));
  EXPECT_EQ(Mode::kCalibration, detector_.mode());
  expectTableHolds(lastFilled);
  EXPECT_EQ("hand0 hand1 hand0 hand1 hands(4)", outputs_.sequence());

  // Recognition no longer runs: the right hand at the head cleans nothing.
  const std::string next = frame();
  EXPECT_EQ(std::string::npos, next.find(kClean)) << next;
  expectTableHolds(lastFilled);
}

TEST_F(FrameCycleRecognition, DistanceSwitchReadsOutInTheSameFrame)
{
  handsTogether();
  EXPECT_EQ("", frame());
  touch(kRightHand, kLeftHip);
  pose_.at(kLeftHand) = pcl::PointXYZ(0.7f, 0.0f, 1.8f);
  EXPECT_EQ(kHandsReport, frame());

  handsApart();
  const std::string switching = frame();
  const std::string hipReport = report(kLeftHip, kRightHand);
  EXPECT_EQ(hipReport + "\t Distanca||", switching.substr(0, hipReport.size() + 12)) << switching;
  EXPECT_EQ("|| |1|\n", switching.substr(switching.size() - 7)) << switching;
  EXPECT_EQ(Mode::kDistance, detector_.mode());
  // The table is still refreshed in distance mode.
  expectTableHolds(pose_);
  EXPECT_EQ(std::string::npos, outputs_.sequence().find("vel")) << outputs_.sequence();
}

}  // namespace
}  // namespace tavrel_kinect

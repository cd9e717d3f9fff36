/*
 * Recognizes touch poses and runs a small state machine for each arm: bringing the hands together
 * arms it, and a following touch of the left shoulder, left elbow or left hip triggers an action
 * and disarms it. recognize checks the poses in a fixed order, passing each match first to
 * deliver, which changes the state, and then to report, which announces it. The events describe
 * the latest pass only, while the arm states, the left hand's switch and the last reported pose
 * carry over between passes.
 */
#include "tavrel_kinect/gestures.h"

#include "tavrel_kinect/console_texts.h"

namespace tavrel_kinect
{

namespace
{
/** A pose's code, for a switch: a joint's pose has a value that Pose does not name. */
constexpr int code(Pose pose)
{
  return static_cast<int>(pose);
}
}  // namespace

// Null marks a pose without a subject. Callers must check for it before using the text.
const char* poseSubject(Pose pose)
{
  switch (code(pose))
  {
    case code(Pose::kHead):
      return "HEAD";
    case code(poseOf(Joint::kRightShoulder)):
      return "RIGHT_SHOULDERPOS";
    case code(poseOf(Joint::kLeftShoulder)):
      return "LEFT_SHOULDERPOS";
    case code(poseOf(Joint::kRightElbow)):
      return "RIGHT_ELBOWPOS";
    case code(poseOf(Joint::kLeftElbow)):
      return "LEFT_ELBOWPOS";
    case code(poseOf(Joint::kTorso)):
      return "TORSOPOS";
    case code(poseOf(Joint::kLeftHip)):
      return "LEFT_HIPPOS";
    case code(poseOf(Joint::kRightHip)):
      return "RIGHT_HIPPOS";
    case code(poseOf(Joint::kLeftKnee)):
      return "LEFT_KNEEPOS";
    case code(poseOf(Joint::kRightKnee)):
      return "RIGHT_KNEEPOS";
    case code(poseOf(Joint::kLeftFoot)):
      return "LEFT_FOOTPOS";
    case code(poseOf(Joint::kRightFoot)):
      return "RIGHT_FOOTPOS";
    case code(Pose::kHandsTogether):
      return console_text::kHandsTogetherSubject;
    default:
      return nullptr;
  }
}

void GestureRecognizer::recognize(const JointTable& joints, Mode& mode, std::string& console,
                                  const TouchRuleSet& rules)
{
  // Clearing comes before the early return, so the skipped first pass also leaves no old events.
  events_.clear();
  if (!first_pass_done_)
  {
    first_pass_done_ = true;
    return;
  }
  const bool right = joints.tracked(Joint::kRightHand);
  const bool left = joints.tracked(Joint::kLeftHand);
  const bool head = joints.tracked(Joint::kHead);

  // The left hand's switch is read at every step: a touch of the left elbow
  // earlier in the same pass already counts.
  if (right && left && rules.handsTogether(joints))
  {
    deliver(right_arm_, true, Pose::kHandsTogether, mode, console);
    if (left_hand_enabled_)
      deliver(left_arm_, false, Pose::kHandsTogether, mode, console);
    // One report covers both hands, even when both arms received the pose.
    report(Pose::kHandsTogether, true, console);
  }
  if (right && head && rules.touches(joints, true, Joint::kHead))
  {
    // Only the touching hand's arm is reset; the other keeps its state.
    deliver(right_arm_, true, Pose::kHead, mode, console);
    report(Pose::kHead, true, console);
  }
  if (left && head && left_hand_enabled_ && rules.touches(joints, false, Joint::kHead))
  {
    deliver(left_arm_, false, Pose::kHead, mode, console);
    report(Pose::kHead, false, console);
  }
  // The loop needs the enumerators from kRightShoulder to kRightFoot to be consecutive.
  for (int j = static_cast<int>(Joint::kRightShoulder); j <= static_cast<int>(Joint::kRightFoot); ++j)
  {
    const Joint joint = static_cast<Joint>(j);
    const Pose pose = poseOf(joint);
    if (!joints.tracked(joint))
      continue;
    if (right && rules.touches(joints, true, joint))
    {
      deliver(right_arm_, true, pose, mode, console);
      report(pose, true, console);
    }
    // The right hand goes first, so its touch of the left elbow can switch the left hand on or off
    // before this test for the same joint.
    if (left && left_hand_enabled_ && rules.touches(joints, false, joint))
    {
      deliver(left_arm_, false, pose, mode, console);
      report(pose, false, console);
    }
  }
}

// Advances one arm by one pose. For example, hands together arms it, then the left hip selects
// kDistance and returns it to idle, so a continued hip touch does nothing until it is armed again.
// The current mode is not consulted: if both arms are armed, a later pose in the same pass can
// replace the mode chosen by an earlier one.
void GestureRecognizer::deliver(ArmState& arm, bool right_hand, Pose pose, Mode& mode, std::string& console)
{
  switch (code(pose))
  {
    case code(Pose::kHead):
      console += console_text::kCleanStateMachine;
      events_.push_back({ GestureEvent::kCleanStateMachine, right_hand, pose });
      arm = ArmState::kIdle;
      break;
    case code(Pose::kHandsTogether):
      // Text and event mark only the change from idle; holding the pose keeps the arm armed
      // silently.
      if (arm == ArmState::kIdle)
      {
        console += console_text::kHandsTogether;
        events_.push_back({ GestureEvent::kHandsTogether, right_hand, pose });
      }
      arm = ArmState::kArmed;
      break;
    case code(poseOf(Joint::kLeftShoulder)):
      if (arm != ArmState::kArmed)
        break;
      mode = Mode::kCalibration;
      console += console_text::kCalibrationEntered;
      events_.push_back({ GestureEvent::kCalibrationEntered, right_hand, pose });
      arm = ArmState::kIdle;
      break;
    case code(poseOf(Joint::kLeftElbow)):
      if (arm != ArmState::kArmed)
        break;
      // Disarming below keeps a held touch from toggling the switch again on the next pass.
      left_hand_enabled_ = !left_hand_enabled_;
      console += console_text::kLeftHandSwitch;
      console += left_hand_enabled_ ? '1' : '0';
      events_.push_back({ left_hand_enabled_ ? GestureEvent::kLeftHandOn : GestureEvent::kLeftHandOff, right_hand, pose });
      arm = ArmState::kIdle;
      break;
    case code(poseOf(Joint::kLeftHip)):
      if (arm != ArmState::kArmed)
        break;
      mode = Mode::kDistance;
      events_.push_back({ GestureEvent::kDistanceEntered, right_hand, pose });
      arm = ArmState::kIdle;
      break;
    // Other poses leave an armed arm armed, so touching the torso on the way does not cancel the
    // gesture.
    default:
      break;
  }
}

void GestureRecognizer::report(Pose pose, bool right_hand, std::string& console)
{
  // Only the pose is compared, not the hand: a right-hand head report also silences a left-hand
  // one until another pose is reported.
  if (pose == last_report_)
    return;
  const char* subject = poseSubject(pose);
  if (!subject)
    return;
  console += right_hand ? console_text::kRightHandReport : console_text::kLeftHandReport;
  console += subject;
  console += '\n';
  events_.push_back({ GestureEvent::kPoseReport, right_hand, pose });
  last_report_ = pose;
}

}  // namespace tavrel_kinect

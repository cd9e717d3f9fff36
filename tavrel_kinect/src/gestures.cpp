#include "tavrel_kinect/gestures.h"

#include <cmath>

#include "tavrel_kinect/console_texts.h"

namespace tavrel_kinect
{

namespace
{
/** The differences are taken in float, as the coordinates are; the rest in double. */
double planarDistance(const pcl::PointXYZ& a, const pcl::PointXYZ& b)
{
  const double dx = a.x - b.x;
  const double dy = a.y - b.y;
  return std::sqrt(dx * dx + dy * dy);
}

/** A pose's code, for a switch: a joint's pose has a value that Pose does not name. */
constexpr int code(Pose pose)
{
  return static_cast<int>(pose);
}
}  // namespace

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

bool touchesJoint(const pcl::PointXYZ& hand, const pcl::PointXYZ& joint)
{
  return planarDistance(hand, joint) < 0.06;
}

bool touchesHead(const pcl::PointXYZ& hand, const pcl::PointXYZ& head)
{
  return planarDistance(hand, head) < 0.09;
}

bool handsTouch(const pcl::PointXYZ& right, const pcl::PointXYZ& left)
{
  const double dx = right.x - left.x;
  const double dy = right.y - left.y;
  const double dz = right.z - left.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz) < 0.09;
}

void GestureRecognizer::recognize(const JointTable& joints, Mode& mode, std::string& console,
                                  const DepthTouch* depth)
{
  if (!first_pass_done_)
  {
    first_pass_done_ = true;
    return;
  }
  const bool right = joints.tracked(Joint::kRightHand);
  const bool left = joints.tracked(Joint::kLeftHand);
  const bool head = joints.tracked(Joint::kHead);
  const pcl::PointXYZ& right_hand = joints.position(Joint::kRightHand);
  const pcl::PointXYZ& left_hand = joints.position(Joint::kLeftHand);

  // The left hand's switch is read at every step: a touch of the left elbow
  // earlier in the same pass already counts.
  if (right && left && (depth ? depth->handsTogether() : handsTouch(right_hand, left_hand)))
  {
    deliver(right_arm_, Pose::kHandsTogether, mode, console);
    if (left_hand_enabled_)
      deliver(left_arm_, Pose::kHandsTogether, mode, console);
    report(Pose::kHandsTogether, true, console);
  }
  if (right && head &&
      (depth ? depth->touches(true, Joint::kHead) : touchesHead(right_hand, joints.position(Joint::kHead))))
  {
    deliver(right_arm_, Pose::kHead, mode, console);
    report(Pose::kHead, true, console);
  }
  if (left && head && left_hand_enabled_ &&
      (depth ? depth->touches(false, Joint::kHead) : touchesHead(left_hand, joints.position(Joint::kHead))))
  {
    deliver(left_arm_, Pose::kHead, mode, console);
    report(Pose::kHead, false, console);
  }
  for (int j = static_cast<int>(Joint::kRightShoulder); j <= static_cast<int>(Joint::kRightFoot); ++j)
  {
    const Joint joint = static_cast<Joint>(j);
    const Pose pose = poseOf(joint);
    if (!joints.tracked(joint))
      continue;
    if (right && (depth ? depth->touches(true, joint) : touchesJoint(right_hand, joints.position(joint))))
    {
      deliver(right_arm_, pose, mode, console);
      report(pose, true, console);
    }
    if (left && left_hand_enabled_ &&
        (depth ? depth->touches(false, joint) : touchesJoint(left_hand, joints.position(joint))))
    {
      deliver(left_arm_, pose, mode, console);
      report(pose, false, console);
    }
  }
}

void GestureRecognizer::deliver(ArmState& arm, Pose pose, Mode& mode, std::string& console)
{
  switch (code(pose))
  {
    case code(Pose::kHead):
      console += console_text::kCleanStateMachine;
      arm = ArmState::kIdle;
      break;
    case code(Pose::kHandsTogether):
      if (arm == ArmState::kIdle)
        console += console_text::kHandsTogether;
      arm = ArmState::kArmed;
      break;
    case code(poseOf(Joint::kLeftShoulder)):
      if (arm != ArmState::kArmed)
        break;
      mode = Mode::kCalibration;
      console += console_text::kCalibrationEntered;
      arm = ArmState::kIdle;
      break;
    case code(poseOf(Joint::kLeftElbow)):
      if (arm != ArmState::kArmed)
        break;
      left_hand_enabled_ = !left_hand_enabled_;
      console += console_text::kLeftHandSwitch;
      console += left_hand_enabled_ ? '1' : '0';
      arm = ArmState::kIdle;
      break;
    case code(poseOf(Joint::kLeftHip)):
      if (arm != ArmState::kArmed)
        break;
      mode = Mode::kDistance;
      arm = ArmState::kIdle;
      break;
    default:
      break;
  }
}

void GestureRecognizer::report(Pose pose, bool right_hand, std::string& console)
{
  if (pose == last_report_)
    return;
  const char* subject = poseSubject(pose);
  if (!subject)
    return;
  console += right_hand ? console_text::kRightHandReport : console_text::kLeftHandReport;
  console += subject;
  console += '\n';
  last_report_ = pose;
}

}  // namespace tavrel_kinect

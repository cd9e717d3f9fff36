#include "tavrel_kinect/gestures.h"

#include <cmath>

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

/** What a pose report names after the hand, by pose code; nullptr where there is none. */
const char* poseSubject(int pose)
{
  switch (pose)
  {
    case kPoseHead:
      return "HEAD";
    case 4:
      return "RIGHT_SHOULDERPOS";
    case 5:
      return "LEFT_SHOULDERPOS";
    case 6:
      return "RIGHT_ELBOWPOS";
    case 7:
      return "LEFT_ELBOWPOS";
    case 8:
      return "TORSOPOS";
    case 9:
      return "LEFT_HIPPOS";
    case 10:
      return "RIGHT_HIPPOS";
    case 11:
      return "LEFT_KNEEPOS";
    case 12:
      return "RIGHT_KNEEPOS";
    case 13:
      return "LEFT_FOOTPOS";
    case 14:
      return "RIGHT_FOOTPOS";
    case kPoseHandsTogether:
      return "LHAND";
    default:
      return nullptr;
  }
}

constexpr int code(Joint joint)
{
  return static_cast<int>(joint);
}
}  // namespace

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
    deliver(right_arm_, kPoseHandsTogether, mode, console);
    if (left_hand_enabled_)
      deliver(left_arm_, kPoseHandsTogether, mode, console);
    report(kPoseHandsTogether, true, console);
  }
  if (right && head &&
      (depth ? depth->touches(true, Joint::kHead) : touchesHead(right_hand, joints.position(Joint::kHead))))
  {
    deliver(right_arm_, kPoseHead, mode, console);
    report(kPoseHead, true, console);
  }
  if (left && head && left_hand_enabled_ &&
      (depth ? depth->touches(false, Joint::kHead) : touchesHead(left_hand, joints.position(Joint::kHead))))
  {
    deliver(left_arm_, kPoseHead, mode, console);
    report(kPoseHead, false, console);
  }
  for (int pose = code(Joint::kRightShoulder); pose < kJointCount; ++pose)
  {
    const Joint joint = static_cast<Joint>(pose);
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

void GestureRecognizer::deliver(ArmState& arm, int pose, Mode& mode, std::string& console)
{
  switch (pose)
  {
    case kPoseHead:
      console += "Clean state machine \n";
      arm = ArmState::kIdle;
      break;
    case kPoseHandsTogether:
      if (arm == ArmState::kIdle)
        console += "HANDSTOGETHER \n ";
      arm = ArmState::kArmed;
      break;
    case code(Joint::kLeftShoulder):
      if (arm != ArmState::kArmed)
        break;
      mode = Mode::kCalibration;
      console += "Usli u calib flag\n";
      arm = ArmState::kIdle;
      break;
    case code(Joint::kLeftElbow):
      if (arm != ArmState::kArmed)
        break;
      left_hand_enabled_ = !left_hand_enabled_;
      console += left_hand_enabled_ ? "LHAND 1" : "LHAND 0";
      arm = ArmState::kIdle;
      break;
    case code(Joint::kLeftHip):
      if (arm != ArmState::kArmed)
        break;
      mode = Mode::kDistance;
      arm = ArmState::kIdle;
      break;
    default:
      break;
  }
}

void GestureRecognizer::report(int pose, bool right_hand, std::string& console)
{
  if (pose == last_report_)
    return;
  const char* subject = poseSubject(pose);
  if (!subject)
    return;
  console += right_hand ? " RHANDP i " : " LHANDP i ";
  console += subject;
  console += '\n';
  last_report_ = pose;
}

}  // namespace tavrel_kinect

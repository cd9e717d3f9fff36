/*
 * Turns arm positions into drive commands and, separately, prints the distance between the hands.
 * armReadings expresses the arm distances as fractions of the calibrated reach, and
 * TurtleDrive::step scales them into one command. Both step methods count their own calls, signal
 * the last one of a run and reset the count so that another run can follow.
 */
#include "tavrel_kinect/arm_teleop.h"

#include <cmath>
#include <cstdio>

#include "tavrel_kinect/console_texts.h"

namespace tavrel_kinect
{

namespace
{
/** Height readings of smaller magnitude drive neither forward nor back. */
constexpr double kLinearDeadBand = 0.1;
/** Line ends that clear the console. */
constexpr int kClearLines = 50;

/** A command component that is not a finite number would be a fault for any robot; send 0 instead. */
float finiteOrZero(double value)
{
  // Narrowing comes before the test, so a double that becomes infinite as a float is also
  // replaced.
  const float f = static_cast<float>(value);
  return std::isfinite(f) ? f : 0.0f;
}
}  // namespace

float fractionOfReach(float a, float b)
{
  // Only the top is limited: 0.3 / 0.6 gives 0.5, 0.9 / 0.6 gives 1. A zero reach gives 1 for a
  // positive distance but NaN for 0 / 0, which finiteOrZero later turns into 0.
  const float q = a / b;
  return q > 1.0f ? 1.0f : q;
}

ArmReadings armReadings(const JointTable& joints, const ArmReach& reach)
{
  const pcl::PointXYZ& left_hand = joints.position(Joint::kLeftHand);
  const pcl::PointXYZ& right_hand = joints.position(Joint::kRightHand);
  const pcl::PointXYZ& left_shoulder = joints.position(Joint::kLeftShoulder);
  const pcl::PointXYZ& right_shoulder = joints.position(Joint::kRightShoulder);
  ArmReadings r;
  r.left = fractionOfReach(coordinateDistance(left_hand.x, left_shoulder.x), reach.right);
  r.right = fractionOfReach(coordinateDistance(right_hand.x, right_shoulder.x), reach.left);
  r.height = fractionOfReach(coordinateDistance(left_hand.y, left_shoulder.y), reach.up);
  // The distance has no sign, so the left hand's own y supplies it.
  if (left_hand.y > 0)
    r.height = -r.height;
  // This comes last so that it overrides the signed height: both hands must have a larger y than
  // their hips.
  if (right_hand.y > joints.position(Joint::kRightHip).y && left_hand.y > joints.position(Joint::kLeftHip).y)
    r.height = 0;
  return r;
}

DriveStep TurtleDrive::step(const ArmReadings& readings)
{
  // The larger magnitude steers alone, and a tie goes to the right: left 0.5 and right 0.8 give
  // -0.8.
  const double angular = std::fabs(readings.left) > std::fabs(readings.right) ? readings.left : -readings.right;
  const double linear = std::fabs(double(readings.height)) < kLinearDeadBand ? 0.0 : readings.height;
  DriveStep step;
  step.command.angular = finiteOrZero(scales_.angular * angular);
  step.command.linear = finiteOrZero(scales_.linear * linear);
  // Numbered before the reset below, so the last command carries kCommands, not 0.
  step.number = ++commands_sent_;
  if (commands_sent_ == kCommands)
  {
    commands_sent_ = 0;
    step.last = true;
  }
  return step;
}

bool DistanceReadout::step(const JointTable& joints, std::string& console)
{
  ++readouts_done_;
  const pcl::PointXYZ& right = joints.position(Joint::kRightHand);
  const pcl::PointXYZ& left = joints.position(Joint::kLeftHand);
  const double dx = right.x - left.x;
  const double dy = right.y - left.y;
  const double dz = right.z - left.z;
  const float distance = static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
  last_distance_ = distance;
  char text[128];  // room for the widest float in %.02f
  std::snprintf(text, sizeof text, console_text::kDistanceReadout, distance, readouts_done_);
  console += text;
  if (readouts_done_ < kReadouts)
    return false;
  // The reset follows the formatting, so the last text still shows the full count.
  readouts_done_ = 0;
  console.append(kClearLines, '\n');
  return true;
}

}  // namespace tavrel_kinect

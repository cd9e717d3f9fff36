/*
 * Measures how far the user's arms reach over a run of frames. Each measureFrame call stores one
 * set of hand-to-shoulder distances, and takeMaximaIfComplete later replaces the current reach
 * with the largest value in each direction. Hand and shoulder positions persist between calls, so
 * one that a frame does not supply keeps its earlier value.
 */
#include "tavrel_kinect/arm_calibration.h"

#include <cmath>

#include "tavrel_kinect/console_texts.h"
#include "tavrel_kinect/hand_geometry.h"

namespace tavrel_kinect
{

namespace
{
/** The calibration frame before which the user is asked to raise the arms. */
constexpr int kRaiseArmsFrame = 5;
}  // namespace

float coordinateDistance(float a, float b)
{
  // Squaring and taking the root drops the sign: 0.25 and -0.5 give 0.75. NaN passes through.
  const double d = a - b;
  return static_cast<float>(std::sqrt(d * d));
}

void ArmCalibration::measureFrame(const body_msgs::Skeleton& skeleton, const std::vector<body_msgs::Hand>& hands,
                                  std::string& console)
{
  // If two records name the same side, the later one wins.
  for (const body_msgs::Hand& hand : hands)
    (hand.left ? left_hand_ : right_hand_) = palmPosition(hand);
  if (isJointTracked(skeleton.left_shoulder))
    copyXYZ(skeleton.left_shoulder.position, left_shoulder_);
  if (isJointTracked(skeleton.right_shoulder))
    copyXYZ(skeleton.right_shoulder.position, right_shoulder_);

  // The count is read before it is incremented, so value 5 is met on the sixth call.
  if (frames_done_ == 0)
    console += console_text::kCalibrationPrompt;
  else if (frames_done_ == kRaiseArmsFrame)
    console += console_text::kRaiseArmsPrompt;

  reach_.left = coordinateDistance(left_hand_.x, left_shoulder_.x);
  reach_.right = coordinateDistance(right_hand_.x, right_shoulder_.x);
  reach_.up = coordinateDistance(left_hand_.y, left_shoulder_.y);
  console += console_text::kCalibrationMeasurement;
  measurements_.push_back(reach_);
  ++frames_done_;
}

void ArmCalibration::takeMaximaIfComplete()
{
  // The flag makes this a one-time step; later calls leave the maxima alone.
  if (frames_done_ < kFrames || calibrated_)
    return;
  // A NaN measurement never wins a comparison, so it never becomes a maximum.
  ArmReach maxima;
  for (const ArmReach& m : measurements_)
  {
    if (m.right > maxima.right)
      maxima.right = m.right;
    if (m.left > maxima.left)
      maxima.left = m.left;
    if (m.up > maxima.up)
      maxima.up = m.up;
  }
  reach_ = maxima;
  calibrated_ = true;
}

}  // namespace tavrel_kinect

/*
 * Gesture recognition: which joints the hands touch, the pose reports on
 * the console, and the per-arm gesture state that turns touches into mode
 * switches.
 *
 * Touches are poses (Pose): the head, the joints from the right shoulder to
 * the right foot, or the other hand. Each arm has a gesture state:
 * bringing the hands together arms it; an armed arm that then touches the
 * left shoulder switches the detector into calibration, the left elbow
 * switches the left hand's part in recognition on or off, the left hip
 * switches into distance mode; touching the head disarms it.
 */
#ifndef TAVREL_KINECT_GESTURES_H
#define TAVREL_KINECT_GESTURES_H

#include <string>

#include <pcl/point_types.h>

#include "tavrel_kinect/depth_touch.h"
#include "tavrel_kinect/joint_table.h"
#include "tavrel_kinect/mode.h"

namespace tavrel_kinect
{

/**
 * What a hand touches, as the gesture states and the pose reports take it:
 * the head, a joint (poseOf(), from the right shoulder to the right foot) or
 * the other hand. The values are the pose codes: a joint's is its value in
 * Joint.
 */
enum class Pose
{
  kNone = -1,  ///< no touch (no report printed yet)
  kHead = static_cast<int>(Joint::kHead),
  kHandsTogether = 100  ///< the two hands touch each other
};

/** The touch of @p joint. */
constexpr Pose poseOf(Joint joint)
{
  return static_cast<Pose>(static_cast<int>(joint));
}

/** Whether a hand's touch of @p joint is a pose: the head, or a joint from the right shoulder to the right foot. */
constexpr bool isPoseJoint(Joint joint)
{
  return joint == Joint::kHead || (joint >= Joint::kRightShoulder && joint <= Joint::kRightFoot);
}

/**
 * What a pose report names after the hand: "HEAD", the joint's name
 * ("LEFT_SHOULDERPOS", ...) or, for the hands together,
 * console_text::kHandsTogetherSubject; nullptr for a pose without one.
 */
const char* poseSubject(Pose pose);

/** A hand touches a joint: their distance in the x-y plane is below 0.06 m (z is ignored). */
bool touchesJoint(const pcl::PointXYZ& hand, const pcl::PointXYZ& joint);

/** A hand touches the head: their distance in the x-y plane is below 0.09 m (z is ignored). */
bool touchesHead(const pcl::PointXYZ& hand, const pcl::PointXYZ& head);

/** The hands touch each other: their distance in space is below 0.09 m. */
bool handsTouch(const pcl::PointXYZ& right, const pcl::PointXYZ& left);

/** Gesture state of one arm. */
enum class ArmState
{
  kStart,  ///< before the first disarm: hands together arm it without a notice
  kIdle,   ///< disarmed
  kArmed   ///< the hands have been brought together; the next mode touch acts
};

class GestureRecognizer
{
public:
  /**
   * One recognition pass over @p joints (as the latest table update left
   * them). The first pass after construction does nothing. Afterwards the
   * right hand, and while the left hand is switched on also the left hand,
   * is tested against the other hand, the head and the joints from the right
   * shoulder to the right foot (Joint's order); each touch goes to that arm's gesture state, which may
   * switch @p mode, and is reported in a pose report. Notices and reports
   * are appended to @p console. With @p depth, hands together and the
   * touches are those it found (DepthTouch) instead of the joints'
   * distances; everything else is the same.
   */
  void recognize(const JointTable& joints, Mode& mode, std::string& console, const DepthTouch* depth = nullptr);

  /** Whether the left hand takes part in recognition (off at start). */
  bool leftHandEnabled() const { return left_hand_enabled_; }
  ArmState rightArm() const { return right_arm_; }
  ArmState leftArm() const { return left_arm_; }

private:
  void deliver(ArmState& arm, Pose pose, Mode& mode, std::string& console);
  void report(Pose pose, bool right_hand, std::string& console);

  ArmState right_arm_ = ArmState::kStart;
  ArmState left_arm_ = ArmState::kStart;
  bool left_hand_enabled_ = false;
  bool first_pass_done_ = false;
  Pose last_report_ = Pose::kNone;  ///< the pose of the last report printed: it is not repeated
};

}  // namespace tavrel_kinect

#endif  // TAVREL_KINECT_GESTURES_H

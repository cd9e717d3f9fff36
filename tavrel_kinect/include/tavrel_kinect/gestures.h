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
 * switches into distance mode; touching the head disarms it. Which joints a
 * hand touches is decided by the touch rules the detector was made with
 * (touch_rules.h).
 */
#ifndef TAVREL_KINECT_GESTURES_H
#define TAVREL_KINECT_GESTURES_H

#include <string>
#include <vector>

#include "tavrel_kinect/joint_table.h"
#include "tavrel_kinect/mode.h"
#include "tavrel_kinect/touch_rules.h"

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

/**
 * What a pose report names after the hand: "HEAD", the joint's name
 * ("LEFT_SHOULDERPOS", ...) or, for the hands together,
 * console_text::kHandsTogetherSubject; nullptr for a pose without one.
 */
const char* poseSubject(Pose pose);

/** Gesture state of one arm. */
enum class ArmState
{
  kStart,  ///< before the first disarm: hands together arm it without a notice
  kIdle,   ///< disarmed
  kArmed   ///< the hands have been brought together; the next mode touch acts
};

/**
 * What a recognition pass did that shows, in the order it did it: each
 * notice and pose report it printed, and the switch into distance mode,
 * which prints nothing.
 */
struct GestureEvent
{
  enum Kind
  {
    kPoseReport,          ///< a pose report (" RHANDP i ...", " LHANDP i ...") of `pose`
    kHandsTogether,       ///< the HANDSTOGETHER notice: a disarmed arm was armed
    kCleanStateMachine,   ///< "Clean state machine": a touch of the head disarmed the arm
    kCalibrationEntered,  ///< "Usli u calib flag": calibration mode
    kLeftHandOn,          ///< "LHAND 1": the left hand takes part in recognition
    kLeftHandOff,         ///< "LHAND 0"
    kDistanceEntered      ///< distance mode (nothing printed)
  };
  Kind kind;
  bool right_hand;  ///< the hand whose touch it was (for the arm's events, that arm)
  Pose pose;        ///< the touch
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
   * are appended to @p console, and listed in events(). @p rules decide
   * whether the hands are together and which joints they touch.
   */
  void recognize(const JointTable& joints, Mode& mode, std::string& console, const TouchRuleSet& rules);

  /** What the latest pass did (empty after a pass that did nothing). */
  const std::vector<GestureEvent>& events() const { return events_; }

  /** Whether the left hand takes part in recognition (off at start). */
  bool leftHandEnabled() const { return left_hand_enabled_; }
  ArmState rightArm() const { return right_arm_; }
  ArmState leftArm() const { return left_arm_; }

private:
  void deliver(ArmState& arm, bool right_hand, Pose pose, Mode& mode, std::string& console);
  void report(Pose pose, bool right_hand, std::string& console);

  ArmState right_arm_ = ArmState::kStart;
  ArmState left_arm_ = ArmState::kStart;
  bool left_hand_enabled_ = false;
  bool first_pass_done_ = false;
  Pose last_report_ = Pose::kNone;  ///< the pose of the last report printed: it is not repeated
  std::vector<GestureEvent> events_;
};

}  // namespace tavrel_kinect

#endif  // TAVREL_KINECT_GESTURES_H

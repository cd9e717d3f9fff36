/*
 * Arm teleoperation: the turtle drive, which turns the arms' reach into
 * velocity commands, and the distance read-out between the hands.
 */
#ifndef TAVREL_KINECT_ARM_TELEOP_H
#define TAVREL_KINECT_ARM_TELEOP_H

#include <string>

#include <turtlesim/Velocity.h>

#include "tavrel_kinect/arm_calibration.h"
#include "tavrel_kinect/joint_table.h"

namespace tavrel_kinect
{

/** The arms as fractions of the calibrated reach (each at most 1). */
struct ArmReadings
{
  float left = 0.0f;    ///< left hand's sideways reach, over the right arm's calibrated reach
  float right = 0.0f;   ///< right hand's sideways reach, over the left arm's calibrated reach
  float height = 0.0f;  ///< left hand's height over its shoulder, negative when y > 0, 0 with both hands above the hips
};

/** a / b, capped at 1 (no lower bound; NaN passes through). */
float fractionOfReach(float a, float b);

/**
 * The readings of the joint table's hands, shoulders and hips (positions as
 * the table holds them, tracked or not) against @p reach. The calibrated
 * maxima are crossed on purpose: the left reading is scaled by the right
 * arm's reach and the right reading by the left arm's.
 */
ArmReadings armReadings(const JointTable& joints, const ArmReach& reach);

/** Factors of the turtle's speeds ("scale_linear", "scale_angular"). */
struct SpeedScales
{
  double linear = 2.0;
  double angular = 2.0;
};

/** One frame of the turtle drive. */
struct DriveStep
{
  turtlesim::Velocity command;
  int number = 0;     ///< the command's number in its drive, from 1 to TurtleDrive::kCommands
  bool last = false;  ///< the drive's final command: the drive is over
};

class TurtleDrive
{
public:
  /** Commands in one drive. */
  static constexpr int kCommands = 100;

  explicit TurtleDrive(const SpeedScales& scales = SpeedScales()) : scales_(scales) {}

  /**
   * The command of one frame: the larger sideways reading steers (left
   * turns left, right turns right; a tie goes to the right), the height
   * reading drives unless it is below 0.1 in magnitude, each times its
   * scale. A component that is not a finite number is sent as 0. After
   * kCommands commands the drive is over and the count starts again.
   */
  DriveStep step(const ArmReadings& readings);

  const SpeedScales& scales() const { return scales_; }
  /** Commands of the current drive so far. */
  int commandsSent() const { return commands_sent_; }

private:
  SpeedScales scales_;
  int commands_sent_ = 0;
};

class DistanceReadout
{
public:
  /** Read-outs in one stay in distance mode. */
  static constexpr int kReadouts = 21;

  /**
   * Appends one read-out of the distance between the table's hands to
   * @p console, numbered from 1. After the kReadouts-th it also clears the
   * console (50 line ends), starts the count again and returns true: the
   * read-out is over.
   */
  bool step(const JointTable& joints, std::string& console);

  /** Read-outs of the current stay so far. */
  int readoutsDone() const { return readouts_done_; }
  /** The distance the latest read-out printed, metres, before its rounding to 0.01 (0 before the first). */
  float lastDistance() const { return last_distance_; }

private:
  int readouts_done_ = 0;
  float last_distance_ = 0.0f;
};

}  // namespace tavrel_kinect

#endif  // TAVREL_KINECT_ARM_TELEOP_H

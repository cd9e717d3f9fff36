/*
 * The bridge from the hand detector's turtle commands to a robot: each
 * turtlesim/Velocity becomes a geometry_msgs/Twist, and a watchdog stops the
 * robot when the commands end.
 */
#ifndef TAVREL_KINECT_TWIST_BRIDGE_H
#define TAVREL_KINECT_TWIST_BRIDGE_H

#include <geometry_msgs/Twist.h>
#include <ros/time.h>
#include <turtlesim/Velocity.h>

namespace tavrel_kinect
{

/**
 * The Twist of one command: linear.x = linear (m/s), angular.z = angular
 * (rad/s), every other component 0. A command with a component that is not a
 * finite number (NaN, +-inf) yields the all-zero Twist: such a command is
 * corrupt, so neither of its halves is trusted, and a stop is safer than
 * dropping it, which would leave the robot on its previous command until the
 * watchdog runs out.
 */
geometry_msgs::Twist twistOf(const turtlesim::Velocity& command);

/**
 * Whether @p seconds can serve as the watchdog's timeout: a finite number
 * above 0 that a ros::WallDuration can hold (below 2^31 s).
 */
bool isValidTimeout(double seconds);

/**
 * The bridge's state: converts commands and decides when the watchdog sends
 * its stop. Times come from one monotonic clock (the shell uses the steady
 * clock, so a paused simulated clock never holds a stop back).
 *
 * After each silence of more than timeout() following a command, stopDue()
 * answers true exactly once; the caller then sends one all-zero Twist. Until
 * the first command it never does: there is nothing to stop.
 */
class TwistBridge
{
public:
  /** Seconds without a command before the stop goes out, unless set otherwise. */
  static constexpr double kDefaultTimeout = 0.5;

  /** @p timeout in seconds; must pass isValidTimeout (otherwise the default is used). */
  explicit TwistBridge(double timeout = kDefaultTimeout);

  /** The Twist to send for @p command, received at @p now (see twistOf); arms the watchdog. */
  geometry_msgs::Twist onCommand(const turtlesim::Velocity& command, const ros::SteadyTime& now);

  /**
   * True when more than timeout() has passed between the last command and
   * @p now and the stop for that silence has not been reported yet; reports
   * it, so the next call answers false until another command comes and ends.
   */
  bool stopDue(const ros::SteadyTime& now);

  /** Seconds. */
  double timeout() const { return timeout_.toSec(); }

private:
  ros::WallDuration timeout_;
  ros::SteadyTime last_command_;
  bool stop_pending_ = false;  ///< a command came after the last stop
};

}  // namespace tavrel_kinect

#endif  // TAVREL_KINECT_TWIST_BRIDGE_H

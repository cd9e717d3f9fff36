/*
 * Turns turtle velocity commands into twists and reports, once per silence, that the last command
 * has timed out.
 */
#include "tavrel_kinect/twist_bridge.h"

#include <cmath>

namespace tavrel_kinect
{

geometry_msgs::Twist twistOf(const turtlesim::Velocity& command)
{
  geometry_msgs::Twist twist;
  // One non-finite component zeroes the whole twist: linear NaN with angular 1 gives a stop.
  if (std::isfinite(command.linear) && std::isfinite(command.angular))
  {
    twist.linear.x = command.linear;
    twist.angular.z = command.angular;
  }
  return twist;
}

bool isValidTimeout(double seconds)
{
  // The comparisons are false for NaN.
  return seconds > 0.0 && seconds < 2147483648.0;
}

TwistBridge::TwistBridge(double timeout)
  : timeout_(isValidTimeout(timeout) ? timeout : kDefaultTimeout)
{
}

geometry_msgs::Twist TwistBridge::onCommand(const turtlesim::Velocity& command, const ros::SteadyTime& now)
{
  last_command_ = now;
  stop_pending_ = true;
  return twistOf(command);
}

bool TwistBridge::stopDue(const ros::SteadyTime& now)
{
  // With a timeout of 0.5 s, a gap of exactly 0.5 s is not yet due.
  if (!stop_pending_ || now - last_command_ <= timeout_)
    return false;
  stop_pending_ = false;
  return true;
}

}  // namespace tavrel_kinect

/*
 * The twist bridge on ROS: topics, parameter and watchdog timer around a
 * TwistBridge. The standalone node and the nodelet both use it.
 */
#ifndef TAVREL_KINECT_TWIST_BRIDGE_NODE_H
#define TAVREL_KINECT_TWIST_BRIDGE_NODE_H

#include <ros/ros.h>

#include "tavrel_kinect/parameter_reader.h"
#include "tavrel_kinect/twist_bridge.h"

namespace tavrel_kinect
{

/**
 * Subscribes "turtle1/command_velocity" (turtlesim/Velocity) and publishes
 * "cmd_vel" (geometry_msgs/Twist), both relative to @p nh, both with a queue
 * of one message, without Nagle's delay on the subscription and nothing
 * latched: a robot that falls behind or reconnects gets the newest command,
 * never a backlog. Reads "~timeout" (seconds, default 0.5) once from
 * @p private_nh (ParameterReader: a value that is not a number above 0 and
 * below 2^31 gets an error, and the default serves). The watchdog looks every tenth of the timeout on the steady
 * clock, so its one zero Twist goes out between 1 and 1.1 timeouts after
 * the last command.
 */
class TwistBridgeNode
{
public:
  TwistBridgeNode(const ros::NodeHandle& nh, const ros::NodeHandle& private_nh);
  TwistBridgeNode(const TwistBridgeNode&) = delete;
  TwistBridgeNode& operator=(const TwistBridgeNode&) = delete;

private:
  void onCommand(const turtlesim::VelocityConstPtr& command);
  void onWatchdog(const ros::SteadyTimerEvent& event);

  ros::NodeHandle nh_;
  ParameterReader reader_;  ///< read once, before the bridge is built
  TwistBridge bridge_;
  ros::Publisher twist_pub_;
  ros::Subscriber command_sub_;
  ros::SteadyTimer watchdog_;
};

}  // namespace tavrel_kinect

#endif  // TAVREL_KINECT_TWIST_BRIDGE_NODE_H

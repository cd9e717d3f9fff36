/*
 * Relays turtle velocity commands as Twists and publishes a zero Twist once a stop is due. Both
 * callbacks share bridge_: a command passes through it to become a Twist, and the timer asks it
 * whether to stop. Both give it steady time, so wall-clock changes do not disturb the timeout.
 */
#include "tavrel_kinect/twist_bridge_node.h"

#include <geometry_msgs/Twist.h>

#include "tavrel_kinect/parameter_reader.h"

namespace tavrel_kinect
{

namespace
{
/** The watchdog's timeout from "~timeout"; a value isValidTimeout() refuses gives the default. */
double readTimeout(ParameterReader& reader)
{
  // isValidTimeout(): above 0 and below 2^31 s, what a WallDuration holds.
  return reader.number("~timeout", TwistBridge::kDefaultTimeout, NumberRange{ 0.0, 2147483648.0, true, true });
}
}  // namespace

TwistBridgeNode::TwistBridgeNode(const ros::NodeHandle& nh, const ros::NodeHandle& private_nh)
  : nh_(nh), reader_(nh, private_nh, private_nh.getNamespace().substr(1)), bridge_(readTimeout(reader_))
{
  // Advertised before the subscription and the timer are made, since both callbacks publish
  // through it.
  twist_pub_ = nh_.advertise<geometry_msgs::Twist>("cmd_vel", 1);
  command_sub_ = nh_.subscribe("turtle1/command_velocity", 1, &TwistBridgeNode::onCommand, this,
                               ros::TransportHints().tcpNoDelay());
  // Ten checks per timeout: 1 s is checked every 0.1 s, which bounds how late a stop normally
  // comes.
  watchdog_ = nh_.createSteadyTimer(ros::WallDuration(bridge_.timeout() / 10.0), &TwistBridgeNode::onWatchdog, this);
  ROS_INFO("%s: %s; commands from %s, Twists to %s", private_nh.getNamespace().substr(1).c_str(),
           reader_.effectiveValues().c_str(), command_sub_.getTopic().c_str(), twist_pub_.getTopic().c_str());
}

void TwistBridgeNode::onCommand(const turtlesim::VelocityConstPtr& command)
{
  twist_pub_.publish(bridge_.onCommand(*command, ros::SteadyTime::now()));
}

void TwistBridgeNode::onWatchdog(const ros::SteadyTimerEvent&)
{
  if (bridge_.stopDue(ros::SteadyTime::now()))
    twist_pub_.publish(geometry_msgs::Twist());
}

}  // namespace tavrel_kinect

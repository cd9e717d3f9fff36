/*
 * Relays turtle velocity commands to cmd_vel as twists and sends a zero twist once they cease. The
 * subscriber callback and the watchdog timer both go through bridge_, which holds the time of the
 * last command. The two callbacks must therefore not run at the same time.
 */
#include "tavrel_kinect/twist_bridge_node.h"

#include <geometry_msgs/Twist.h>

namespace tavrel_kinect
{

namespace
{
/** The watchdog's timeout from "~timeout"; a missing value gives the default, an invalid one is refused. */
double readTimeout(const ros::NodeHandle& private_nh)
{
  double timeout = TwistBridge::kDefaultTimeout;
  private_nh.param("timeout", timeout, timeout);
  if (!isValidTimeout(timeout))
  {
    ROS_ERROR("twist_bridge: ~timeout %g is not a positive number of seconds; using %g", timeout,
              TwistBridge::kDefaultTimeout);
    timeout = TwistBridge::kDefaultTimeout;
  }
  return timeout;
}
}  // namespace

TwistBridgeNode::TwistBridgeNode(const ros::NodeHandle& nh, const ros::NodeHandle& private_nh)
  : nh_(nh), bridge_(readTimeout(private_nh))
{
  // Advertised before the subscription, so that the first command finds a publisher.
  twist_pub_ = nh_.advertise<geometry_msgs::Twist>("cmd_vel", 1);
  command_sub_ = nh_.subscribe("turtle1/command_velocity", 1, &TwistBridgeNode::onCommand, this,
                               ros::TransportHints().tcpNoDelay());
  // Ten checks per timeout: at 0.5 s the timer runs every 0.05 s, which bounds how late the stop
  // comes.
  watchdog_ = nh_.createSteadyTimer(ros::WallDuration(bridge_.timeout() / 10.0), &TwistBridgeNode::onWatchdog, this);
  ROS_INFO("twist_bridge: timeout %g s", bridge_.timeout());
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

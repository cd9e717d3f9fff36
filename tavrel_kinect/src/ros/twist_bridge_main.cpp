/*
 * Runs the twist bridge as a standalone node until ROS shuts down.
 */
#include <ros/ros.h>

#include "tavrel_kinect/twist_bridge_node.h"

int main(int argc, char** argv)
{
  ros::init(argc, argv, "twist_bridge");
  tavrel_kinect::TwistBridgeNode node{ ros::NodeHandle(), ros::NodeHandle("~") };
  ros::spin();
  return 0;
}

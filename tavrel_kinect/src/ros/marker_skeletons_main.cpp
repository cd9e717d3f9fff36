/*
 * Runs the bridge from markers to skeletons as a process of its own.
 */
#include <ros/ros.h>

#include "tavrel_kinect/marker_skeletons_node.h"

int main(int argc, char** argv)
{
  ros::init(argc, argv, "marker_skeletons");
  ros::NodeHandle nh, pnh("~");
  tavrel_kinect::MarkerSkeletonsNode node(nh, pnh, ros::this_node::getName());
  ros::spin();
  return 0;
}

/*
 * Starts the ROS node and serves the detector's callbacks until shutdown.
 */
#include <ros/ros.h>

#include "tavrel_kinect/hand_detector_node.h"

int main(int argc, char** argv)
{
  ros::init(argc, argv, "hand_detector");
  ros::NodeHandle n;
  tavrel_kinect::HandDetectorNode node;
  ros::spin();
  return 0;
}

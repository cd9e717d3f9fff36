/*
 * Runs the detector standalone, with one thread handling its callbacks in turn.
 */
#include <ros/ros.h>

#include "tavrel_kinect/hand_detector_node.h"

int main(int argc, char** argv)
{
  ros::init(argc, argv, "hand_detector");
  tavrel_kinect::HandDetectorNode node{ ros::NodeHandle(), ros::NodeHandle("~") };
  ros::spin();
  return 0;
}

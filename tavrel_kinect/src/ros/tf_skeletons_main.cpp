#include <exception>

#include <ros/ros.h>

#include "tavrel_kinect/tf_skeletons_node.h"

int main(int argc, char** argv)
{
  ros::init(argc, argv, "tf_skeletons");
  // Held past the node: the middleware, and with it the console, shuts down
  // with the last handle, and a refusal must still be printed.
  ros::NodeHandle nh, pnh("~");
  try
  {
    // Over the wire: only each cloud's header is deserialised.
    tavrel_kinect::TfSkeletonsNode node(nh, pnh, tavrel_kinect::TfSkeletonsNode::CloudIntake::kHeaderOnly);
    ros::spin();
  }
  catch (const std::exception& e)
  {
    ROS_FATAL("tf_skeletons: %s", e.what());
    return 1;
  }
  return 0;
}

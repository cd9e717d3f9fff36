/*
 * Binds the detector's frame logic to ROS topics. The node hands itself to the detector as its
 * output: messages go from the subscription callbacks into the detector, which answers through the
 * publish methods.
 */
#include "tavrel_kinect/hand_detector_node.h"

#include <exception>

namespace tavrel_kinect
{

namespace
{
/** Reads a speed scale from the node's namespace; a missing or non-numeric value keeps 2.0. */
double readScale(const ros::NodeHandle& nh, const std::string& name)
{
  double value = 2.0;
  nh.param(name, value, value);
  return value;
}

/** Seconds between two reports of errors that may repeat every frame. */
const double kErrorThrottle = 1.0;
}  // namespace

HandDetectorNode::HandDetectorNode() : HandDetectorNode(ros::NodeHandle(), ros::NodeHandle())
{
}

// The scales are read through nh_, so nh_ must be declared before detector_ in the class: members
// are initialised in declaration order.
HandDetectorNode::HandDetectorNode(const ros::NodeHandle& n, const ros::NodeHandle& nh)
  : n_(n), nh_(nh), detector_(*this, readScale(nh_, "scale_linear"), readScale(nh_, "scale_angular"))
{
  handspub_ = n_.advertise<body_msgs::Hands>("hands", 1);
  cloudpub_[0] = n_.advertise<sensor_msgs::PointCloud2>("hand0_fullcloud", 1);
  cloudpub_[1] = n_.advertise<sensor_msgs::PointCloud2>("hand1_fullcloud", 1);
  vel_pub_ = nh_.advertise<turtlesim::Velocity>("turtle1/command_velocity", 1);
  // Subscribed after the publishers exist, as a frame may publish through them. The queue of 1
  // keeps only the newest waiting message when frames take longer than messages take to arrive.
  cloudsub_ = n_.subscribe("/camera/rgb/points", 1, &HandDetectorNode::cloudcb, this);
  skelsub_ = n_.subscribe("/skeletons", 1, &HandDetectorNode::skelcb, this);
  ROS_INFO("hand_detector: scale_linear %g, scale_angular %g", detector_.l_scale_, detector_.a_scale_);
}

// An exception costs this frame only; uncaught, it would leave ros::spin and end the standalone
// node.
void HandDetectorNode::skelcb(const body_msgs::SkeletonsConstPtr& skels)
{
  try
  {
    detector_.skelcb(skels);
  }
  catch (const std::exception& e)
  {
    ROS_ERROR_THROTTLE(kErrorThrottle, "Frame dropped after a skeleton message: %s", e.what());
  }
}

void HandDetectorNode::cloudcb(const sensor_msgs::PointCloud2ConstPtr& scan)
{
  try
  {
    detector_.cloudcb(scan);
  }
  catch (const std::exception& e)
  {
    ROS_ERROR_THROTTLE(kErrorThrottle, "Frame dropped after a cloud message: %s", e.what());
  }
}

void HandDetectorNode::publishHandCloud(int index, const sensor_msgs::PointCloud2& cloud)
{
  // Index 0 goes to hand0_fullcloud, any other to hand1_fullcloud.
  cloudpub_[index == 0 ? 0 : 1].publish(cloud);
}

void HandDetectorNode::publishHands(const body_msgs::Hands& hands)
{
  handspub_.publish(hands);
}

void HandDetectorNode::publishVelocity(const turtlesim::Velocity& vel)
{
  vel_pub_.publish(vel);
}

void HandDetectorNode::cloudRejected(const std::string& defect)
{
  ROS_ERROR_THROTTLE(kErrorThrottle, "Cloud on /camera/rgb/points refused: %s", defect.c_str());
}

}  // namespace tavrel_kinect

/*
 * ROS wiring of the hand detector: node handles, topics and parameters
 * around the frame logic of HandDetector.
 */
#ifndef TAVREL_KINECT_HAND_DETECTOR_NODE_H
#define TAVREL_KINECT_HAND_DETECTOR_NODE_H

#include <ros/ros.h>

#include "tavrel_kinect/hand_detector.h"

namespace tavrel_kinect
{

/**
 * Subscribes "/skeletons" and "/camera/rgb/points", publishes "hands",
 * "hand0_fullcloud", "hand1_fullcloud" and "turtle1/command_velocity" (all
 * queues of one message, nothing latched), and reads "scale_linear" and
 * "scale_angular" (default 2.0) once, from the node's namespace.
 */
class HandDetectorNode : public FrameOutputs
{
public:
  /** Handles in the node's namespace, as a standalone node has them. */
  HandDetectorNode();
  /**
   * @param n  handle for the hand outputs and the subscriptions
   * @param nh handle for the parameters and the velocity output
   * Both belong in the node's namespace (a nodelet passes its getNodeHandle()
   * for both, not its private handle).
   */
  HandDetectorNode(const ros::NodeHandle& n, const ros::NodeHandle& nh);
  HandDetectorNode(const HandDetectorNode&) = delete;
  HandDetectorNode& operator=(const HandDetectorNode&) = delete;

  const HandDetector& detector() const { return detector_; }

  void publishHandCloud(int index, const sensor_msgs::PointCloud2& cloud) override;
  void publishHands(const body_msgs::Hands& hands) override;
  void publishVelocity(const turtlesim::Velocity& vel) override;
  void cloudRejected(const std::string& defect) override;

private:
  void skelcb(const body_msgs::SkeletonsConstPtr& skels);
  void cloudcb(const sensor_msgs::PointCloud2ConstPtr& scan);

  ros::NodeHandle n_;   ///< node namespace: hand outputs and subscriptions
  ros::NodeHandle nh_;  ///< node namespace: parameters and the velocity output
  HandDetector detector_;
  ros::Publisher handspub_;
  ros::Publisher cloudpub_[2];
  ros::Publisher vel_pub_;
  ros::Subscriber cloudsub_;
  ros::Subscriber skelsub_;
};

}  // namespace tavrel_kinect

#endif  // TAVREL_KINECT_HAND_DETECTOR_NODE_H

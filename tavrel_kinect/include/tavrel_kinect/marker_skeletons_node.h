/*
 * The marker skeleton bridge on ROS: for each body-tracking MarkerArray on
 * "body_tracking_data" it publishes on "/skeletons" the body_msgs/Skeletons
 * that MarkerSkeletons builds, moved into "~target_frame" with TF when one
 * is given. The standalone node and the nodelet both use it.
 */
#ifndef TAVREL_KINECT_MARKER_SKELETONS_NODE_H
#define TAVREL_KINECT_MARKER_SKELETONS_NODE_H

#include <array>
#include <memory>
#include <string>

#include <ros/ros.h>
#include <tf2_ros/buffer.h>
#include <tf2_ros/transform_listener.h>
#include <visualization_msgs/MarkerArray.h>

#include "tavrel_kinect/diagnostics_publisher.h"
#include "tavrel_kinect/log_throttle.h"
#include "tavrel_kinect/marker_skeletons.h"
#include "tavrel_kinect/node_diagnostics.h"

namespace tavrel_kinect
{

/** The bridge's private parameters "follow", "target_frame" and "diagnostic_period". */
struct MarkerSkeletonsSettings
{
  FollowRule follow = FollowRule::kNearest;
  std::string target_frame;  ///< empty: the markers' own frame
  double diagnostic_period = 1.0;
};

class MarkerSkeletonsNode
{
public:
  /**
   * Subscribes "body_tracking_data" (queue 5) and advertises "/skeletons"
   * (queue 5), both in @p nh's namespace; settings from @p private_nh;
   * @p name is the node's or nodelet's full name, for its messages and
   * its status on /diagnostics.
   */
  MarkerSkeletonsNode(const ros::NodeHandle& nh, const ros::NodeHandle& private_nh, const std::string& name);
  MarkerSkeletonsNode(const MarkerSkeletonsNode&) = delete;
  MarkerSkeletonsNode& operator=(const MarkerSkeletonsNode&) = delete;

private:
  void onMarkers(const visualization_msgs::MarkerArrayConstPtr& msg);
  /** Moves @p msg into the target frame; false (after a throttled warning) when TF cannot. */
  bool toTargetFrame(body_msgs::Skeletons& msg);
  void warn(size_t kind, const std::string& text);

  ros::NodeHandle nh_;
  std::string name_;  ///< without the leading slash, to start each message
  MarkerSkeletonsSettings settings_;
  MarkerSkeletons skeletons_;
  std::vector<MarkerProblem> problems_;
  std::unique_ptr<tf2_ros::Buffer> buffer_;
  std::unique_ptr<tf2_ros::TransformListener> listener_;
  std::array<LogThrottle, kMarkerDefectKinds + 1> warnings_;  ///< one per defect, and TF's
  BridgeTally tally_;
  BridgeTally reported_;  ///< the tally of the last status
  ros::Publisher skeletons_pub_;
  ros::Subscriber markers_sub_;
  std::unique_ptr<DiagnosticsPublisher> diagnostics_;
};

}  // namespace tavrel_kinect

#endif  // TAVREL_KINECT_MARKER_SKELETONS_NODE_H

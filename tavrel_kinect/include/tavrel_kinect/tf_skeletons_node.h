/*
 * The TF skeleton bridge on ROS: for each cloud on "/camera/rgb/points" it
 * publishes on "/skeletons" the skeleton that a tracker's TF joint frames
 * give at the cloud's stamp (TfSkeletons), so that the hand detector can run
 * beside trackers that publish frames rather than body_msgs/Skeletons. The
 * standalone node and the nodelet both use it.
 */
#ifndef TAVREL_KINECT_TF_SKELETONS_NODE_H
#define TAVREL_KINECT_TF_SKELETONS_NODE_H

#include <memory>
#include <string>

#include <ros/ros.h>
#include <sensor_msgs/PointCloud2.h>
#include <tf2_ros/buffer.h>
#include <tf2_ros/transform_listener.h>

#include "tavrel_kinect/cloud_header.h"
#include "tavrel_kinect/diagnostics_publisher.h"
#include "tavrel_kinect/log_throttle.h"
#include "tavrel_kinect/node_diagnostics.h"
#include "tavrel_kinect/parameter_reader.h"
#include "tavrel_kinect/tf_skeletons.h"

namespace tavrel_kinect
{

/**
 * The settings of a bridge from the private parameters "pattern", "mirror",
 * "user", "max_age", "diagnostic_period" and "joint_names/<field>" (one per
 * joint of body_msgs/Skeleton; each defaults to the field's name). A bad
 * value is reported with an error that names the parameter, and the default
 * serves instead (ParameterReader; a pattern JointFrameNaming refuses: the
 * default pattern; names it refuses: the field names).
 */
struct TfSkeletonsSettings
{
  JointFrameNaming naming;
  std::string joint_names = "the field names";  ///< the names that differ from the field names, for a person
  int user = kAnyUser;
  double max_age = kDefaultMaxAge;
  double diagnostic_period = 1.0;

  static TfSkeletonsSettings read(ParameterReader& reader);
};

class TfSkeletonsNode
{
public:
  /** How clouds come in. */
  enum class CloudIntake
  {
    kHeaderOnly,   ///< as CloudHeader: over the wire, only the header is deserialised
    kSharedCloud,  ///< as the publisher's shared PointCloud2 (a nodelet beside the camera driver: no copy)
  };

  /**
   * Subscribes "/camera/rgb/points" (queue 1), advertises "/skeletons"
   * (queue 1) in @p nh's namespace and listens to TF; settings from @p pnh.
   */
  TfSkeletonsNode(const ros::NodeHandle& nh, const ros::NodeHandle& pnh, CloudIntake intake);
  TfSkeletonsNode(const TfSkeletonsNode&) = delete;
  TfSkeletonsNode& operator=(const TfSkeletonsNode&) = delete;

private:
  void onCloudHeader(const CloudHeaderConstPtr& msg);
  void onCloud(const sensor_msgs::PointCloud2ConstPtr& msg);
  void publishFor(const std_msgs::Header& cloud);

  ros::NodeHandle nh_;
  std::string name_;  ///< the node's or nodelet's name, without the leading slash
  ParameterReader reader_;
  TfSkeletonsSettings settings_;
  tf2_ros::Buffer buffer_;
  tf2_ros::TransformListener listener_;
  TfSkeletons skeletons_;
  std::string tf_error_;
  LogThrottle tf_warnings_;   ///< joint frames not found
  LogThrottle build_errors_;  ///< no skeletons for a cloud
  ros::Publisher skeletons_pub_;
  ros::Subscriber cloud_sub_;
  BridgeTally tally_;
  BridgeTally reported_;  ///< the tally of the last status on /diagnostics
  std::unique_ptr<DiagnosticsPublisher> diagnostics_;
};

}  // namespace tavrel_kinect

#endif  // TAVREL_KINECT_TF_SKELETONS_NODE_H

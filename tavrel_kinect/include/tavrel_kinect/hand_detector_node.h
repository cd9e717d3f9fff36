/*
 * The hand detector on ROS: topics, parameters and console around a
 * HandDetector. The standalone node and the nodelet both use it.
 */
#ifndef TAVREL_KINECT_HAND_DETECTOR_NODE_H
#define TAVREL_KINECT_HAND_DETECTOR_NODE_H

#include <memory>
#include <string>

#include <ros/ros.h>

#include "tavrel_kinect/diagnostics_publisher.h"
#include "tavrel_kinect/hand_detector.h"
#include "tavrel_kinect/hand_markers.h"
#include "tavrel_kinect/log_throttle.h"
#include "tavrel_kinect/node_diagnostics.h"
#include "tavrel_kinect/parameter_reader.h"

namespace tavrel_kinect
{

/**
 * Subscribes "/camera/rgb/points" and "/skeletons", publishes "hands",
 * "hand0_fullcloud", "hand1_fullcloud" and "turtle1/command_velocity" (all
 * queues of one message, nothing latched), and reads "scale_linear" and
 * "scale_angular" (default 2.0) once. Relative names resolve in the
 * namespace of the handle it is given. Console text goes to standard output
 * as it comes, and nothing else does.
 *
 * The private parameter "pairing" (read once from @p private_nh) picks the
 * pairing rule: "newest" (the default) or "nearest" (see Pairing). The
 * private parameter "touch_rules" likewise picks what decides the touches
 * of gesture recognition: "joints" (the default, JointTouchRules) or
 * "depth" (DepthTouch); "hand_points" which points a hand record keeps:
 * "sphere" (the default, every point of the last search) or "hand" (the
 * hand's own, HandCut); and "hand_state" what calls a hand open or closed:
 * "ratio" (the default, classifyHand()) or "shape" (HandShape, which may
 * leave `state` empty).
 * Every parameter goes through a ParameterReader: a value it refuses (the
 * wrong type, not finite, out of range, an unknown name) gets one error and
 * the default serves. Once built, the node states its effective values on
 * standard error and /rosout (an INFO record), off the console.
 *
 * Once a "~diagnostic_period" (1 s) its status goes to "/diagnostics"
 * (describeDetector(): frames a second, clouds refused and why, pairs the
 * stamp window missed, the rules in force), counted from its callbacks and
 * the pairing.
 *
 * While anyone subscribes "hand_markers", each frame also sends the rviz
 * markers of its hands there (handMarkers(), a queue of five so that a
 * DELETE is not dropped behind newer arrays); with no subscriber nothing is
 * built. The sides of the last array sent are remembered, so that the
 * markers of a hand that is lost get a DELETE.
 *
 * While anyone subscribes the private topic "frame_report", each frame that
 * runs sends its tavrel_kinect_msgs/FrameReport there, after everything else
 * it puts out (a queue of kReportQueue, so that a listener that waits for
 * every frame loses none); with no subscriber no report is built.
 */
class HandDetectorNode : private FrameOutputs
{
public:
  HandDetectorNode(const ros::NodeHandle& nh, const ros::NodeHandle& private_nh);
  HandDetectorNode(const HandDetectorNode&) = delete;
  HandDetectorNode& operator=(const HandDetectorNode&) = delete;

  const HandDetector& detector() const { return detector_; }

private:
  /** Reports an error at most once a second for each @p kind, for this detector alone. */
  enum ErrorKind
  {
    kSkeletonError,
    kCloudError,
    kCloudRefused,
    kErrorKinds
  };
  static constexpr double kErrorSeconds = 1.0;
  /** Reports queued for a slow subscriber: a second of frames at camera rate. */
  static constexpr uint32_t kReportQueue = 30;

  void onSkeletons(const body_msgs::SkeletonsConstPtr& msg);
  void onCloud(const sensor_msgs::PointCloud2ConstPtr& msg);
  void reportError(ErrorKind kind, const char* format, const char* detail);

  void publishHandCloud(HandSide side, const sensor_msgs::PointCloud2& cloud) override;
  void publishHands(const body_msgs::Hands& hands) override;
  void publishVelocity(const turtlesim::Velocity& command) override;
  void writeConsole(const std::string& text) override;
  void cloudRefused(const std::string& defect) override;
  void frameFinished(const FrameSummary& summary) override;
  bool wantsFrameReport() override;
  void publishFrameReport(const tavrel_kinect_msgs::FrameReport& report) override;

  ros::NodeHandle nh_;
  std::string name_;        ///< the node's or nodelet's name, without the leading slash
  ParameterReader reader_;  ///< read once, before the detector is built
  HandDetector detector_;
  ros::Publisher hands_pub_;
  ros::Publisher hand_cloud_pub_[2];  ///< left, right
  ros::Publisher velocity_pub_;
  ros::Subscriber cloud_sub_;
  ros::Subscriber skeletons_sub_;
  LogThrottle errors_[kErrorKinds];
  ros::Publisher markers_pub_;
  MarkedSides marked_;  ///< the sides of the last marker array sent
  DetectorTally tally_;
  DetectorTally reported_;  ///< the tally of the last status on /diagnostics
  std::unique_ptr<DiagnosticsPublisher> diagnostics_;
  ros::Publisher rosout_pub_;
  ros::Publisher report_pub_;
};

}  // namespace tavrel_kinect

#endif  // TAVREL_KINECT_HAND_DETECTOR_NODE_H

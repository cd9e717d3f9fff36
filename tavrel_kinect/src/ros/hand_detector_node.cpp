#include "tavrel_kinect/hand_detector_node.h"

#include <array>
#include <cstdio>
#include <exception>
#include <string>

#include <rosgraph_msgs/Log.h>

namespace tavrel_kinect
{

namespace
{
/**
 * The detector's settings: the speed scales from the node's namespace, the
 * rules from its private one ("~"); one error for each value refused.
 */
DetectorSettings readSettings(ParameterReader& reader)
{
  DetectorSettings settings;
  settings.scales.angular = reader.number("scale_angular", settings.scales.angular);
  settings.scales.linear = reader.number("scale_linear", settings.scales.linear);
  settings.pairing = reader.choice("~pairing", settings.pairing,
                                   std::array<PairingRule, 2>{ PairingRule::kNewest, PairingRule::kNearest },
                                   pairingRuleName);
  settings.touch_rules = reader.choice("~touch_rules", settings.touch_rules,
                                       std::array<TouchRules, 2>{ TouchRules::kJoints, TouchRules::kDepth },
                                       touchRulesName);
  settings.hand_points = reader.choice("~hand_points", settings.hand_points,
                                       std::array<HandPointsRule, 2>{ HandPointsRule::kSphere, HandPointsRule::kHand },
                                       handPointsName);
  settings.hand_state = reader.choice("~hand_state", settings.hand_state,
                                      std::array<HandStateRule, 2>{ HandStateRule::kRatio, HandStateRule::kShape },
                                      handStateName);
  return settings;
}

/**
 * A line that must not mix with the console texts on standard output: on
 * standard error in rosconsole's layout, and to /rosout as an INFO record
 * (rqt_console, the log files).
 */
void logBesideTheConsole(ros::Publisher& rosout, const std::string& text)
{
  const ros::Time now = ros::Time::now();
  std::fprintf(stderr, "[ INFO] [%u.%09u]: %s\n", now.sec, now.nsec, text.c_str());
  std::fflush(stderr);
  rosgraph_msgs::Log record;
  record.header.stamp = now;
  record.level = rosgraph_msgs::Log::INFO;
  record.name = ros::this_node::getName();
  record.msg = text;
  record.file = __FILE__;
  record.function = __func__;
  record.line = __LINE__;
  ros::this_node::getAdvertisedTopics(record.topics);
  rosout.publish(record);
}
}  // namespace

HandDetectorNode::HandDetectorNode(const ros::NodeHandle& nh, const ros::NodeHandle& private_nh)
  : nh_(nh)
  , name_(private_nh.getNamespace().substr(1))
  , reader_(nh_, private_nh, name_)
  , detector_(*this, readSettings(reader_))
{
  hands_pub_ = nh_.advertise<body_msgs::Hands>("hands", 1);
  hand_cloud_pub_[0] = nh_.advertise<sensor_msgs::PointCloud2>("hand0_fullcloud", 1);
  hand_cloud_pub_[1] = nh_.advertise<sensor_msgs::PointCloud2>("hand1_fullcloud", 1);
  markers_pub_ = nh_.advertise<visualization_msgs::MarkerArray>("hand_markers", 5);
  report_pub_ = ros::NodeHandle(private_nh).advertise<tavrel_kinect_msgs::FrameReport>("frame_report", kReportQueue);
  cloud_sub_ = nh_.subscribe("/camera/rgb/points", 1, &HandDetectorNode::onCloud, this);
  skeletons_sub_ = nh_.subscribe("/skeletons", 1, &HandDetectorNode::onSkeletons, this);
  velocity_pub_ = nh_.advertise<turtlesim::Velocity>("turtle1/command_velocity", 1);

  const std::string clouds = cloud_sub_.getTopic(), skeletons = skeletons_sub_.getTopic();
  diagnostics_.reset(new DiagnosticsPublisher(
      nh_, private_nh, private_nh.getNamespace(), "frames", readDiagnosticPeriod(reader_),
      [this, clouds, skeletons](diagnostic_msgs::DiagnosticStatus& status, double seconds) {
        tally_.window_misses = detector_.pairing().windowMisses();
        tally_.last_miss_gap = detector_.pairing().lastMissGap();
        describeDetector(tally_, reported_, seconds, detector_.settings(), detector_.mode(), clouds, skeletons,
                         status);
        reported_ = tally_;
      }));
  // The same publication as rosconsole's own: /rosout takes the start-up statement like any log line.
  rosout_pub_ = nh_.advertise<rosgraph_msgs::Log>("/rosout", 0);
  logBesideTheConsole(rosout_pub_, name_ + ": ready; " + reader_.effectiveValues() + "; clouds from " + clouds +
                                       ", skeletons from " + skeletons);
}

// A callback never lets an exception into the event loop: the frame is
// dropped with an error and the detector carries on with the next message.
void HandDetectorNode::onSkeletons(const body_msgs::SkeletonsConstPtr& msg)
{
  ++tally_.skeleton_messages;
  try
  {
    detector_.onSkeletons(msg);
  }
  catch (const std::exception& e)
  {
    reportError(kSkeletonError, "Frame dropped after a skeleton message: %s", e.what());
  }
}

void HandDetectorNode::onCloud(const sensor_msgs::PointCloud2ConstPtr& msg)
{
  ++tally_.clouds;
  try
  {
    detector_.onCloud(msg);
  }
  catch (const std::exception& e)
  {
    reportError(kCloudError, "Frame dropped after a cloud message: %s", e.what());
  }
}

void HandDetectorNode::reportError(ErrorKind kind, const char* format, const char* detail)
{
  if (errors_[kind].ready(kErrorSeconds))
    ROS_ERROR(format, detail);
}

void HandDetectorNode::publishHandCloud(HandSide side, const sensor_msgs::PointCloud2& cloud)
{
  hand_cloud_pub_[side == HandSide::kLeft ? 0 : 1].publish(cloud);
}

void HandDetectorNode::publishHands(const body_msgs::Hands& hands)
{
  hands_pub_.publish(hands);
}

void HandDetectorNode::publishVelocity(const turtlesim::Velocity& command)
{
  velocity_pub_.publish(command);
}

void HandDetectorNode::writeConsole(const std::string& text)
{
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void HandDetectorNode::cloudRefused(const std::string& defect)
{
  ++tally_.clouds_refused;
  tally_.last_refusal = defect;
  reportError(kCloudRefused, "Cloud on /camera/rgb/points refused: %s", defect.c_str());
}

// Markers cost nothing while nobody looks: not even the array is built.
void HandDetectorNode::frameFinished(const FrameSummary& summary)
{
  ++tally_.frames;
  if (markers_pub_.getNumSubscribers() == 0)
    return;
  markers_pub_.publish(handMarkers(summary, marked_));
}

// Nor do the reports: the detector builds a frame's report only when asked.
bool HandDetectorNode::wantsFrameReport()
{
  return report_pub_.getNumSubscribers() > 0;
}

void HandDetectorNode::publishFrameReport(const tavrel_kinect_msgs::FrameReport& report)
{
  report_pub_.publish(report);
}

}  // namespace tavrel_kinect

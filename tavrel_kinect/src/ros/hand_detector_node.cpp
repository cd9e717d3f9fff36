#include "tavrel_kinect/hand_detector_node.h"

#include <cstdio>
#include <exception>
#include <string>

namespace tavrel_kinect
{

namespace
{
/** The speed scales from the handle's namespace; a missing or non-numeric value keeps 2.0. */
SpeedScales readScales(const ros::NodeHandle& nh)
{
  SpeedScales scales;
  nh.param("scale_angular", scales.angular, scales.angular);
  nh.param("scale_linear", scales.linear, scales.linear);
  return scales;
}

/** The pairing rule from the private parameter "pairing"; an unknown name keeps the default. */
PairingRule readPairingRule(const ros::NodeHandle& private_nh)
{
  PairingRule rule = PairingRule::kNewest;
  std::string name;
  if (private_nh.getParam("pairing", name) && !parsePairingRule(name, rule))
    ROS_ERROR("hand_detector: ~pairing '%s' is neither 'newest' nor 'nearest'; pairing by the newest messages",
              name.c_str());
  return rule;
}

/** The touch rules from the private parameter "touch_rules"; an unknown name keeps the joints. */
TouchRules readTouchRules(const ros::NodeHandle& private_nh)
{
  TouchRules rules = TouchRules::kJoints;
  std::string name;
  if (private_nh.getParam("touch_rules", name) && !parseTouchRules(name, rules))
    ROS_ERROR("hand_detector: ~touch_rules '%s' is neither 'joints' nor 'depth'; touches by the joints",
              name.c_str());
  return rules;
}

/** Which points a hand record keeps, from the private parameter "hand_points"; an unknown name keeps the sphere. */
HandPointsRule readHandPoints(const ros::NodeHandle& private_nh)
{
  HandPointsRule rule = HandPointsRule::kSphere;
  std::string name;
  if (private_nh.getParam("hand_points", name) && !parseHandPoints(name, rule))
    ROS_ERROR("hand_detector: ~hand_points '%s' is neither 'sphere' nor 'hand'; the whole search's points",
              name.c_str());
  return rule;
}

/** What calls a hand open or closed, from the private parameter "hand_state"; an unknown name keeps the ratio. */
HandStateRule readHandState(const ros::NodeHandle& private_nh)
{
  HandStateRule rule = HandStateRule::kRatio;
  std::string name;
  if (private_nh.getParam("hand_state", name) && !parseHandState(name, rule))
    ROS_ERROR("hand_detector: ~hand_state '%s' is neither 'ratio' nor 'shape'; calls by the ratio", name.c_str());
  return rule;
}

/** The detector's settings: the speed scales from @p nh's namespace, the rules from @p private_nh's. */
DetectorSettings readSettings(const ros::NodeHandle& nh, const ros::NodeHandle& private_nh)
{
  DetectorSettings settings;
  settings.scales = readScales(nh);
  settings.pairing = readPairingRule(private_nh);
  settings.touch_rules = readTouchRules(private_nh);
  settings.hand_points = readHandPoints(private_nh);
  settings.hand_state = readHandState(private_nh);
  return settings;
}
}  // namespace

HandDetectorNode::HandDetectorNode(const ros::NodeHandle& nh, const ros::NodeHandle& private_nh)
  : nh_(nh), detector_(*this, readSettings(nh_, private_nh))
{
  hands_pub_ = nh_.advertise<body_msgs::Hands>("hands", 1);
  hand_cloud_pub_[0] = nh_.advertise<sensor_msgs::PointCloud2>("hand0_fullcloud", 1);
  hand_cloud_pub_[1] = nh_.advertise<sensor_msgs::PointCloud2>("hand1_fullcloud", 1);
  markers_pub_ = nh_.advertise<visualization_msgs::MarkerArray>("hand_markers", 5);
  cloud_sub_ = nh_.subscribe("/camera/rgb/points", 1, &HandDetectorNode::onCloud, this);
  skeletons_sub_ = nh_.subscribe("/skeletons", 1, &HandDetectorNode::onSkeletons, this);
  velocity_pub_ = nh_.advertise<turtlesim::Velocity>("turtle1/command_velocity", 1);
  ROS_DEBUG("hand_detector: scale_linear %g, scale_angular %g, pairing %s, touch rules %s, hand points %s, "
            "hand state %s",
            detector_.drive().scales().linear, detector_.drive().scales().angular,
            pairingRuleName(detector_.pairing().rule()), touchRulesName(detector_.touchRules()),
            handPointsName(detector_.handPoints()), handStateName(detector_.handState()));
}

// A callback never lets an exception into the event loop: the frame is
// dropped with an error and the detector carries on with the next message.
void HandDetectorNode::onSkeletons(const body_msgs::SkeletonsConstPtr& msg)
{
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
  reportError(kCloudRefused, "Cloud on /camera/rgb/points refused: %s", defect.c_str());
}

// Markers cost nothing while nobody looks: not even the array is built.
void HandDetectorNode::frameFinished(const FrameSummary& summary)
{
  if (markers_pub_.getNumSubscribers() == 0)
    return;
  markers_pub_.publish(handMarkers(summary, marked_));
}

}  // namespace tavrel_kinect

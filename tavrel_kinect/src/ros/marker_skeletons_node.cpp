/*
 * Turns each marker array into a skeletons message, moves it into a target frame when one is set,
 * and publishes it. The subscription callback builds the message, lets toTargetFrame() change it
 * in place and counts the outcome in a tally, which the diagnostics timer describes. The settings
 * are read before the rest is set up, since they decide whether a TF listener exists at all.
 */
#include "tavrel_kinect/marker_skeletons_node.h"

#include <exception>

#include <tf2/exceptions.h>

#include "tavrel_kinect/joint_frame_naming.h"
#include "tavrel_kinect/parameter_reader.h"

namespace tavrel_kinect
{

namespace
{
/** Seconds between two warnings of one kind, which may repeat with every array. */
const double kWarningPeriod = 5.0;
// The index after the marker defects' own, so TF trouble has its own rate limit; warnings_ needs
// at least kMarkerDefectKinds + 1 entries.
const size_t kTfWarning = kMarkerDefectKinds;

MarkerSkeletonsSettings readSettings(ParameterReader& reader)
{
  MarkerSkeletonsSettings s;
  s.follow = reader.choice("~follow", s.follow, std::array<FollowRule, 2>{ FollowRule::kNearest, FollowRule::kLongest },
                           followRuleName);
  s.target_frame = tfFrame(reader.text("~target_frame", s.target_frame));
  s.diagnostic_period = readDiagnosticPeriod(reader);
  return s;
}
}  // namespace

// name_ drops one leading slash for the log lines, so '/bridge' becomes 'bridge' and 'bridge'
// stays whole; the diagnostics get the name as given.
MarkerSkeletonsNode::MarkerSkeletonsNode(const ros::NodeHandle& nh, const ros::NodeHandle& private_nh,
                                         const std::string& name)
  : nh_(nh), name_(name.substr(name.rfind('/', 0) == 0 ? 1 : 0))
{
  ParameterReader reader(nh_, private_nh, name_);
  settings_ = readSettings(reader);
  skeletons_ = MarkerSkeletons(settings_.follow);
  // Without a target frame no buffer is made. toTargetFrame() uses buffer_ without a test, so
  // onMarkers() must check this same setting before calling it.
  if (!settings_.target_frame.empty())
  {
    buffer_.reset(new tf2_ros::Buffer);
    listener_.reset(new tf2_ros::TransformListener(*buffer_, nh_));
  }
  skeletons_pub_ = nh_.advertise<body_msgs::Skeletons>("/skeletons", 5);
  markers_sub_ = nh_.subscribe("body_tracking_data", 5, &MarkerSkeletonsNode::onMarkers, this);
  const std::string input = markers_sub_.getTopic();
  diagnostics_.reset(new DiagnosticsPublisher(nh_, private_nh, name, "skeletons from markers",
                                              settings_.diagnostic_period,
                                              [this, input](diagnostic_msgs::DiagnosticStatus& status, double seconds) {
                                                describeBridge(tally_, reported_, seconds, input, status);
                                                // Copied after the description, so that the next
                                                // call can set its tally against the one described
                                                // here.
                                                reported_ = tally_;
                                              }));
  ROS_INFO("%s: %s; markers from %s, skeletons to %s", name_.c_str(), reader.effectiveValues().c_str(),
           input.c_str(), skeletons_pub_.getTopic().c_str());
}

// A callback never lets an exception into the event loop.
void MarkerSkeletonsNode::onMarkers(const visualization_msgs::MarkerArrayConstPtr& msg)
{
  try
  {
    // Counted before the work, so an array that fails later still shows as an input.
    ++tally_.inputs;
    body_msgs::SkeletonsPtr skeletons = skeletons_.build(*msg, ros::Time::now(), problems_);
    for (const MarkerProblem& problem : problems_)
      warn(size_t(problem.defect), problem.text);
    // A failed move ends the callback: the array stays an input but is not counted as published.
    if (!settings_.target_frame.empty() && !toTargetFrame(*skeletons))
      return;
    ++tally_.published;
    tally_.bodies_last = skeletons->skeletons.size();
    // A message without skeletons is still published; the test guards front(), which an empty list
    // does not allow.
    if (!skeletons->skeletons.empty())
    {
      ++tally_.with_body;
      tally_.followed = skeletons->skeletons.front().playerid;
      for (const body_msgs::Skeleton& s : skeletons->skeletons)
        tally_.bodies_seen.insert(s.playerid);
    }
    skeletons_pub_.publish(skeletons);
  }
  catch (const std::exception& e)
  {
    warn(kTfWarning, std::string("no skeletons for a marker array: ") + e.what());
  }
}

bool MarkerSkeletonsNode::toTargetFrame(body_msgs::Skeletons& msg)
{
  const std::string source = tfFrame(msg.header.frame_id);
  // An empty message needs only its frame renamed, so it goes out even when TF has no transform.
  if (msg.skeletons.empty() || source == settings_.target_frame)
  {
    msg.header.frame_id = settings_.target_frame;
    return true;
  }
  std::string error;
  try
  {
    // At the markers' stamp; where TF has nothing there yet (a moving
    // camera's transform a little behind), the newest transform.
    geometry_msgs::TransformStamped t;
    if (buffer_->canTransform(settings_.target_frame, source, msg.header.stamp, &error))
      t = buffer_->lookupTransform(settings_.target_frame, source, msg.header.stamp);
    else if (buffer_->canTransform(settings_.target_frame, source, ros::Time(), &error))
      t = buffer_->lookupTransform(settings_.target_frame, source, ros::Time());
    else
    {
      warn(kTfWarning, "markers in '" + source + "' not moved into '" + settings_.target_frame + "': " + error +
                           "; no skeletons published");
      return false;
    }
    transformSkeletons(t.transform, settings_.target_frame, msg);
    return true;
  }
  catch (const tf2::TransformException& e)
  {
    // The buffer changed between the test and the lookup (the listener fills it from another thread).
    warn(kTfWarning, "markers in '" + source + "' not moved into '" + settings_.target_frame + "': " + e.what() +
                         "; no skeletons published");
    return false;
  }
}

void MarkerSkeletonsNode::warn(size_t kind, const std::string& text)
{
  // Counted ahead of the rate limit: ten problems of one kind within a second add ten here but
  // print one line at most.
  ++tally_.problems;
  tally_.last_problem = text;
  if (warnings_[kind].ready(kWarningPeriod))
    ROS_WARN("%s: %s", name_.c_str(), text.c_str());
}

}  // namespace tavrel_kinect

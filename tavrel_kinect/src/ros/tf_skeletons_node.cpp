/*
 * Publishes skeletons built from TF joint frames, one message for each cloud unless an exception
 * stops it; of the cloud only the header is used. The settings are read and settled first, because
 * the skeleton builder takes its naming, user and age limit at construction. Both subscriptions,
 * header-only and shared cloud, end in publishFor(), which builds, counts and publishes. The
 * diagnostics timer describes the same tally.
 */
#include "tavrel_kinect/tf_skeletons_node.h"

#include <cmath>
#include <exception>
#include <stdexcept>

namespace tavrel_kinect
{

namespace
{
/** Seconds between two warnings about TF, which may repeat with every cloud. */
const double kWarningPeriod = 5.0;
}  // namespace

TfSkeletonsSettings TfSkeletonsSettings::read(ParameterReader& reader)
{
  TfSkeletonsSettings s;
  // Taken before s.naming is replaced: it is both the reader's fallback and the substitute for a
  // refused pattern.
  const std::string default_pattern = s.naming.pattern();
  const std::string pattern = reader.text("~pattern", default_pattern);
  const bool mirror = reader.flag("~mirror", false);
  const std::array<std::string, kSkeletonJoints> fields = skeletonJointFields();
  std::array<std::string, kSkeletonJoints> names = fields;
  std::string renamed;
  for (size_t i = 0; i < kSkeletonJoints; ++i)
  {
    // Kept out of the reader's list; only the names that differ are gathered, and the start-up
    // line prints them under ~joint_names.
    names[i] = reader.text("~joint_names/" + fields[i], fields[i], ParameterReader::Listing::kUnlisted);
    if (names[i] != fields[i])
      renamed += (renamed.empty() ? "" : ", ") + fields[i] + " '" + names[i] + "'";
  }
  // The pattern alone first, so that each refusal names what it refuses.
  std::string usable_pattern = pattern;
  try
  {
    // Built only to see whether it throws. With the plain field names in place, a custom joint
    // name cannot be the cause.
    JointFrameNaming(pattern, fields, mirror);
  }
  catch (const std::invalid_argument& e)
  {
    reader.refuse("~pattern", e.what(), "'" + default_pattern + "'");
    // The custom names are then tried with the default pattern, so a bad pattern does not discard
    // them too.
    usable_pattern = default_pattern;
  }
  try
  {
    s.naming = JointFrameNaming(usable_pattern, names, mirror);
  }
  catch (const std::invalid_argument& e)
  {
    reader.refuse("~joint_names", e.what(), "the field names");
    // One refused name drops all the renamings, and the text that lists them is cleared to match.
    s.naming = JointFrameNaming(usable_pattern, fields, mirror);
    renamed.clear();
  }
  s.joint_names = renamed.empty() ? "the field names" : renamed;
  s.user = reader.integer("~user", s.user, IntegerRange::atLeast(0));
  s.max_age = reader.number("~max_age", s.max_age, NumberRange::above(0.0));
  s.diagnostic_period = readDiagnosticPeriod(reader);
  return s;
}

// Members are initialised in the order the class declares them, and these depend on each other:
// reader_ on name_, settings_ on reader_, skeletons_ on buffer_ and settings_. Reordering the
// declarations would use some before they exist.
TfSkeletonsNode::TfSkeletonsNode(const ros::NodeHandle& nh, const ros::NodeHandle& pnh, CloudIntake intake)
  : nh_(nh)
  , name_(pnh.getNamespace().substr(1))
  , reader_(nh, pnh, name_)
  , settings_(TfSkeletonsSettings::read(reader_))
  , listener_(buffer_, nh_)
  , skeletons_(buffer_, settings_.naming, settings_.user, ros::Duration(settings_.max_age))
{
  skeletons_pub_ = nh_.advertise<body_msgs::Skeletons>("/skeletons", 1);
  if (intake == CloudIntake::kHeaderOnly)
    cloud_sub_ = nh_.subscribe("/camera/rgb/points", 1, &TfSkeletonsNode::onCloudHeader, this);
  else
    cloud_sub_ = nh_.subscribe("/camera/rgb/points", 1, &TfSkeletonsNode::onCloud, this);
  const std::string input = cloud_sub_.getTopic();
  diagnostics_.reset(new DiagnosticsPublisher(nh_, pnh, pnh.getNamespace(), "skeletons from TF",
                                              settings_.diagnostic_period,
                                              [this, input](diagnostic_msgs::DiagnosticStatus& status, double seconds) {
                                                describeBridge(tally_, reported_, seconds, input, status);
                                                reported_ = tally_;
                                              }));

  const JointFrameNaming& naming = settings_.naming;
  ROS_INFO("%s: %s, ~joint_names %s; joint frames like '%s' and '%s'%s; clouds from %s, skeletons to %s",
           name_.c_str(), reader_.effectiveValues().c_str(), settings_.joint_names.c_str(),
           naming.frame(0, 1).c_str(), naming.frame(3, 1).c_str(), naming.mirror() ? " (mirrored)" : "",
           input.c_str(), skeletons_pub_.getTopic().c_str());
}

void TfSkeletonsNode::onCloudHeader(const CloudHeaderConstPtr& msg)
{
  publishFor(msg->header);
}

void TfSkeletonsNode::onCloud(const sensor_msgs::PointCloud2ConstPtr& msg)
{
  publishFor(msg->header);
}

// A callback never lets an exception into the event loop.
void TfSkeletonsNode::publishFor(const std_msgs::Header& cloud)
{
  ++tally_.inputs;
  try
  {
    body_msgs::SkeletonsPtr msg = skeletons_.build(cloud, tf_error_);
    // A TF error does not stop the message: such a cloud counts both as a problem and as
    // published.
    if (!tf_error_.empty())
    {
      ++tally_.problems;
      tally_.last_problem = "joint frames not found in '" + cloud.frame_id + "': " + tf_error_;
      if (tf_warnings_.ready(kWarningPeriod))
        ROS_WARN("%s: %s", name_.c_str(), tally_.last_problem.c_str());
    }
    ++tally_.published;
    tally_.bodies_last = msg->skeletons.size();
    if (!msg->skeletons.empty())
    {
      ++tally_.with_body;
      tally_.followed = msg->skeletons.front().playerid;
      tally_.bodies_seen.insert(tally_.followed);
    }
    skeletons_pub_.publish(msg);
  }
  catch (const std::exception& e)
  {
    ++tally_.problems;
    tally_.last_problem = std::string("no skeletons for a cloud: ") + e.what();
    // A rate limit apart from tf_warnings_, so that repeated TF warnings cannot hold back this
    // error.
    if (build_errors_.ready(kWarningPeriod))
      ROS_ERROR("%s: %s", name_.c_str(), tally_.last_problem.c_str());
  }
}

}  // namespace tavrel_kinect

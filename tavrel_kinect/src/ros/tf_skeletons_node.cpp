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

TfSkeletonsSettings TfSkeletonsSettings::read(const ros::NodeHandle& pnh)
{
  TfSkeletonsSettings s;
  std::string pattern = s.naming.pattern();
  bool mirror = false;
  pnh.param("pattern", pattern, pattern);
  pnh.param("mirror", mirror, mirror);
  std::array<std::string, kSkeletonJoints> names = skeletonJointFields();
  for (size_t i = 0; i < kSkeletonJoints; ++i)
    pnh.param("joint_names/" + skeletonJointFields()[i], names[i], names[i]);
  try
  {
    s.naming = JointFrameNaming(pattern, names, mirror);
  }
  catch (const std::invalid_argument& e)
  {
    s.naming = JointFrameNaming(JointFrameNaming().pattern(), skeletonJointFields(), mirror);
    ROS_ERROR("tf_skeletons: ~pattern '%s' or ~joint_names refused (%s); using '%s' and the field names", pattern.c_str(),
              e.what(), s.naming.pattern().c_str());
  }
  int user = s.user;
  pnh.param("user", user, user);
  if (user < 0)
    ROS_ERROR("tf_skeletons: ~user %d is not a user's number, nor 0 for any; using %d", user, s.user);
  else
    s.user = user;
  double max_age = s.max_age;
  pnh.param("max_age", max_age, max_age);
  if (!(max_age > 0.0) || !std::isfinite(max_age))
    ROS_ERROR("tf_skeletons: ~max_age %g is not a positive number of seconds; using %g", max_age, s.max_age);
  else
    s.max_age = max_age;
  return s;
}

TfSkeletonsNode::TfSkeletonsNode(const ros::NodeHandle& nh, const ros::NodeHandle& pnh, CloudIntake intake)
  : nh_(nh)
  , settings_(TfSkeletonsSettings::read(pnh))
  , listener_(buffer_, nh_)
  , skeletons_(buffer_, settings_.naming, settings_.user, ros::Duration(settings_.max_age))
{
  skeletons_pub_ = nh_.advertise<body_msgs::Skeletons>("/skeletons", 1);
  if (intake == CloudIntake::kHeaderOnly)
    cloud_sub_ = nh_.subscribe("/camera/rgb/points", 1, &TfSkeletonsNode::onCloudHeader, this);
  else
    cloud_sub_ = nh_.subscribe("/camera/rgb/points", 1, &TfSkeletonsNode::onCloud, this);

  const JointFrameNaming& naming = settings_.naming;
  std::string user = settings_.user == kAnyUser ? std::string("the lowest-numbered with fresh frames") :
                                                   std::to_string(settings_.user);
  ROS_INFO("tf_skeletons: joint frames like '%s' and '%s'%s, user %s, max_age %g s", naming.frame(0, 1).c_str(),
           naming.frame(3, 1).c_str(), naming.mirror() ? " (mirrored)" : "", user.c_str(), settings_.max_age);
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
  try
  {
    body_msgs::SkeletonsPtr msg = skeletons_.build(cloud, tf_error_);
    if (!tf_error_.empty())
    {
      if (tf_warnings_.ready(kWarningPeriod))
        ROS_WARN("tf_skeletons: joint frames not found in '%s': %s", cloud.frame_id.c_str(), tf_error_.c_str());
    }
    skeletons_pub_.publish(msg);
  }
  catch (const std::exception& e)
  {
    if (build_errors_.ready(kWarningPeriod))
      ROS_ERROR("tf_skeletons: no skeletons for a cloud: %s", e.what());
  }
}

}  // namespace tavrel_kinect

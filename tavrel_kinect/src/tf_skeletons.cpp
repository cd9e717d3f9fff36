#include "tavrel_kinect/tf_skeletons.h"

#include <cmath>
#include <stdexcept>
#include <vector>

#include <boost/make_shared.hpp>
#include <tf2/exceptions.h>

#include "tavrel_kinect/stamps.h"

namespace tavrel_kinect
{

TfSkeletons::TfSkeletons(const tf2::BufferCore& buffer, JointFrameNaming naming, int user, ros::Duration max_age)
  : buffer_(buffer), naming_(std::move(naming)), user_(user), max_age_(max_age)
{
}

// tf_error can be set even when a skeleton is returned: one joint, or an earlier user, may have
// failed while another was fresh.
body_msgs::SkeletonsPtr TfSkeletons::build(const std_msgs::Header& cloud, std::string& tf_error)
{
  tf_error.clear();
  body_msgs::SkeletonsPtr msg = boost::make_shared<body_msgs::Skeletons>();
  msg->header.seq = ++seq_;
  msg->header.stamp = cloud.stamp;
  msg->header.frame_id = cloud.frame_id;

  const std::string target = tfFrame(cloud.frame_id);
  if (target.empty())
  {
    // TF would only print a warning of its own, every time.
    tf_error = "the cloud has no frame_id";
    return msg;
  }
  body_msgs::Skeleton skeleton;
  if (user_ != kAnyUser)
  {
    if (fill(target, cloud.stamp, user_, skeleton, tf_error))
      msg->skeletons.push_back(skeleton);
    return msg;
  }
  // The set is in ascending order, so the lowest-numbered user with a fresh joint wins; a user
  // whose frames TF knows but which has gone stale is passed over.
  for (int user : knownUsers())
  {
    // Start blank, or joints filled for the user just rejected would remain.
    skeleton = body_msgs::Skeleton();
    if (fill(target, cloud.stamp, user, skeleton, tf_error))
    {
      msg->skeletons.push_back(skeleton);
      break;
    }
  }
  return msg;
}

// Takes every joint TF can place and returns whether at least one was fresh. A stale joint still
// gets its position, but confidence 0; a joint TF cannot place keeps the message's default values.
bool TfSkeletons::fill(const std::string& target, const ros::Time& stamp, int user, body_msgs::Skeleton& skeleton,
                       std::string& tf_error) const
{
  skeleton.playerid = user;
  bool any_fresh = false;
  std::string error;
  for (size_t i = 0; i < kSkeletonJoints; ++i)
  {
    body_msgs::SkeletonJoint& joint = skeletonJoint(skeleton, i);
    const std::string source = naming_.frame(i, user);
    try
    {
      geometry_msgs::TransformStamped t;
      bool fresh = false;
      // Stamp 0 would ask TF for its newest transform: such a cloud is only
      // ever matched by the freshness test below.
      if (!stamp.isZero() && buffer_.canTransform(target, source, stamp))
      {
        t = buffer_.lookupTransform(target, source, stamp);
        fresh = true;
      }
      else if (buffer_.canTransform(target, source, ros::Time(), &error))
      {
        t = buffer_.lookupTransform(target, source, ros::Time());
        // The newest transform may lie on either side of the cloud's stamp. With a max_age_ of 0.2
        // s, one 0.1 s away is fresh and one 0.3 s away is stale.
        fresh = std::fabs(stampDifference(stamp, t.header.stamp)) < max_age_.toSec();
      }
      else
      {
        // Only a joint frame that TF knows makes its failure worth reporting
        // (a tracker's absent user is not). BufferCore has no public call
        // that says whether it knows a frame: canTransform() and
        // lookupTransform() of a frame to itself succeed for any name, and
        // their error texts are not meant to be parsed.
        if (tf_error.empty() && buffer_._frameExists(source))
          tf_error = error;
        continue;
      }
      joint.position.x = t.transform.translation.x;
      joint.position.y = t.transform.translation.y;
      joint.position.z = t.transform.translation.z;
      joint.confidence = fresh ? 1.0f : 0.0f;
      any_fresh = any_fresh || fresh;
    }
    catch (const tf2::TransformException& e)
    {
      // The buffer changed between the test and the lookup (it is filled
      // from another thread): the joint stays stale for this cloud.
      if (tf_error.empty())
        tf_error = e.what();
    }
  }
  return any_fresh;
}

const std::set<int>& TfSkeletons::knownUsers()
{
  // The frame names as a list: BufferCore gives them so only here; its
  // public calls give them as text meant for reading (allFramesAsString(),
  // allFramesAsYAML()), whose wording no one promises to keep.
  std::vector<std::string> frames;
  buffer_._getFrameStrings(frames);
  // tf2 keeps a frame name once it has seen it, so an equal count means an unchanged list and the
  // scan can be skipped.
  if (frames.size() != frames_seen_)
  {
    frames_seen_ = frames.size();
    known_users_.clear();
    for (const std::string& frame : frames)
    {
      const int user = naming_.userOf(frame);
      if (user >= 0)
        known_users_.insert(user);
    }
  }
  return known_users_;
}

}  // namespace tavrel_kinect

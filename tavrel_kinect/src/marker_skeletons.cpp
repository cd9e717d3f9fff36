/*
 * Turns an array of sphere markers, one for each joint of each body, into a skeletons message with
 * the followed body first. build() has collect() sort the markers into bodies and report the ones
 * it cannot use, then asks the follower for the order and copies the joints across. The follower,
 * the sequence number and the last frame name carry over from one array to the next, so arrays
 * must come in order and once each. transformSkeletons() moves a finished message into another
 * frame.
 */
#include "tavrel_kinect/marker_skeletons.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include <Eigen/Geometry>
#include <boost/make_shared.hpp>

namespace tavrel_kinect
{

namespace
{
using visualization_msgs::Marker;

/** Joint names listed at most in one warning about a body's missing joints. */
const size_t kNamedMissingJoints = 4;

std::string joint(const TrackedJointId& id)
{
  return "body " + std::to_string(id.body) + " " + kTrackedJointNames[id.joint];
}

std::string stampText(const ros::Time& stamp)
{
  char text[32];
  // The nanoseconds are padded to nine digits, as they are a decimal fraction: 5 s and 20 ns read
  // 5.000000020, not 5.20.
  std::snprintf(text, sizeof(text), "%u.%09u", stamp.sec, stamp.nsec);
  return text;
}

bool finite(const geometry_msgs::Point& p)
{
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

/** One body's markers while an array is read. */
struct BodyMarkers
{
  std::array<unsigned, kTrackedJointCount> count{};  ///< markers with each joint's id
  // finite and position hold the last marker read for a joint, so they count only where count is
  // 1.
  std::array<bool, kTrackedJointCount> finite{};
  std::array<geometry_msgs::Point, kTrackedJointCount> position{};
};
}  // namespace

const char* followRuleName(FollowRule rule)
{
  return rule == FollowRule::kLongest ? "longest" : "nearest";
}

size_t TrackedBody::trackedCount() const
{
  size_t n = 0;
  for (bool t : tracked)
    n += t ? 1 : 0;
  return n;
}

// The distance from the frame's origin to the mean of the tracked joints, not the mean of their
// distances. Joints at (1, 0, 2) and (-1, 0, 2) sum to (0, 0, 4), whose length 4 over 2 joints
// gives 2.
double TrackedBody::distance() const
{
  double x = 0.0, y = 0.0, z = 0.0;
  const size_t n = trackedCount();
  if (n == 0)
    return 0.0;
  for (size_t j = 0; j < kTrackedJointCount; ++j)
    if (tracked[j])
    {
      x += position[j].x;
      y += position[j].y;
      z += position[j].z;
    }
  return std::sqrt(x * x + y * y + z * z) / double(n);
}

// Returns indexes into bodies, the followed one first and the others in the order they came. It
// must run for each array, empty ones too, because a body's run is counted in arrays. A body seen
// from array 10 keeps 10 while it stays; if it is missing from array 12 and back in 13, its run
// starts at 13.
std::vector<size_t> BodyFollower::order(const std::vector<TrackedBody>& bodies)
{
  ++arrays_;
  // A body missing from this array has left; one new to it starts its run here.
  std::map<int32_t, uint64_t> runs;
  for (const TrackedBody& body : bodies)
  {
    const auto before = first_seen_.find(body.id);
    runs[body.id] = before == first_seen_.end() ? arrays_ : before->second;
  }
  // The new runs must be in place before choose(), which looks up bodies with at() and would throw
  // on an id that has just appeared.
  first_seen_.swap(runs);

  std::vector<size_t> order;
  if (bodies.empty())
  {
    // An empty array ends the following: the next body is chosen afresh, even if the same id comes
    // back.
    following_ = false;
    return order;
  }
  const size_t first = choose(bodies);
  following_ = true;
  followed_ = bodies[first].id;
  order.push_back(first);
  for (size_t i = 0; i < bodies.size(); ++i)
    if (i != first)
      order.push_back(i);
  return order;
}

// Needs at least one body, which order() sees to. In here an index equal to bodies.size() stands
// for "none".
size_t BodyFollower::choose(const std::vector<TrackedBody>& bodies) const
{
  // Of the candidates, the nearest; the lower id of two equally near (the bodies come by id).
  auto nearestOf = [&](auto candidate) {
    size_t best = bodies.size();
    for (size_t i = 0; i < bodies.size(); ++i)
      if (candidate(i) && (best == bodies.size() || bodies[i].distance() < bodies[best].distance()))
        best = i;
    return best;
  };
  size_t current = bodies.size();
  for (size_t i = 0; i < bodies.size(); ++i)
    if (following_ && bodies[i].id == followed_)
      current = i;

  if (rule_ == FollowRule::kNearest)
  {
    // The followed body is kept unless another is nearer by more than kTakeOverMargin, so two
    // bodies at about the same distance do not take turns at being first. With the followed body
    // at 2.0 m, another must be nearer than 2.0 m less the margin.
    const size_t nearest = nearestOf([](size_t) { return true; });
    if (current < bodies.size() && !(bodies[nearest].distance() < bodies[current].distance() - kTakeOverMargin))
      return current;
    return nearest;
  }
  // The body followed was seen the longest when it was chosen, and no body
  // seen since can have been seen longer.
  if (current < bodies.size())
    return current;
  // Several bodies can share the earliest array, as when they all appear together; the nearest of
  // those is taken.
  uint64_t earliest = std::numeric_limits<uint64_t>::max();
  for (const TrackedBody& body : bodies)
    earliest = std::min(earliest, first_seen_.at(body.id));
  return nearestOf([&](size_t i) { return first_seen_.at(bodies[i].id) == earliest; });
}

body_msgs::SkeletonsPtr MarkerSkeletons::build(const visualization_msgs::MarkerArray& markers,
                                               const ros::Time& received, std::vector<MarkerProblem>& problems)
{
  problems.clear();
  body_msgs::SkeletonsPtr msg = boost::make_shared<body_msgs::Skeletons>();
  bool has_header = false;
  const std::vector<TrackedBody> bodies = collect(markers, msg->header, has_header, problems);
  if (has_header)
    last_frame_ = msg->header.frame_id;
  else
  {
    // No marker gave a header, as in an empty array. The message is still made, without skeletons,
    // at the time of receipt and in the frame of the last array that had one.
    msg->header.stamp = received;
    msg->header.frame_id = last_frame_;
  }
  msg->header.seq = ++seq_;

  for (size_t i : follower_.order(bodies))
  {
    const TrackedBody& body = bodies[i];
    body_msgs::Skeleton skeleton;
    skeleton.playerid = body.id;
    for (size_t k = 0; k < body_msgs::kSkeletonJointCount; ++k)
    {
      // The skeleton's joints are numbered differently from the tracker's, so the table gives the
      // tracked joint for k. One that is not tracked keeps a confidence of 0, by which
      // transformSkeletons() knows to leave it alone.
      const size_t tracked = kSkeletonFromTracked[k];
      if (!body.tracked[tracked])
        continue;
      body_msgs::SkeletonJoint& joint = body_msgs::jointAt(skeleton, k);
      joint.position = body.position[tracked];
      joint.confidence = 1.0f;
    }
    msg->skeletons.push_back(skeleton);
  }
  return msg;
}

std::vector<TrackedBody> MarkerSkeletons::collect(const visualization_msgs::MarkerArray& markers,
                                                  std_msgs::Header& header, bool& has_header,
                                                  std::vector<MarkerProblem>& problems) const
{
  // The map hands the bodies out by rising id, which the follower relies on to settle equal
  // distances.
  std::map<int32_t, BodyMarkers> found;
  for (const Marker& marker : markers.markers)
  {
    auto name = [&marker] { return "marker id " + std::to_string(marker.id); };
    if (marker.type != Marker::SPHERE || marker.action != Marker::ADD)
    {
      problems.push_back({ MarkerDefect::kNotAJoint, name() + " has type " + std::to_string(marker.type) +
                                                         " and action " + std::to_string(marker.action) +
                                                         ", not a SPHERE (2) to ADD (0): left out" });
      continue;
    }
    const TrackedJointId id = decodeMarkerId(marker.id);
    if (!id.valid)
    {
      problems.push_back({ MarkerDefect::kBadId, name() + " does not decode into body x 100 + joint (0 to 31): left out" });
      continue;
    }
    // The first marker that passes the checks above sets the frame and stamp for the whole array.
    // Later ones must match both exactly, since one message has a single header for all its
    // positions.
    if (!has_header)
    {
      header.stamp = marker.header.stamp;
      header.frame_id = marker.header.frame_id;
      has_header = true;
    }
    else if (marker.header.frame_id != header.frame_id || marker.header.stamp != header.stamp)
    {
      problems.push_back({ MarkerDefect::kOtherHeader, name() + " (" + joint(id) + ") is in '" +
                                                           marker.header.frame_id + "' at " +
                                                           stampText(marker.header.stamp) + ", the array's first in '" +
                                                           header.frame_id + "' at " + stampText(header.stamp) +
                                                           ": left out" });
      continue;
    }
    BodyMarkers& body = found[id.body];
    // Testing for exactly 2 reports a repeated joint once, however many copies follow.
    if (++body.count[id.joint] == 2)
      problems.push_back(
          { MarkerDefect::kDuplicateId, name() + " (" + joint(id) + ") comes more than once: the joint untracked" });
    body.finite[id.joint] = finite(marker.pose.position);
    body.position[id.joint] = marker.pose.position;
    if (!body.finite[id.joint])
      problems.push_back(
          { MarkerDefect::kNotFinite, name() + " (" + joint(id) + ") has a position that is not finite: the joint untracked" });
  }

  std::vector<TrackedBody> bodies;
  for (const auto& entry : found)
  {
    const BodyMarkers& markers_of = entry.second;
    TrackedBody body;
    body.id = entry.first;
    std::vector<size_t> missing;
    for (size_t j = 0; j < kTrackedJointCount; ++j)
    {
      if (markers_of.count[j] == 0)
        missing.push_back(j);
      // With two or more markers there is no telling which is right, so neither is used. Such
      // joints, and those not finite, were reported above and are not listed as missing.
      body.tracked[j] = markers_of.count[j] == 1 && markers_of.finite[j];
      if (body.tracked[j])
        body.position[j] = markers_of.position[j];
    }
    if (!missing.empty())
    {
      std::string text = "body " + std::to_string(body.id) + " lacks " + std::to_string(missing.size()) + " of " +
                         std::to_string(kTrackedJointCount) + " joints (";
      // With six joints missing, the text gives the count 6, the first four names and then ",
      // ...".
      for (size_t k = 0; k < missing.size() && k < kNamedMissingJoints; ++k)
        text += (k ? ", " : "") + std::string(kTrackedJointNames[missing[k]]);
      text += missing.size() > kNamedMissingJoints ? ", ...)" : ")";
      problems.push_back({ MarkerDefect::kMissingJoints, text + ": those untracked" });
    }
    // A body without a tracked joint has a distance of 0 and would pass for the nearest, so it is
    // left out here.
    if (body.trackedCount() > 0)
      bodies.push_back(body);
  }
  return bodies;
}

// The transform must lead from the skeletons' present frame to the one named. Each tracked joint
// is rotated first and then shifted; the stamp stays as it is.
void transformSkeletons(const geometry_msgs::Transform& transform, const std::string& frame,
                        body_msgs::Skeletons& skeletons)
{
  // Normalised because a quaternion whose length is not 1 would distort the positions as well as
  // turn them.
  const Eigen::Quaterniond rotation =
      Eigen::Quaterniond(transform.rotation.w, transform.rotation.x, transform.rotation.y, transform.rotation.z)
          .normalized();
  const Eigen::Vector3d translation(transform.translation.x, transform.translation.y, transform.translation.z);
  skeletons.header.frame_id = frame;
  for (body_msgs::Skeleton& skeleton : skeletons.skeletons)
    for (size_t k = 0; k < body_msgs::kSkeletonJointCount; ++k)
    {
      body_msgs::SkeletonJoint& joint = body_msgs::jointAt(skeleton, k);
      if (!(joint.confidence > 0.0f))
        continue;
      const Eigen::Vector3d p =
          rotation * Eigen::Vector3d(joint.position.x, joint.position.y, joint.position.z) + translation;
      joint.position.x = p.x();
      joint.position.y = p.y();
      joint.position.z = p.z();
    }
}

}  // namespace tavrel_kinect

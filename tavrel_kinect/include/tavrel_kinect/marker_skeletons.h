/*
 * Skeletons from a body-tracking driver's markers: the Azure Kinect's driver
 * (and that of its successors) publishes every tracked body of a capture as
 * one visualization_msgs/MarkerArray on "body_tracking_data", one SPHERE per
 * joint with id = body id × 100 + joint index (body_tracking_joints.h),
 * positions in metres in the depth camera's optical frame. This turns each
 * array into the body_msgs/Skeletons message the hand detector takes, the
 * body to follow first. No ROS runtime.
 */
#ifndef TAVREL_KINECT_MARKER_SKELETONS_H
#define TAVREL_KINECT_MARKER_SKELETONS_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <body_msgs/Skeletons.h>
#include <geometry_msgs/Point.h>
#include <geometry_msgs/Transform.h>
#include <ros/time.h>
#include <visualization_msgs/MarkerArray.h>

#include "tavrel_kinect/body_tracking_joints.h"

namespace tavrel_kinect
{

/** Which body a MarkerSkeletons puts first, the one the detector follows. */
enum class FollowRule
{
  kNearest,  ///< the body nearest the camera (the default)
  kLongest   ///< the body seen in the most arrays in a row
};

const char* followRuleName(FollowRule rule);

/**
 * A body takes the place of the body followed under the nearest rule only
 * when it is nearer to the camera by more than this, metres: two people at
 * about the same distance do not take turns from one array to the next.
 */
constexpr double kTakeOverMargin = 0.2;

/** One body of an array: the joints that came with a usable marker. */
struct TrackedBody
{
  int32_t id = 0;
  std::array<bool, kTrackedJointCount> tracked{};
  std::array<geometry_msgs::Point, kTrackedJointCount> position{};

  /** Joints tracked. */
  size_t trackedCount() const;
  /** Distance of the mean of the tracked joints from the frame's origin (the camera), metres; 0 when none. */
  double distance() const;
};

/**
 * The follow rule as state: which body of each array goes first. A body
 * followed stays first for as long as it is in every array, unless, under
 * kNearest, another body comes more than kTakeOverMargin nearer to the
 * camera. Otherwise the body first is, under kNearest, the nearest one;
 * under kLongest, the one in the most arrays in a row (of several, the
 * nearest). Equal distances go to the lower id. A body missing from one
 * array has left: it starts afresh when it comes back.
 */
class BodyFollower
{
public:
  explicit BodyFollower(FollowRule rule = FollowRule::kNearest) : rule_(rule) {}

  /**
   * Takes the bodies of the next array, ordered by id, and returns the
   * order to publish them in: the index of the body followed first, then
   * the others by id. Empty for no bodies.
   */
  std::vector<size_t> order(const std::vector<TrackedBody>& bodies);

  FollowRule rule() const { return rule_; }
  /** Whether a body was followed in the last array, and which. */
  bool following() const { return following_; }
  int32_t followed() const { return followed_; }

private:
  size_t choose(const std::vector<TrackedBody>& bodies) const;

  FollowRule rule_;
  bool following_ = false;
  int32_t followed_ = 0;
  uint64_t arrays_ = 0;                    ///< arrays taken so far
  std::map<int32_t, uint64_t> first_seen_;  ///< body id: the array that began its run in a row
};

/** What can be wrong with the markers of an array; each kind is warned about on its own. */
enum class MarkerDefect
{
  kNotAJoint,      ///< not a SPHERE, or an action other than ADD: left out
  kBadId,          ///< an id that is not body × 100 + joint: left out
  kOtherHeader,    ///< a frame or stamp other than the array's first joint marker's: left out
  kNotFinite,      ///< a position that is NaN or infinite: the joint untracked
  kDuplicateId,    ///< an id that comes more than once: the joint untracked
  kMissingJoints,  ///< a body without all of its 32 joint markers: those untracked
};
constexpr size_t kMarkerDefectKinds = 6;

struct MarkerProblem
{
  MarkerDefect defect;
  std::string text;  ///< for a person: "marker id 1245 does not decode into body x 100 + joint (0 to 31)"
};

/**
 * Builds one body_msgs/Skeletons per MarkerArray.
 *
 * Each body with at least one usable joint marker becomes one Skeleton,
 * playerid its body id, the followed body first (BodyFollower). Each joint
 * of body_msgs/Skeleton takes the position of its tracked joint's marker
 * (kSkeletonFromTracked), exactly, with confidence 1; a joint whose marker
 * is missing or refused has confidence 0 at (0, 0, 0). The header has the
 * markers' stamp and frame (those of the first joint marker) and a seq of
 * its own (1, 2, ...; over the wire the middleware numbers it again): a
 * detector in the same process pairs only messages whose seq changes.
 *
 * An array without a usable marker (nobody tracked) gives a message without
 * skeletons stamped @p received, in the frame of the last markers seen.
 * Defects never stop the rest of the array: each one is listed in
 * @p problems (cleared first), and the marker or joint is left out.
 */
class MarkerSkeletons
{
public:
  explicit MarkerSkeletons(FollowRule rule = FollowRule::kNearest) : follower_(rule) {}

  body_msgs::SkeletonsPtr build(const visualization_msgs::MarkerArray& markers, const ros::Time& received,
                                std::vector<MarkerProblem>& problems);

  const BodyFollower& follower() const { return follower_; }

private:
  /** The bodies of @p markers by id, and the header their markers share. */
  std::vector<TrackedBody> collect(const visualization_msgs::MarkerArray& markers, std_msgs::Header& header,
                                   bool& has_header, std::vector<MarkerProblem>& problems) const;

  BodyFollower follower_;
  uint32_t seq_ = 0;
  std::string last_frame_;
};

/**
 * Moves every joint with a confidence above 0 of @p skeletons by
 * @p transform (a point in the markers' frame to the same point in
 * @p frame) and gives the message @p frame; untracked joints stay at
 * (0, 0, 0).
 */
void transformSkeletons(const geometry_msgs::Transform& transform, const std::string& frame,
                        body_msgs::Skeletons& skeletons);

}  // namespace tavrel_kinect

#endif  // TAVREL_KINECT_MARKER_SKELETONS_H

// Skeletons from body-tracking markers: the joints a Skeleton takes from
// the driver's 32, the header, bad markers, the body followed first, and
// the move into another frame. No master.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "tavrel_kinect/marker_skeletons.h"

#include "marker_builders.h"

namespace tavrel_kinect
{
namespace
{

using test::addBody;
using test::jointMarker;
using test::kDepthCameraFrame;
using test::trackedJointAt;
using visualization_msgs::Marker;
using visualization_msgs::MarkerArray;

const ros::Time kStamp(1700.25);
const ros::Time kReceived(1700.30);

/**
 * The driver's joint index of each Skeleton field, written out here as the
 * driver's documentation gives the joints (0 pelvis, 1 spine navel, 2 spine
 * chest, 3 neck, 4-10 left clavicle .. thumb, 11-17 right, 18-21 left hip ..
 * foot, 22-25 right, 26 head, ...), not taken from the code under test.
 */
const std::vector<std::pair<const char*, size_t>> kExpectedJoints = {
  { "head", 26 },          { "neck", 3 },           { "torso", 1 },           { "left_shoulder", 5 },
  { "left_elbow", 6 },     { "left_hand", 8 },      { "right_shoulder", 12 }, { "right_elbow", 13 },
  { "right_hand", 15 },    { "left_hip", 18 },      { "left_knee", 19 },      { "left_foot", 21 },
  { "right_hip", 22 },     { "right_knee", 23 },    { "right_foot", 25 },
};

const body_msgs::SkeletonJoint& field(const body_msgs::Skeleton& s, const char* name)
{
  return body_msgs::jointAt(s, body_msgs::jointIndex(name));
}

/** Expects @p s to be body @p body at @p depth, each joint at its marker's position, those in @p untracked at 0. */
void expectBody(const body_msgs::Skeleton& s, int32_t body, double depth, const std::vector<std::string>& untracked = {})
{
  EXPECT_EQ(body, s.playerid);
  for (const auto& expected : kExpectedJoints)
  {
    const body_msgs::SkeletonJoint& joint = field(s, expected.first);
    bool is_untracked = false;
    for (const std::string& name : untracked)
      is_untracked = is_untracked || name == expected.first;
    if (is_untracked)
    {
      EXPECT_EQ(0.0f, joint.confidence) << expected.first;
      EXPECT_EQ(0.0, joint.position.x) << expected.first;
      EXPECT_EQ(0.0, joint.position.z) << expected.first;
      continue;
    }
    const geometry_msgs::Point p = trackedJointAt(body, expected.second, depth);
    EXPECT_EQ(1.0f, joint.confidence) << expected.first;
    EXPECT_EQ(p.x, joint.position.x) << expected.first;
    EXPECT_EQ(p.y, joint.position.y) << expected.first;
    EXPECT_EQ(p.z, joint.position.z) << expected.first;
  }
}

MarkerArray oneBody(int32_t body = 3, double depth = 2.0)
{
  MarkerArray array;
  addBody(array, body, depth, kStamp);
  return array;
}

Marker& markerOf(MarkerArray& array, int32_t id)
{
  for (Marker& m : array.markers)
    if (m.id == id)
      return m;
  throw std::runtime_error("no marker " + std::to_string(id));
}

TEST(MarkerSkeletons, EachFieldTakesItsTrackedJointsMarkerWithTheMarkersHeader)
{
  MarkerSkeletons bridge;
  std::vector<MarkerProblem> problems;
  body_msgs::SkeletonsPtr msg = bridge.build(oneBody(3, 2.0), kReceived, problems);
  EXPECT_TRUE(problems.empty());
  ASSERT_EQ(1u, msg->skeletons.size());
  expectBody(msg->skeletons[0], 3, 2.0);
  EXPECT_EQ(kStamp, msg->header.stamp);
  EXPECT_EQ(kDepthCameraFrame, msg->header.frame_id);
  EXPECT_EQ(1u, msg->header.seq);
  EXPECT_EQ(2u, bridge.build(oneBody(3, 2.0), kReceived, problems)->header.seq) << "a seq of its own, counting up";
}

TEST(MarkerSkeletons, AnArrayWithoutMarkersGivesNoSkeletonsAtTheTimeReceivedInTheLastFrame)
{
  MarkerSkeletons bridge;
  std::vector<MarkerProblem> problems;
  body_msgs::SkeletonsPtr first = bridge.build(MarkerArray(), kReceived, problems);
  EXPECT_TRUE(first->skeletons.empty());
  EXPECT_EQ(kReceived, first->header.stamp);
  EXPECT_EQ("", first->header.frame_id) << "no markers seen yet";

  bridge.build(oneBody(), kReceived, problems);
  body_msgs::SkeletonsPtr after = bridge.build(MarkerArray(), kReceived + ros::Duration(1.0), problems);
  EXPECT_TRUE(after->skeletons.empty());
  EXPECT_EQ(kReceived + ros::Duration(1.0), after->header.stamp);
  EXPECT_EQ(kDepthCameraFrame, after->header.frame_id);
  EXPECT_TRUE(problems.empty());
}

TEST(MarkerSkeletons, BadMarkersAreNamedAndLeaveOnlyTheirJointUntracked)
{
  const struct
  {
    const char* what;
    void (*spoil)(MarkerArray&);
    MarkerDefect defect;
    const char* text;  ///< a piece of the warning
    std::vector<std::string> untracked;
    size_t problems;  ///< a marker left out also leaves its joint missing
  } cases[] = {
    { "an id whose joint is past 31", [](MarkerArray& a) { a.markers.push_back(jointMarker(0, 45, trackedJointAt(12, 8, 2.0), kStamp)); },
      MarkerDefect::kBadId, "marker id 45 does not decode", {}, 1 },
    { "a negative id", [](MarkerArray& a) { a.markers.front().id = -7; },
      MarkerDefect::kBadId, "marker id -7 does not decode", {}, 2 },  // the pelvis: no field of the message
    { "a NaN position", [](MarkerArray& a) { markerOf(a, 308).pose.position.y = std::numeric_limits<double>::quiet_NaN(); },
      MarkerDefect::kNotFinite, "marker id 308 (body 3 left_hand) has a position that is not finite", { "left_hand" }, 1 },
    { "an infinite position", [](MarkerArray& a) { markerOf(a, 326).pose.position.z = -std::numeric_limits<double>::infinity(); },
      MarkerDefect::kNotFinite, "body 3 head", { "head" }, 1 },
    { "an id twice", [](MarkerArray& a) { a.markers.push_back(markerOf(a, 315)); },
      MarkerDefect::kDuplicateId, "marker id 315 (body 3 right_hand) comes more than once", { "right_hand" }, 1 },
    { "a joint missing", [](MarkerArray& a) { a.markers.erase(a.markers.begin() + 13); },
      MarkerDefect::kMissingJoints, "body 3 lacks 1 of 32 joints (right_elbow)", { "right_elbow" }, 1 },
    { "a marker of another type", [](MarkerArray& a) { markerOf(a, 306).type = Marker::CUBE; },
      MarkerDefect::kNotAJoint, "marker id 306 has type 1", { "left_elbow" }, 2 },
    { "a marker that deletes", [](MarkerArray& a) { markerOf(a, 319).action = Marker::DELETE; },
      MarkerDefect::kNotAJoint, "action 2", { "left_knee" }, 2 },
    { "a marker in another frame", [](MarkerArray& a) { markerOf(a, 322).header.frame_id = "rgb_camera_link"; },
      MarkerDefect::kOtherHeader, "is in 'rgb_camera_link'", { "right_hip" }, 2 },
    { "a marker of another capture", [](MarkerArray& a) { markerOf(a, 325).header.stamp = kStamp + ros::Duration(0.033); },
      MarkerDefect::kOtherHeader, "body 3 right_foot", { "right_foot" }, 2 },
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    MarkerArray array = oneBody(3, 2.0);
    c.spoil(array);
    // A second body, sound, after the first: the rest of the array is used.
    addBody(array, 4, 3.0, kStamp);
    MarkerSkeletons bridge;
    std::vector<MarkerProblem> problems;
    body_msgs::SkeletonsPtr msg = bridge.build(array, kReceived, problems);
    ASSERT_EQ(2u, msg->skeletons.size());
    expectBody(msg->skeletons[0], 3, 2.0, c.untracked);
    expectBody(msg->skeletons[1], 4, 3.0);
    bool named = false;
    for (const MarkerProblem& p : problems)
      named = named || (p.defect == c.defect && p.text.find(c.text) != std::string::npos);
    EXPECT_TRUE(named) << (problems.empty() ? "no problem" : problems[0].text);
    EXPECT_EQ(c.problems, problems.size());
  }
}

TEST(MarkerSkeletons, ABodyWithoutAUsableMarkerIsNoSkeleton)
{
  MarkerArray array;
  for (size_t j : { 8u, 15u })
    array.markers.push_back(jointMarker(5, j, trackedJointAt(5, j, 2.0), kStamp));
  for (Marker& m : array.markers)
    m.pose.position.x = std::numeric_limits<double>::quiet_NaN();
  MarkerSkeletons bridge;
  std::vector<MarkerProblem> problems;
  body_msgs::SkeletonsPtr msg = bridge.build(array, kReceived, problems);
  EXPECT_TRUE(msg->skeletons.empty());
  EXPECT_EQ(kStamp, msg->header.stamp) << "the markers still say when";
  EXPECT_EQ(3u, problems.size());  // two positions, and the joints missing
}

/** A body all of whose joints are at (0, 0, depth): its distance from the camera is depth. */
TrackedBody bodyAt(int32_t id, double depth)
{
  TrackedBody body;
  body.id = id;
  for (size_t j = 0; j < kTrackedJointCount; ++j)
  {
    body.tracked[j] = true;
    body.position[j].z = depth;
  }
  return body;
}

/** The ids in the order given, for arrays of (id, depth) one after the other. */
std::vector<std::vector<int32_t>> orders(FollowRule rule, const std::vector<std::vector<std::pair<int32_t, double>>>& arrays)
{
  BodyFollower follower(rule);
  std::vector<std::vector<int32_t>> out;
  for (const auto& array : arrays)
  {
    std::vector<TrackedBody> bodies;
    for (const auto& b : array)
      bodies.push_back(bodyAt(b.first, b.second));
    std::vector<int32_t> ids;
    for (size_t i : follower.order(bodies))
      ids.push_back(bodies[i].id);
    out.push_back(ids);
  }
  return out;
}

using Orders = std::vector<std::vector<int32_t>>;

TEST(BodyFollower, NearestGoesFirstAndKeepsItsPlaceUnlessAnotherComesClearlyNearer)
{
  EXPECT_EQ(orders(FollowRule::kNearest, { { { 1, 3.0 }, { 2, 2.0 }, { 3, 2.5 } } }), (Orders{ { 2, 1, 3 } }))
      << "the nearest first, then the others by id";
  EXPECT_EQ(orders(FollowRule::kNearest, { { { 4, 2.0 }, { 7, 2.0 } } }), (Orders{ { 4, 7 } })) << "equally near: the lower id";
  // Body 2 comes nearer: 0.19 m nearer keeps body 1 first, 0.21 m takes over.
  EXPECT_EQ(orders(FollowRule::kNearest, { { { 1, 2.0 }, { 2, 3.0 } }, { { 1, 2.0 }, { 2, 1.81 } }, { { 1, 2.0 }, { 2, 1.79 } } }),
            (Orders{ { 1, 2 }, { 1, 2 }, { 2, 1 } }));
  // The body followed leaves: the nearest of the others; it comes back farther away: it stays second.
  EXPECT_EQ(orders(FollowRule::kNearest, { { { 1, 2.0 }, { 2, 2.5 }, { 3, 2.4 } }, { { 2, 2.5 }, { 3, 2.4 } }, { { 1, 2.3 }, { 2, 2.5 }, { 3, 2.4 } } }),
            (Orders{ { 1, 2, 3 }, { 3, 2 }, { 3, 1, 2 } }));
  EXPECT_EQ(orders(FollowRule::kNearest, { {}, { { 9, 2.0 } } }), (Orders{ {}, { 9 } }));
  // An array without bodies: the body followed has left, and back it is one
  // body among others, second behind one a little nearer.
  EXPECT_EQ(orders(FollowRule::kNearest, { { { 1, 2.0 } }, {}, { { 1, 2.3 }, { 2, 2.2 } } }),
            (Orders{ { 1 }, {}, { 2, 1 } }));
}

TEST(BodyFollower, LongestKeepsTheBodySeenInTheMostArraysInARow)
{
  // Body 2 walks in front of body 1, body 1 leaves, body 2 is followed; body 1 is back, nearer: still body 2.
  EXPECT_EQ(orders(FollowRule::kLongest, { { { 1, 3.0 } }, { { 1, 3.0 }, { 2, 1.0 } }, { { 2, 1.0 } }, { { 1, 0.5 }, { 2, 1.0 } } }),
            (Orders{ { 1 }, { 1, 2 }, { 2 }, { 2, 1 } }));
  // Two bodies that came together: the nearer, which then keeps its place as they move.
  EXPECT_EQ(orders(FollowRule::kLongest, { { { 1, 3.0 }, { 2, 2.0 } }, { { 1, 1.0 }, { 2, 2.0 } } }),
            (Orders{ { 2, 1 }, { 2, 1 } }));
  // The body followed leaves: of those left, the one seen longer, not the nearer.
  EXPECT_EQ(orders(FollowRule::kLongest, { { { 1, 2.0 }, { 2, 3.0 } }, { { 1, 2.0 }, { 2, 3.0 }, { 3, 1.0 } }, { { 2, 3.0 }, { 3, 1.0 } } }),
            (Orders{ { 1, 2 }, { 1, 2, 3 }, { 2, 3 } }));
  // A body missing from one array has left: it starts again behind the one that stayed.
  EXPECT_EQ(orders(FollowRule::kLongest, { { { 1, 2.0 }, { 2, 2.5 } }, { { 2, 2.5 } }, { { 1, 2.0 }, { 2, 2.5 } } }),
            (Orders{ { 1, 2 }, { 2 }, { 2, 1 } }));
}

TEST(BodyFollower, DistanceIsThatOfTheMeanOfTheTrackedJoints)
{
  TrackedBody body;
  EXPECT_EQ(0.0, body.distance());
  body.tracked[0] = body.tracked[1] = true;
  body.position[0].x = 3.0;
  body.position[1].x = 1.0;
  body.position[1].y = 2.0;
  body.position[2].z = 100.0;  // not tracked
  EXPECT_DOUBLE_EQ(std::sqrt(2.0 * 2.0 + 1.0 * 1.0), body.distance());
}

TEST(MarkerSkeletons, TheBodyFollowedComesFirstInTheMessage)
{
  MarkerSkeletons bridge(FollowRule::kNearest);
  MarkerArray array;
  addBody(array, 1, 3.0, kStamp);
  addBody(array, 2, 2.0, kStamp);
  std::vector<MarkerProblem> problems;
  body_msgs::SkeletonsPtr msg = bridge.build(array, kReceived, problems);
  ASSERT_EQ(2u, msg->skeletons.size());
  expectBody(msg->skeletons[0], 2, 2.0);
  expectBody(msg->skeletons[1], 1, 3.0);
  EXPECT_TRUE(bridge.follower().following());
  EXPECT_EQ(2, bridge.follower().followed());
}

TEST(TransformSkeletons, MovesTrackedJointsIntoTheFrameAndLeavesUntrackedOnesAtTheOrigin)
{
  body_msgs::Skeletons msg;
  msg.header.frame_id = kDepthCameraFrame;
  msg.skeletons.resize(1);
  body_msgs::jointAt(msg.skeletons[0], 0).position.x = 1.0;
  body_msgs::jointAt(msg.skeletons[0], 0).position.y = 2.0;
  body_msgs::jointAt(msg.skeletons[0], 0).position.z = 3.0;
  body_msgs::jointAt(msg.skeletons[0], 0).confidence = 1.0f;
  // A quarter turn about z (x to y) and then a shift; a quaternion not quite of length 1, as text files give them.
  geometry_msgs::Transform t;
  t.rotation.z = std::sqrt(0.5) * 1.001;
  t.rotation.w = std::sqrt(0.5) * 1.001;
  t.translation.x = 0.1;
  t.translation.y = -0.2;
  t.translation.z = 0.3;
  transformSkeletons(t, "rgb_camera_link", msg);
  EXPECT_EQ("rgb_camera_link", msg.header.frame_id);
  const geometry_msgs::Point& p = body_msgs::jointAt(msg.skeletons[0], 0).position;
  EXPECT_NEAR(-2.0 + 0.1, p.x, 1e-12);
  EXPECT_NEAR(1.0 - 0.2, p.y, 1e-12);
  EXPECT_NEAR(3.0 + 0.3, p.z, 1e-12);
  const geometry_msgs::Point& untracked = body_msgs::jointAt(msg.skeletons[0], 1).position;
  EXPECT_EQ(0.0, untracked.x);
  EXPECT_EQ(0.0, untracked.y);
  EXPECT_EQ(0.0, untracked.z);
}

TEST(MarkerIds, DecodeIntoBodyAndJoint)
{
  const struct
  {
    int32_t id;
    bool valid;
    int32_t body;
    size_t joint;
  } cases[] = {
    { 0, true, 0, 0 }, { 31, true, 0, 31 }, { 32, false, 0, 0 }, { 99, false, 0, 0 }, { 100, true, 1, 0 },
    { 126, true, 1, 26 }, { 1531, true, 15, 31 }, { -1, false, 0, 0 }, { -100, false, 0, 0 },
    { 2147483631, true, 21474836, 31 }, { 2147483647, false, 0, 0 },
  };
  for (const auto& c : cases)
  {
    const TrackedJointId d = decodeMarkerId(c.id);
    EXPECT_EQ(c.valid, d.valid) << c.id;
    if (c.valid)
    {
      EXPECT_EQ(c.body, d.body) << c.id;
      EXPECT_EQ(c.joint, d.joint) << c.id;
    }
  }
}

}  // namespace
}  // namespace tavrel_kinect

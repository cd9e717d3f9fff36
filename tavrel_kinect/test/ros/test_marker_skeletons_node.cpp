// The marker skeleton bridge over a real master. This node plays the body-
// tracking camera driver: at 30 Hz it publishes every body of its scene as
// one MarkerArray on /body_tracking_data in the driver's convention (one
// SPHERE per joint, id = body x 100 + joint, in depth_camera_link), and a
// small cloud at the same stamp. Bridges under test: one in the markers' own
// frame on /skeletons, and, in marker_skeletons.test, one with
// ~target_frame rgb_camera_link on /skeletons_rgb (a static transform ties
// the two camera frames).
//   marker_skeletons.test: both bridges as nodes.
//   marker_skeletons_nodelet.test: the first as a nodelet, in one manager
//   with a hand detector nodelet that reads its skeletons.
// Private parameters say what runs: ~target_frame_bridge (the second
// bridge), ~detector (the detector), ~bridge (the first bridge's name).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <body_msgs/Hands.h>
#include <body_msgs/Skeletons.h>
#include <diagnostic_msgs/DiagnosticArray.h>
#include <ros/ros.h>
#include <rosgraph_msgs/Log.h>
#include <sensor_msgs/PointCloud2.h>
#include <tf2_ros/static_transform_broadcaster.h>
#include <visualization_msgs/MarkerArray.h>

#include "marker_builders.h"
#include "ros_support.h"
#include "tf_builders.h"

namespace tavrel_kinect
{
namespace
{
using namespace test;

const char kRgbFrame[] = "rgb_camera_link";
/** Where the depth camera's frame sits in the colour camera's. */
const QuarterTurnZ kDepthInRgb{ -0.032, 0.002, 0.004 };

/** The driver's index of each field of body_msgs/Skeleton, as its documentation numbers the joints. */
const std::map<std::string, size_t> kTrackedIndexOf = {
  { "head", 26 },       { "neck", 3 },        { "torso", 1 },           { "left_shoulder", 5 }, { "left_elbow", 6 },
  { "left_hand", 8 },   { "right_shoulder", 12 }, { "right_elbow", 13 }, { "right_hand", 15 }, { "left_hip", 18 },
  { "left_knee", 19 },  { "left_foot", 21 }, { "right_hip", 22 },     { "right_knee", 23 },  { "right_foot", 25 },
};

/** A body of the scene: its id and distance from the camera. */
struct Body
{
  int32_t id;
  double depth;
};

/** Joint @p j of @p body; body 1's right hand sits in the two-point cloud, where the detector finds it. */
geometry_msgs::Point jointOf(int32_t body, size_t j, double depth)
{
  if (body == 1 && j == 15)
    return point(0.0, 0.0, 1.0);
  return trackedJointAt(body, j, depth);
}

class MarkerSkeletonsNode : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ros::NodeHandle pnh("~");
    bridge_ = pnh.param<std::string>("bridge", "/marker_skeletons");
    const bool second_bridge = pnh.param("target_frame_bridge", true);
    const bool detector = pnh.param("detector", false);
    start_ = ros::Time::now();
    static_broadcaster_.sendTransform(kDepthInRgb.transform(kRgbFrame, kDepthCameraFrame, start_));
    skeletons_sub_ = nh_.subscribe<body_msgs::Skeletons>("/skeletons", 1000, [this](const body_msgs::SkeletonsConstPtr& m) {
      skeletons_.push_back(*m);
    });
    rgb_sub_ = nh_.subscribe<body_msgs::Skeletons>("/skeletons_rgb", 1000, [this](const body_msgs::SkeletonsConstPtr& m) {
      rgb_.push_back(*m);
    });
    hands_sub_ = nh_.subscribe<body_msgs::Hands>("/hands", 100, [this](const body_msgs::HandsConstPtr& m) {
      hands_.push_back(*m);
    });
    rosout_sub_ = nh_.subscribe<rosgraph_msgs::Log>("/rosout", 1000, [this](const rosgraph_msgs::LogConstPtr& m) {
      if (m->level >= rosgraph_msgs::Log::WARN)
        warnings_.push_back(m->msg);
    });
    diagnostics_sub_ = nh_.subscribe<diagnostic_msgs::DiagnosticArray>(
        "/diagnostics", 100, [this](const diagnostic_msgs::DiagnosticArrayConstPtr& m) {
          for (const diagnostic_msgs::DiagnosticStatus& s : m->status)
            statuses_.push_back(s);
        });
    markers_pub_ = nh_.advertise<visualization_msgs::MarkerArray>("/body_tracking_data", 10);
    cloud_pub_ = nh_.advertise<sensor_msgs::PointCloud2>("/camera/rgb/points", 10);
    // Every warning must reach this node: it waits for the connections of all who log.
    ASSERT_TRUE(waitFor(
        [&] {
          return markers_pub_.getNumSubscribers() == (second_bridge ? 2u : 1u) &&
                 skeletons_sub_.getNumPublishers() == 1 && rgb_sub_.getNumPublishers() == (second_bridge ? 1u : 0u) &&
                 hands_sub_.getNumPublishers() == (detector ? 1u : 0u) &&
                 cloud_pub_.getNumSubscribers() == (detector ? 1u : 0u) &&
                 int(rosout_sub_.getNumPublishers()) >= publisherCount("/rosout");
        },
        30.0))
        << "the bridges (and the detector) did not come up";
    ticker_ = nh_.createWallTimer(ros::WallDuration(1.0 / 30.0), [this](const ros::WallTimerEvent&) { tick(); });
  }

  /** The scene's bodies as markers, then a cloud at the same stamp. */
  void tick()
  {
    const ros::Time stamp = ros::Time::now();
    visualization_msgs::MarkerArray array;
    for (const Body& body : scene_)
      for (size_t j = 0; j < kTrackedJointCount; ++j)
        if (!(body.id == 2 && j == dropped_joint_of_2_))
          array.markers.push_back(jointMarker(body.id, j, jointOf(body.id, j, body.depth), stamp));
    if (bad_id_)
      array.markers.push_back(jointMarker(12, 45, point(0.1, 0.2, 2.0), stamp));
    markers_pub_.publish(array);
    cloud_pub_.publish(twoPointCloud(0, stamp));
    sent_[stamp] = scene_;
  }

  /** Plays @p scene from now on; the stamp of its first array comes after the returned time. */
  ros::Time play(const std::vector<Body>& scene)
  {
    scene_ = scene;
    return ros::Time::now();
  }

  /** Waits until @p log holds @p count messages stamped after @p from; false on timeout. */
  bool waitForAnswers(const std::vector<body_msgs::Skeletons>& log, const ros::Time& from, size_t count)
  {
    return waitFor(
        [&] {
          return size_t(std::count_if(log.begin(), log.end(), [&](const body_msgs::Skeletons& m) {
                   return m.header.stamp > from && sent_.count(m.header.stamp);
                 })) >= count;
        },
        30.0);
  }

  /**
   * Every array sent after @p from and up to the last one answered has
   * exactly one answer; each answer is the scene of its array, the nearest
   * body first, each joint at its marker (moved by @p move).
   */
  template <typename Move>
  void expectOneAnswerPerArray(const std::vector<body_msgs::Skeletons>& log, const ros::Time& from,
                               const std::string& frame, Move move)
  {
    std::map<ros::Time, int> answers;
    for (const body_msgs::Skeletons& m : log)
      if (m.header.stamp > from && sent_.count(m.header.stamp))
        ++answers[m.header.stamp];
    ASSERT_FALSE(answers.empty());
    const ros::Time last = answers.rbegin()->first;
    size_t arrays = 0;
    for (auto it = sent_.upper_bound(from); it != sent_.end() && it->first <= last; ++it)
    {
      ++arrays;
      EXPECT_EQ(1, answers[it->first]) << "the array stamped " << it->first << " answered so often";
    }
    EXPECT_GE(arrays, 10u);
    for (const body_msgs::Skeletons& m : log)
    {
      if (!(m.header.stamp > from) || !sent_.count(m.header.stamp))
        continue;
      EXPECT_EQ(frame, m.header.frame_id);
      std::vector<Body> bodies = sent_[m.header.stamp];
      std::sort(bodies.begin(), bodies.end(), [](const Body& a, const Body& b) { return a.depth < b.depth; });
      ASSERT_EQ(bodies.size(), m.skeletons.size());
      for (size_t k = 0; k < bodies.size(); ++k)
        expectJoints(m.skeletons[k], bodies[k], move);
    }
  }

  template <typename Move>
  void expectJoints(const body_msgs::Skeleton& s, const Body& body, Move move)
  {
    EXPECT_EQ(body.id, s.playerid);
    for (const auto& f : kTrackedIndexOf)
    {
      const body_msgs::SkeletonJoint& joint = body_msgs::jointAt(s, body_msgs::jointIndex(f.first.c_str()));
      if (body.id == 2 && f.second == dropped_joint_of_2_)
      {
        EXPECT_EQ(0.0f, joint.confidence) << f.first << " of body 2, whose marker is missing";
        continue;
      }
      const geometry_msgs::Point expected = move(jointOf(body.id, f.second, body.depth));
      EXPECT_EQ(1.0f, joint.confidence) << f.first;
      EXPECT_NEAR(expected.x, joint.position.x, 1e-9) << f.first << " of body " << body.id;
      EXPECT_NEAR(expected.y, joint.position.y, 1e-9) << f.first << " of body " << body.id;
      EXPECT_NEAR(expected.z, joint.position.z, 1e-9) << f.first << " of body " << body.id;
    }
  }

  static geometry_msgs::Point unmoved(const geometry_msgs::Point& p) { return p; }

  ros::NodeHandle nh_;
  std::string bridge_;
  ros::Time start_;
  tf2_ros::StaticTransformBroadcaster static_broadcaster_;
  ros::Subscriber skeletons_sub_, rgb_sub_, hands_sub_, rosout_sub_, diagnostics_sub_;
  ros::Publisher markers_pub_, cloud_pub_;
  ros::WallTimer ticker_;
  std::vector<Body> scene_;
  size_t dropped_joint_of_2_ = kTrackedJointCount;  ///< none
  bool bad_id_ = false;
  std::map<ros::Time, std::vector<Body>> sent_;
  std::vector<body_msgs::Skeletons> skeletons_, rgb_;
  std::vector<body_msgs::Hands> hands_;
  std::vector<std::string> warnings_;
  std::vector<diagnostic_msgs::DiagnosticStatus> statuses_;
};

TEST_F(MarkerSkeletonsNode, TwoBodiesOneLeavingThenNobody)
{
  // Body 2 nearer than body 1: it comes first, each joint at its marker.
  const ros::Time both = play({ { 1, 3.0 }, { 2, 2.0 } });
  ASSERT_TRUE(waitForAnswers(skeletons_, both, 30)) << "too few answers to two bodies";
  expectOneAnswerPerArray(skeletons_, both, kDepthCameraFrame, unmoved);

  // Body 2 leaves: body 1 alone.
  const ros::Time one = play({ { 1, 3.0 } });
  ASSERT_TRUE(waitForAnswers(skeletons_, one, 30)) << "too few answers to one body";
  expectOneAnswerPerArray(skeletons_, one, kDepthCameraFrame, unmoved);

  // Nobody: empty arrays give Skeletons without a skeleton, in the markers' last frame.
  const ros::Time nobody = play({});
  const size_t from = skeletons_.size();
  ASSERT_TRUE(waitFor(
      [&] {
        return std::count_if(skeletons_.begin() + from, skeletons_.end(), [&](const body_msgs::Skeletons& m) {
                 return m.skeletons.empty() && m.header.stamp > nobody;
               }) >= 10;
      },
      30.0));
  for (size_t k = from; k < skeletons_.size(); ++k)
  {
    EXPECT_EQ(kDepthCameraFrame, skeletons_[k].header.frame_id);
    if (skeletons_[k].header.stamp > nobody + ros::Duration(0.2))
    {
      EXPECT_TRUE(skeletons_[k].skeletons.empty());
    }
  }
}

TEST_F(MarkerSkeletonsNode, AMissingJointIsUntrackedAndABadIdIsNamedWhileTheRestIsUsed)
{
  dropped_joint_of_2_ = 8;  // body 2's left hand
  bad_id_ = true;
  const ros::Time start = play({ { 1, 2.5 }, { 2, 2.0 } });
  ASSERT_TRUE(waitForAnswers(skeletons_, start, 30));
  expectOneAnswerPerArray(skeletons_, start, kDepthCameraFrame, unmoved);
  auto warned = [&](const std::string& text) {
    return std::any_of(warnings_.begin(), warnings_.end(),
                       [&](const std::string& w) { return w.find(text) != std::string::npos; });
  };
  EXPECT_TRUE(waitFor([&] { return warned("marker id 1245 does not decode"); }, 10.0)) << "no warning of the bad id";
  EXPECT_TRUE(waitFor([&] { return warned("body 2 lacks 1 of 32 joints (left_hand)"); }, 10.0))
      << "no warning of the missing joint";
}

TEST_F(MarkerSkeletonsNode, TheTargetFrameBridgeMovesTheJointsWithTf)
{
  if (!ros::NodeHandle("~").param("target_frame_bridge", true))
    GTEST_SKIP() << "no bridge with a target frame here";
  const ros::Time start = play({ { 1, 3.0 }, { 2, 2.0 } });
  ASSERT_TRUE(waitForAnswers(rgb_, start, 30));
  expectOneAnswerPerArray(rgb_, start, kRgbFrame, [](const geometry_msgs::Point& p) { return kDepthInRgb.apply(p); });
}

TEST_F(MarkerSkeletonsNode, DiagnosticsSayWhichBodyIsFollowed)
{
  play({ { 1, 3.0 }, { 4, 2.0 } });
  const std::string name = bridge_.substr(1) + ": skeletons from markers";
  const bool found = waitFor(
      [&] {
        for (const diagnostic_msgs::DiagnosticStatus& s : statuses_)
          if (s.name == name && s.level == diagnostic_msgs::DiagnosticStatus::OK &&
              s.message.find("skeletons a second, following body 4") != std::string::npos)
            return true;
        return false;
      },
      20.0);
  EXPECT_TRUE(found) << "no status '" << name << "' following body 4 (" << statuses_.size() << " statuses)";
}

TEST_F(MarkerSkeletonsNode, DetectorInTheSameManagerPairsTheBridgesSkeletons)
{
  if (!ros::NodeHandle("~").param("detector", false))
    GTEST_SKIP() << "no detector here";
  // Body 1 alone: its right hand is in the cloud. In one process the
  // bridge's messages reach the detector as built, with the bridge's own
  // seq, without which the detector would never pair a second time.
  const ros::Time start = play({ { 1, 2.0 } });
  const geometry_msgs::Point elbow = trackedJointAt(1, 13, 2.0);
  const bool found = waitFor(
      [&] {
        size_t paired = 0;
        for (const body_msgs::Hands& m : hands_)
          for (const body_msgs::Hand& h : m.hands)
            if (!h.left && h.stamp > start && sent_.count(h.stamp) && h.arm.x == elbow.x && h.arm.z == elbow.z)
              ++paired;
        return paired >= 5;
      },
      30.0);
  EXPECT_TRUE(found) << "the detector published too few right hands of body 1";
}

}  // namespace
}  // namespace tavrel_kinect

int main(int argc, char** argv)
{
  return tavrel_kinect::test::runTestNode(argc, argv, "test_marker_skeletons");
}

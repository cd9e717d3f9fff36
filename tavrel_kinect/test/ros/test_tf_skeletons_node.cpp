// The TF skeleton bridge over a real master. This node plays tracker and
// camera: at 30 Hz it broadcasts the joint frames of two users (user 1 in
// the camera's optical frame, user 2 in the tracker's own depth frame, which
// a static transform ties to the camera's) and then sends a small cloud at
// the same stamp. Bridges under test: one following any user, on
// /skeletons, and one pinned to user 2, on /skeletons_user2.
//   tf_skeletons.test: both as nodes, in processes of their own.
//   tf_skeletons_nodelet.test: the pinned one as a nodelet, in one manager
//   with a hand detector nodelet that reads its skeletons.
// Private parameters say what runs: ~cloud_takers (processes that take the
// clouds), ~any_user (the first bridge runs), ~detector (so does the detector).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include <body_msgs/Hands.h>
#include <diagnostic_msgs/DiagnosticArray.h>
#include <body_msgs/Skeletons.h>
#include <ros/ros.h>
#include <sensor_msgs/PointCloud2.h>
#include <tf2_ros/static_transform_broadcaster.h>
#include <tf2_ros/transform_broadcaster.h>

#include "ros_support.h"
#include "tavrel_kinect/tf_skeletons.h"
#include "tf_builders.h"

namespace tavrel_kinect
{
namespace
{
using namespace test;

const char kTrackerFrame[] = "tracker_depth_frame";
/** The bridges' max_age in the launch file (their default), seconds. */
const double kMaxAge = 0.2;
/** Where the tracker's depth frame sits in the camera's optical frame. */
const QuarterTurnZ kTrackerInCamera{ 0.05, -0.1, 0.02 };

/**
 * Joint @p i of @p user in the camera's frame. User 2's right hand is at
 * (0, 0, 1), inside the two-point cloud, so that the detector finds it.
 */
geometry_msgs::Point inCamera(size_t i, int user)
{
  if (user == 2 && i == indexOf("right_hand"))
    return point(0.0, 0.0, 1.0);
  return point(-0.6 + 0.1 * double(i), 0.3 * double(user) - 0.6, 1.8 + 0.01 * double(i));
}

/** The same joint in the frame its tracker broadcasts it in. */
geometry_msgs::Point asBroadcast(size_t i, int user)
{
  const geometry_msgs::Point p = inCamera(i, user);
  if (user == 1)
    return p;
  // The inverse of kTrackerInCamera.apply().
  return point(p.y - kTrackerInCamera.dy, kTrackerInCamera.dx - p.x, p.z - kTrackerInCamera.dz);
}

class TfSkeletonsNode : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // The bridges outlive each test: answers to an earlier test's clouds
    // can still be on their way, and carry stamps from before this one.
    start_ = ros::Time::now();
    static_broadcaster_.sendTransform(kTrackerInCamera.transform(kCameraFrame, kTrackerFrame, start_));
    any_sub_ = nh_.subscribe<body_msgs::Skeletons>("/skeletons", 100, [this](const body_msgs::SkeletonsConstPtr& m) {
      if (m->header.stamp >= start_)
        any_user_.push_back(*m);
    });
    user2_sub_ = nh_.subscribe<body_msgs::Skeletons>("/skeletons_user2", 100,
                                                     [this](const body_msgs::SkeletonsConstPtr& m) {
                                                       if (m->header.stamp >= start_)
                                                         user2_.push_back(*m);
                                                     });
    hands_sub_ = nh_.subscribe<body_msgs::Hands>("/hands", 100, [this](const body_msgs::HandsConstPtr& m) {
      if (m->hands.empty() || m->hands[0].stamp >= start_)
        hands_.push_back(*m);
    });
    diagnostics_sub_ = nh_.subscribe<diagnostic_msgs::DiagnosticArray>(
        "/diagnostics", 100, [this](const diagnostic_msgs::DiagnosticArrayConstPtr& m) {
          for (const diagnostic_msgs::DiagnosticStatus& s : m->status)
            statuses_.push_back(s);
        });
    cloud_pub_ = nh_.advertise<sensor_msgs::PointCloud2>("/camera/rgb/points", 5);
    // A manager takes the clouds of all its nodelets through one connection.
    ros::NodeHandle pnh("~");
    const int cloud_takers = pnh.param("cloud_takers", 2);
    const bool any_user = pnh.param("any_user", true);
    const bool detector = pnh.param("detector", false);
    ASSERT_TRUE(waitFor(
        [&] {
          return int(cloud_pub_.getNumSubscribers()) == cloud_takers &&
                 any_sub_.getNumPublishers() == (any_user ? 1u : 0u) && user2_sub_.getNumPublishers() == 1 &&
                 hands_sub_.getNumPublishers() == (detector ? 1u : 0u);
        },
        30.0))
        << "the bridges (and the detector) did not come up";
    ticker_ = nh_.createWallTimer(ros::WallDuration(1.0 / 30.0), [this](const ros::WallTimerEvent&) { tick(); });
  }

  /** Broadcasts the joints that still move, then sends a cloud at the same stamp. */
  void tick()
  {
    const ros::Time stamp = ros::Time::now();
    std::vector<geometry_msgs::TransformStamped> transforms;
    for (int user : { 1, 2 })
      for (size_t i = 0; i < kSkeletonJoints; ++i)
      {
        const std::string frame = naming_.frame(i, user);
        if (stopped_.count(frame) == 0)
          transforms.push_back(
              transformStamped(user == 1 ? kCameraFrame : kTrackerFrame, frame, stamp, asBroadcast(i, user)));
      }
    broadcaster_.sendTransform(transforms);
    cloud_pub_.publish(twoPointCloud(0, stamp));
    sent_.insert(stamp);
  }

  /** Stops broadcasting @p frame; returns the stamp of its last transform. */
  ros::Time stop(const std::string& frame)
  {
    stopped_.insert(frame);
    return *sent_.rbegin();
  }

  /** Waits for a message on @p log from index @p from on that satisfies @p accept; its index, or -1. */
  template <typename Message, typename Pred>
  long waitForMessage(const std::vector<Message>& log, size_t from, Pred accept, double timeout = 20.0)
  {
    long found = -1;
    waitFor(
        [&] {
          for (size_t k = from; k < log.size() && found < 0; ++k)
            if (accept(log[k]))
              found = long(k);
          return found >= 0;
        },
        timeout);
    return found;
  }

  /**
   * A skeleton whose every joint's frame had reached the bridge: the first
   * clouds can come before some of the first transforms.
   */
  static bool complete(const body_msgs::Skeletons& m)
  {
    if (m.skeletons.empty())
      return false;
    for (size_t i = 0; i < kSkeletonJoints; ++i)
      if (skeletonJoint(m.skeletons[0], i).confidence != 1.0f)
        return false;
    return true;
  }

  static void expectJointsInCamera(const body_msgs::Skeleton& s, int user)
  {
    EXPECT_EQ(user, s.playerid);
    for (size_t i = 0; i < kSkeletonJoints; ++i)
    {
      const body_msgs::SkeletonJoint& joint = skeletonJoint(s, i);
      const geometry_msgs::Point expected = inCamera(i, user);
      EXPECT_NEAR(expected.x, joint.position.x, 1e-6) << skeletonJointFields()[i];
      EXPECT_NEAR(expected.y, joint.position.y, 1e-6) << skeletonJointFields()[i];
      EXPECT_NEAR(expected.z, joint.position.z, 1e-6) << skeletonJointFields()[i];
      EXPECT_EQ(1.0f, joint.confidence) << skeletonJointFields()[i];
    }
  }

  void expectEveryMessageAnswersACloud(const std::vector<body_msgs::Skeletons>& log)
  {
    for (const body_msgs::Skeletons& m : log)
    {
      EXPECT_EQ(1u, sent_.count(m.header.stamp)) << "a Skeletons message at a stamp no cloud had";
      EXPECT_EQ(kCameraFrame, m.header.frame_id);
    }
  }

  ros::NodeHandle nh_;
  ros::Time start_;
  JointFrameNaming naming_;
  tf2_ros::TransformBroadcaster broadcaster_;
  tf2_ros::StaticTransformBroadcaster static_broadcaster_;
  ros::Subscriber any_sub_, user2_sub_, hands_sub_, diagnostics_sub_;
  std::vector<diagnostic_msgs::DiagnosticStatus> statuses_;
  ros::Publisher cloud_pub_;
  ros::WallTimer ticker_;
  std::set<ros::Time> sent_;
  std::set<std::string> stopped_;
  std::vector<body_msgs::Skeletons> any_user_, user2_;
  std::vector<body_msgs::Hands> hands_;
};

TEST_F(TfSkeletonsNode, FollowsTheLowestNumberedUserAtTheCloudsStampInItsFrame)
{
  const long k = waitForMessage(any_user_, 0, complete);
  ASSERT_GE(k, 0) << "no skeleton from the bridge node";
  ASSERT_EQ(1u, any_user_[k].skeletons.size());
  expectJointsInCamera(any_user_[k].skeletons[0], 1);
  expectEveryMessageAnswersACloud(any_user_);
}

TEST_F(TfSkeletonsNode, PinnedUserComesOutOfTheTrackersFrameIntoTheClouds)
{
  const long k = waitForMessage(user2_, 0, complete);
  ASSERT_GE(k, 0) << "no skeleton from the pinned bridge nodelet";
  ASSERT_EQ(1u, user2_[k].skeletons.size());
  expectJointsInCamera(user2_[k].skeletons[0], 2);
  expectEveryMessageAnswersACloud(user2_);
}

TEST_F(TfSkeletonsNode, DetectorInTheSameManagerPairsTheBridgesSkeletons)
{
  // In one process the bridge's messages reach the detector as they are
  // built, with the bridge's own seq: without it the detector would take
  // every one of them for the last pair's and never pair again.
  const geometry_msgs::Point elbow = inCamera(indexOf("right_elbow"), 2);
  const long k = waitForMessage(hands_, 0, [&](const body_msgs::Hands& m) {
    for (const body_msgs::Hand& h : m.hands)
      if (!h.left && std::fabs(h.arm.x - elbow.x) < 1e-6 && std::fabs(h.arm.y - elbow.y) < 1e-6 &&
          std::fabs(h.arm.z - elbow.z) < 1e-6)
        return true;
    return false;
  });
  ASSERT_GE(k, 0) << "the detector published no right hand of user 2";
  EXPECT_EQ(1u, sent_.count(hands_[k].hands[0].stamp));
}

TEST_F(TfSkeletonsNode, JointWhoseFramesStopLosesConfidenceAfterMaxAge)
{
  ASSERT_GE(waitForMessage(any_user_, 0, complete), 0);
  const ros::Time last = stop("left_hand_1");
  const ros::Time stale_from = last + ros::Duration(kMaxAge);
  const size_t from = any_user_.size();
  // Wait for a few answers to clouds beyond max_age; the other joints go on.
  const long k = waitForMessage(any_user_, from, [&](const body_msgs::Skeletons& m) {
    return m.header.stamp > stale_from + ros::Duration(0.1);
  });
  ASSERT_GE(k, 0) << "no answer to a cloud sent after max_age";
  size_t checked = 0;
  for (size_t n = from; n < any_user_.size(); ++n)
  {
    const body_msgs::Skeletons& m = any_user_[n];
    if (m.header.stamp < stale_from || m.skeletons.empty())
      continue;
    ++checked;
    EXPECT_EQ(1, m.skeletons[0].playerid);
    EXPECT_EQ(0.0f, m.skeletons[0].left_hand.confidence) << "a cloud " << (m.header.stamp - last).toSec()
                                                         << " s after the hand's last transform";
    EXPECT_EQ(1.0f, m.skeletons[0].right_hand.confidence);
    EXPECT_EQ(1.0f, m.skeletons[0].torso.confidence);
  }
  EXPECT_GT(checked, 0u);
}

TEST_F(TfSkeletonsNode, WhenTheFirstUserLeavesTheNextIsFollowed)
{
  ASSERT_GE(waitForMessage(any_user_, 0, complete), 0);
  ros::Time last;
  for (size_t i = 0; i < kSkeletonJoints; ++i)
    last = stop(naming_.frame(i, 1));
  const ros::Time gone_from = last + ros::Duration(kMaxAge);
  const size_t from = any_user_.size();
  const long k = waitForMessage(any_user_, from, [&](const body_msgs::Skeletons& m) {
    return m.header.stamp > gone_from && !m.skeletons.empty();
  });
  ASSERT_GE(k, 0) << "no skeleton after user 1 left";
  expectJointsInCamera(any_user_[k].skeletons[0], 2);
  for (size_t n = from; n < any_user_.size(); ++n)
    if (any_user_[n].header.stamp >= gone_from)
    {
      ASSERT_EQ(1u, any_user_[n].skeletons.size());
      EXPECT_EQ(2, any_user_[n].skeletons[0].playerid);
    }
}

// A cloud whose joints TF cannot give is a problem the bridge's status names
// (here one without a frame), while the other clouds still come.
TEST_F(TfSkeletonsNode, DiagnosticsNameTheCloudsWhoseJointsTfCannotGive)
{
  ASSERT_GE(waitForMessage(user2_, 0, complete), 0);
  const std::string name = "tf_skeletons_user2: skeletons from TF";
  const bool found = waitFor(
      [&] {
        sensor_msgs::PointCloud2 cloud = twoPointCloud(0, ros::Time::now());
        cloud.header.frame_id.clear();
        cloud_pub_.publish(cloud);
        for (const diagnostic_msgs::DiagnosticStatus& s : statuses_)
          if (s.name == name && s.level == diagnostic_msgs::DiagnosticStatus::WARN &&
              s.message == "joint frames not found in '': the cloud has no frame_id")
            return true;
        return false;
      },
      20.0);
  EXPECT_TRUE(found) << "no warning from '" << name << "' (" << statuses_.size() << " statuses)";
}

}  // namespace
}  // namespace tavrel_kinect

int main(int argc, char** argv)
{
  return tavrel_kinect::test::runTestNode(argc, argv, "test_tf_skeletons");
}

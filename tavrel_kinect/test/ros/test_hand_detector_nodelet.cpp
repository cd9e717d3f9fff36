// The detector loaded as a nodelet by its launch file: it lives in the
// manager's process, keeps the standalone node's topic names (the node's
// namespace, not the nodelet's private one) and publishes the hands of a
// pair. Several detectors in one manager: two_hand_detector_nodelets.test.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <body_msgs/Hands.h>
#include <body_msgs/Skeletons.h>
#include <ros/ros.h>
#include <sensor_msgs/PointCloud2.h>

#include "ros_support.h"

namespace
{

using namespace tavrel_kinect::test;

const char* const kManager = "/hand_detector_manager";

class HandDetectorNodelet : public ::testing::Test
{
protected:
  void SetUp() override
  {
    hands_sub_ = nh_.subscribe<body_msgs::Hands>("/hands", 10, [this](const body_msgs::HandsConstPtr& m) {
      received_.push_back(*m);
    });
    skel_pub_ = nh_.advertise<body_msgs::Skeletons>("/skeletons", 1);
    cloud_pub_ = nh_.advertise<sensor_msgs::PointCloud2>("/camera/rgb/points", 1);
    ASSERT_TRUE(waitFor(
        [this] {
          return hands_sub_.getNumPublishers() == 1 && skel_pub_.getNumSubscribers() == 1 &&
                 cloud_pub_.getNumSubscribers() == 1;
        },
        30.0))
        << "the nodelet did not come up";
  }

  /**
   * Sends pairs (skeleton, then cloud, equal stamps) until a Hands message
   * beyond the first @p already answers one. The middleware numbers each
   * publisher's messages itself, so a pair may go unanswered when its seq
   * is that of the detector's last pair. Before the detector's first pair
   * in this run, two unpairable messages use up seq 0, which would not
   * pair then. Returns the stamps sent.
   */
  std::vector<ros::Time> sendPairsUntilAnswered(size_t already)
  {
    if (!detector_has_paired_)
      sendUnpairableFirstMessages(skel_pub_, cloud_pub_);
    std::vector<ros::Time> sent;
    for (int attempt = 0; attempt < 20 && received_.size() == already; ++attempt)
    {
      sent.push_back(ros::Time::now());
      skel_pub_.publish(skeletonsMessage(0, sent.back(), { rightHandSkeleton() }));
      cloud_pub_.publish(twoPointCloud(0, sent.back()));
      waitFor([&] { return received_.size() > already; }, 1.0);
    }
    detector_has_paired_ = detector_has_paired_ || received_.size() > already;
    return sent;
  }

  /** Whether the detector, which lives as long as this test process, has answered a pair. */
  static bool detector_has_paired_;

  static bool contains(const std::vector<ros::Time>& stamps, const ros::Time& t)
  {
    return std::find(stamps.begin(), stamps.end(), t) != stamps.end();
  }

  ros::NodeHandle nh_;
  ros::Subscriber hands_sub_;
  ros::Publisher skel_pub_, cloud_pub_;
  std::vector<body_msgs::Hands> received_;
};

bool HandDetectorNodelet::detector_has_paired_ = false;

TEST_F(HandDetectorNodelet, RunsInTheManagerWithTheNodesTopicNames)
{
  const std::vector<std::set<std::string>> topics = topicsOf(kManager);
  for (const char* t : { "/hands", "/hand0_fullcloud", "/hand1_fullcloud", "/turtle1/command_velocity" })
    EXPECT_EQ(1u, topics[0].count(t)) << t << " not published by the manager";
  for (const char* t : { "/skeletons", "/camera/rgb/points" })
    EXPECT_EQ(1u, topics[1].count(t)) << t << " not subscribed by the manager";
  // The frame report alone is the nodelet's own, in its private namespace.
  EXPECT_EQ(1u, topics[0].count("/hand_detector/frame_report"));
  for (const std::set<std::string>& side : topics)
    for (const std::string& t : side)
      if (t != "/hand_detector/frame_report")
        EXPECT_NE(0u, t.rfind("/hand_detector/", 0)) << t << " is in the nodelet's private namespace";
}

TEST_F(HandDetectorNodelet, PublishesTheHandsOfAPair)
{
  const std::vector<ros::Time> sent = sendPairsUntilAnswered(0);
  ASSERT_FALSE(received_.empty()) << "no Hands for " << sent.size() << " pairs";
  const body_msgs::Hands& hands = received_[0];
  ASSERT_EQ(1u, hands.hands.size());
  const body_msgs::Hand& hand = hands.hands[0];
  EXPECT_FALSE(hand.left);
  EXPECT_TRUE(contains(sent, hand.stamp));
  EXPECT_EQ(2u, hand.handcloud.width);
  EXPECT_EQ(-1, hand.thumb);
  EXPECT_EQ("camera_rgb_optical_frame", hand.handcloud.header.frame_id);
}

}  // namespace

int main(int argc, char** argv)
{
  return tavrel_kinect::test::runTestNode(argc, argv, "test_hand_detector_nodelet");
}

// The detector loaded as a nodelet by its launch file: it lives in the
// manager's process, keeps the standalone node's topic names (the node's
// namespace, not the nodelet's private one), publishes the hands of a pair,
// and a second detector loaded into the same process stays idle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <body_msgs/Hands.h>
#include <body_msgs/Skeletons.h>
#include <nodelet/NodeletLoad.h>
#include <ros/ros.h>
#include <sensor_msgs/PointCloud2.h>
#include <sensor_msgs/PointField.h>

namespace
{

const char* const kManager = "/hand_detector_manager";

template <typename Pred>
bool waitFor(Pred done, double timeout)
{
  const ros::WallTime end = ros::WallTime::now() + ros::WallDuration(timeout);
  while (ros::ok() && ros::WallTime::now() < end)
  {
    ros::spinOnce();
    if (done())
      return true;
    ros::WallDuration(0.01).sleep();
  }
  return done();
}

/** Topics that @p node publishes ([0]) and subscribes ([1]) according to the master. */
std::vector<std::set<std::string>> topicsOf(const std::string& node)
{
  XmlRpc::XmlRpcValue args, result, payload;
  args[0] = ros::this_node::getName();
  std::vector<std::set<std::string>> out(2);
  if (!ros::master::execute("getSystemState", args, result, payload, true))
    return out;
  for (int kind = 0; kind < 2; ++kind)
  {
    XmlRpc::XmlRpcValue& entries = payload[kind];
    for (int i = 0; i < entries.size(); ++i)
    {
      XmlRpc::XmlRpcValue& nodes = entries[i][1];
      for (int j = 0; j < nodes.size(); ++j)
        if (std::string(nodes[j]) == node)
          out[kind].insert(std::string(entries[i][0]));
    }
  }
  return out;
}

/** Two points 1 cm apart around (0, 0, 1): the right hand of rightHandSkeleton() selects both. */
sensor_msgs::PointCloud2Ptr twoPointCloud(const ros::Time& stamp)
{
  sensor_msgs::PointCloud2Ptr c(new sensor_msgs::PointCloud2);
  c->header.stamp = stamp;
  c->header.frame_id = "camera_rgb_optical_frame";
  const char* names[] = { "x", "y", "z" };
  for (uint32_t i = 0; i < 3; ++i)
  {
    sensor_msgs::PointField f;
    f.name = names[i];
    f.offset = 4 * i;
    f.datatype = sensor_msgs::PointField::FLOAT32;
    f.count = 1;
    c->fields.push_back(f);
  }
  const float xyz[6] = { 0.0f, 0.0f, 1.0f, 0.01f, 0.0f, 1.0f };
  c->point_step = 16;
  c->height = 1;
  c->width = 2;
  c->row_step = 32;
  c->data.assign(32, 0);
  std::memcpy(&c->data[0], &xyz[0], 12);
  std::memcpy(&c->data[16], &xyz[3], 12);
  return c;
}

body_msgs::SkeletonsPtr rightHandSkeleton(const ros::Time& stamp)
{
  body_msgs::SkeletonsPtr s(new body_msgs::Skeletons);
  s->header.stamp = stamp;
  s->skeletons.resize(1);
  s->skeletons[0].right_hand.position.z = 1.0;
  s->skeletons[0].right_hand.confidence = 1.0f;
  s->skeletons[0].right_elbow.position.y = 0.3;
  s->skeletons[0].right_elbow.position.z = 1.0;
  return s;
}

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
   * publisher's messages from 0, and a message numbered 0 never pairs, so a
   * pair may go unanswered. Returns the stamps sent.
   */
  std::vector<ros::Time> sendPairsUntilAnswered(size_t already)
  {
    std::vector<ros::Time> sent;
    for (int attempt = 0; attempt < 20 && received_.size() == already; ++attempt)
    {
      sent.push_back(ros::Time::now());
      skel_pub_.publish(rightHandSkeleton(sent.back()));
      cloud_pub_.publish(twoPointCloud(sent.back()));
      waitFor([&] { return received_.size() > already; }, 1.0);
    }
    return sent;
  }

  static bool contains(const std::vector<ros::Time>& stamps, const ros::Time& t)
  {
    return std::find(stamps.begin(), stamps.end(), t) != stamps.end();
  }

  ros::NodeHandle nh_;
  ros::Subscriber hands_sub_;
  ros::Publisher skel_pub_, cloud_pub_;
  std::vector<body_msgs::Hands> received_;
};

TEST_F(HandDetectorNodelet, RunsInTheManagerWithTheNodesTopicNames)
{
  const std::vector<std::set<std::string>> topics = topicsOf(kManager);
  for (const char* t : { "/hands", "/hand0_fullcloud", "/hand1_fullcloud", "/turtle1/command_velocity" })
    EXPECT_EQ(1u, topics[0].count(t)) << t << " not published by the manager";
  for (const char* t : { "/skeletons", "/camera/rgb/points" })
    EXPECT_EQ(1u, topics[1].count(t)) << t << " not subscribed by the manager";
  for (const std::set<std::string>& side : topics)
    for (const std::string& t : side)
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

TEST_F(HandDetectorNodelet, ASecondDetectorInTheSameProcessStaysIdle)
{
  sendPairsUntilAnswered(0);
  ASSERT_FALSE(received_.empty()) << "the first detector does not answer";
  const size_t before = received_.size();

  ros::ServiceClient load = nh_.serviceClient<nodelet::NodeletLoad>(std::string(kManager) + "/load_nodelet");
  ASSERT_TRUE(load.waitForExistence(ros::Duration(20.0)));
  nodelet::NodeletLoad srv;
  srv.request.name = "/hand_detector_2";
  srv.request.type = "tavrel_kinect/HandDetectorNodelet";
  ASSERT_TRUE(load.call(srv));
  EXPECT_TRUE(srv.response.success);

  // Had the second detector started, it would answer every pair as well:
  // two Hands messages with the same stamp.
  const std::vector<ros::Time> sent = sendPairsUntilAnswered(before);
  ASSERT_GT(received_.size(), before) << "no Hands after the second load";
  waitFor([] { return false; }, 2.0);
  std::map<ros::Time, int> answers;
  for (size_t i = before; i < received_.size(); ++i)
  {
    ASSERT_EQ(1u, received_[i].hands.size());
    EXPECT_TRUE(contains(sent, received_[i].hands[0].stamp));
    ++answers[received_[i].hands[0].stamp];
  }
  for (const auto& a : answers)
    EXPECT_EQ(1, a.second) << "pair stamped " << a.first << " answered " << a.second << " times";
}

}  // namespace

int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  ros::init(argc, argv, "test_hand_detector_nodelet");
  ros::NodeHandle nh;
  return RUN_ALL_TESTS();
}

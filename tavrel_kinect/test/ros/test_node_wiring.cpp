// The node as its peers see it through a real master: its name, the topics it
// publishes and subscribes with their types and MD5 sums, and its silence
// until a pair of messages has been accepted.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <body_msgs/Hands.h>
#include <body_msgs/Skeletons.h>
#include <ros/ros.h>
#include <sensor_msgs/PointCloud2.h>
#include <turtlesim/Velocity.h>

#include "ros_support.h"

namespace
{

using namespace tavrel_kinect::test;

const char* const kNode = "/hand_detector";

std::map<std::string, std::string> topicTypes()
{
  XmlRpc::XmlRpcValue args, result, payload;
  args[0] = ros::this_node::getName();
  std::map<std::string, std::string> types;
  if (!ros::master::execute("getTopicTypes", args, result, payload, true))
    return types;
  for (int i = 0; i < payload.size(); ++i)
    types[std::string(payload[i][0])] = std::string(payload[i][1]);
  return types;
}

class NodeWiring : public ::testing::Test
{
protected:
  ros::NodeHandle nh_;
};

TEST_F(NodeWiring, RegistersUnderItsNameWithExactlyItsTopics)
{
  // The node registers its topics one after the other; the last one is a publisher (/diagnostics).
  ASSERT_TRUE(waitFor(
      [] {
        const std::vector<std::set<std::string>> t = topicsOf(kNode);
        return t[0].size() >= 7 && t[1].size() >= 2;
      },
      20.0))
      << "node did not come up";
  const std::vector<std::set<std::string>> topics = topicsOf(kNode);
  const std::set<std::string> published = { "/hands", "/hand0_fullcloud", "/hand1_fullcloud",
                                            "/hand_markers", "/turtle1/command_velocity", "/rosout",
                                            "/diagnostics", "/hand_detector/frame_report" };
  const std::set<std::string> subscribed = { "/skeletons", "/camera/rgb/points" };
  EXPECT_EQ(published, topics[0]);
  EXPECT_EQ(subscribed, topics[1]);

  std::map<std::string, std::string> types = topicTypes();
  EXPECT_EQ("body_msgs/Hands", types["/hands"]);
  EXPECT_EQ("sensor_msgs/PointCloud2", types["/hand0_fullcloud"]);
  EXPECT_EQ("sensor_msgs/PointCloud2", types["/hand1_fullcloud"]);
  EXPECT_EQ("visualization_msgs/MarkerArray", types["/hand_markers"]);
  EXPECT_EQ("tavrel_kinect_msgs/FrameReport", types["/hand_detector/frame_report"]);
  EXPECT_EQ("turtlesim/Velocity", types["/turtle1/command_velocity"]);
  EXPECT_EQ("body_msgs/Skeletons", types["/skeletons"]);
  EXPECT_EQ("sensor_msgs/PointCloud2", types["/camera/rgb/points"]);
}

TEST_F(NodeWiring, ConnectionsWithTheExpectedSumsSucceedAndNothingGoesOutBeforeAPair)
{
  std::vector<ros::Time> hands, clouds1;  // stamps of what came, in order
  int clouds0 = 0, velocities = 0;
  body_msgs::Hands lastHands;
  ros::Subscriber hs = nh_.subscribe<body_msgs::Hands>("hands", 10, [&](const body_msgs::HandsConstPtr& m) {
    hands.push_back(m->hands.empty() ? ros::Time() : m->hands[0].stamp);
    lastHands = *m;
  });
  ros::Subscriber c0 = nh_.subscribe<sensor_msgs::PointCloud2>(
      "hand0_fullcloud", 10, [&](const sensor_msgs::PointCloud2ConstPtr&) { ++clouds0; });
  ros::Subscriber c1 = nh_.subscribe<sensor_msgs::PointCloud2>(
      "hand1_fullcloud", 10, [&](const sensor_msgs::PointCloud2ConstPtr& m) { clouds1.push_back(m->header.stamp); });
  ros::Subscriber vs = nh_.subscribe<turtlesim::Velocity>(
      "turtle1/command_velocity", 10, [&](const turtlesim::VelocityConstPtr&) { ++velocities; });
  ros::Publisher skel = nh_.advertise<body_msgs::Skeletons>("/skeletons", 10);
  ros::Publisher cloud = nh_.advertise<sensor_msgs::PointCloud2>("/camera/rgb/points", 10);

  // A connection is only kept when both ends agree on datatype and MD5 sum.
  ASSERT_TRUE(waitFor(
      [&] {
        return hs.getNumPublishers() == 1 && c0.getNumPublishers() == 1 && c1.getNumPublishers() == 1 &&
               vs.getNumPublishers() == 1 && skel.getNumSubscribers() == 1 && cloud.getNumSubscribers() == 1;
      },
      20.0));

  // The messages go out at the camera's rate, as a camera and a tracker send
  // them, so that the node (whose input queues hold one message) takes each
  // before the next of its stream comes.
  ros::Rate camera_rate(30.0);
  // Messages with sequence number 0 never pair (each publisher numbers its
  // messages from 0): nothing may come of them.
  const ros::Time t(1000.0);
  skel.publish(skeletonsMessage(0, t, { rightHandSkeleton() }));
  cloud.publish(twoPointCloud(0, t));
  camera_rate.sleep();
  // New messages 0.2 s apart do not pair either.
  cloud.publish(twoPointCloud(1, t));
  const ros::Time late = t + ros::Duration(0.2);
  skel.publish(skeletonsMessage(1, late, { rightHandSkeleton() }));
  camera_rate.sleep();
  // A cloud close to that skeleton pairs: the right hand's cloud, then the
  // hands. Each topic keeps its order, so anything the earlier messages had
  // caused would arrive before this pair's outputs.
  const ros::Time paired = t + ros::Duration(0.25);
  cloud.publish(twoPointCloud(2, paired));
  ASSERT_TRUE(waitFor([&] { return !hands.empty() && !clouds1.empty(); }, 10.0)) << "the pair was not answered";
  ASSERT_EQ(1u, hands.size());
  EXPECT_EQ(paired, hands[0]) << "a Hands message for messages that must not pair";
  ASSERT_EQ(1u, clouds1.size());
  EXPECT_EQ(paired, clouds1[0]) << "a hand cloud for messages that must not pair";
  EXPECT_EQ(0, clouds0);
  EXPECT_EQ(0, velocities);
  ASSERT_EQ(1u, lastHands.hands.size());
  EXPECT_FALSE(lastHands.hands[0].left);
  EXPECT_EQ(2u, lastHands.hands[0].handcloud.width);
}

}  // namespace

int main(int argc, char** argv)
{
  return tavrel_kinect::test::runTestNode(argc, argv, "test_node_wiring");
}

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
#include <sensor_msgs/PointField.h>
#include <turtlesim/Velocity.h>

namespace
{

// The leading slash matters: the master reports fully resolved names, and topicsOf() compares them
// as plain strings.
const char* const kNode = "/hand_detector";

/** Polls @p done while spinning until it holds or @p timeout passes. */
template <typename Pred>
bool waitFor(Pred done, double timeout)
{
  // Wall time keeps the timeout running even when ROS time is simulated and its clock stands
  // still.
  const ros::WallTime end = ros::WallTime::now() + ros::WallDuration(timeout);
  while (ros::ok() && ros::WallTime::now() < end)
  {
    // Subscriber callbacks of this process run only inside this call, on the test's own thread, so
    // the counters they change need no lock.
    ros::spinOnce();
    if (done())
      return true;
    ros::WallDuration(0.01).sleep();
  }
  // One last look, for a condition that came true during the final sleep or when the timeout is
  // zero.
  return done();
}

/** Topics that @p node publishes ([0]) and subscribes ([1]) according to the master. */
std::vector<std::set<std::string>> topicsOf(const std::string& node)
{
  XmlRpc::XmlRpcValue args, result, payload;
  args[0] = ros::this_node::getName();
  // Both sets exist from the start, so callers may index [0] and [1] even when the master call
  // fails; they then see empty sets.
  std::vector<std::set<std::string>> out(2);
  if (!ros::master::execute("getSystemState", args, result, payload, true))
    return out;
  // The payload lists publishers, subscribers and services in that order; stopping at 2 leaves the
  // services out. Each entry is a pair of topic name and list of node names.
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

sensor_msgs::PointCloud2 xyzCloud(uint32_t seq, const ros::Time& stamp, const std::vector<float>& xyz)
{
  sensor_msgs::PointCloud2 c;
  c.header.seq = seq;
  c.header.stamp = stamp;
  c.header.frame_id = "camera_rgb_optical_frame";
  const char* names[] = { "x", "y", "z" };
  for (uint32_t i = 0; i < 3; ++i)
  {
    sensor_msgs::PointField f;
    f.name = names[i];
    f.offset = 4 * i;
    f.datatype = sensor_msgs::PointField::FLOAT32;
    f.count = 1;
    c.fields.push_back(f);
  }
  c.point_step = 16;
  c.height = 1;
  // Three floats make a point: the six values used below give width 2 and row_step 32. Each point
  // fills 12 of its 16 bytes, and resize() leaves the other 4 zero.
  c.width = xyz.size() / 3;
  c.row_step = 16 * c.width;
  c.data.resize(c.row_step);
  for (uint32_t p = 0; p < c.width; ++p)
    std::memcpy(&c.data[16 * p], &xyz[3 * p], 12);
  return c;
}

body_msgs::Skeletons skeletonWithRightHand(uint32_t seq, const ros::Time& stamp)
{
  body_msgs::Skeletons s;
  s.header.seq = seq;
  s.header.stamp = stamp;
  // Joints not set here keep position 0 and confidence 0, so the right hand is the only joint with
  // any confidence; the elbow gets a position alone.
  s.skeletons.resize(1);
  s.skeletons[0].right_hand.position.z = 1.0;
  s.skeletons[0].right_hand.confidence = 1.0f;
  s.skeletons[0].right_elbow.position.y = 0.3;
  s.skeletons[0].right_elbow.position.z = 1.0;
  return s;
}

class NodeWiring : public ::testing::Test
{
protected:
  ros::NodeHandle nh_;
};

TEST_F(NodeWiring, RegistersUnderItsNameWithExactlyItsTopics)
{
  // Only the two subscriptions are waited for. The published topics are read once right after, so
  // they have to be registered by then.
  ASSERT_TRUE(waitFor([] { return topicsOf(kNode)[1].size() >= 2; }, 20.0)) << "node did not come up";
  const std::vector<std::set<std::string>> topics = topicsOf(kNode);
  const std::set<std::string> published = { "/hands", "/hand0_fullcloud", "/hand1_fullcloud",
                                            "/turtle1/command_velocity", "/rosout" };
  const std::set<std::string> subscribed = { "/skeletons", "/camera/rgb/points" };
  // Whole sets are compared, so an extra topic fails the test just as a missing one does. /rosout
  // is in the list because roscpp advertises it for the node.
  EXPECT_EQ(published, topics[0]);
  EXPECT_EQ(subscribed, topics[1]);

  // Not const because operator[] inserts an empty type for an absent topic, which then fails the
  // comparison.
  std::map<std::string, std::string> types = topicTypes();
  EXPECT_EQ("body_msgs/Hands", types["/hands"]);
  EXPECT_EQ("sensor_msgs/PointCloud2", types["/hand0_fullcloud"]);
  EXPECT_EQ("sensor_msgs/PointCloud2", types["/hand1_fullcloud"]);
  EXPECT_EQ("turtlesim/Velocity", types["/turtle1/command_velocity"]);
  EXPECT_EQ("body_msgs/Skeletons", types["/skeletons"]);
  EXPECT_EQ("sensor_msgs/PointCloud2", types["/camera/rgb/points"]);
}

TEST_F(NodeWiring, ConnectionsWithTheExpectedSumsSucceedAndNothingGoesOutBeforeAPair)
{
  // Declared ahead of the subscribers, whose callbacks hold references to these, so that the
  // subscribers are destroyed first.
  int hands = 0, clouds0 = 0, clouds1 = 0, velocities = 0;
  body_msgs::Hands lastHands;
  ros::Subscriber hs = nh_.subscribe<body_msgs::Hands>("hands", 10, [&](const body_msgs::HandsConstPtr& m) {
    ++hands;
    lastHands = *m;
  });
  ros::Subscriber c0 = nh_.subscribe<sensor_msgs::PointCloud2>(
      "hand0_fullcloud", 10, [&](const sensor_msgs::PointCloud2ConstPtr&) { ++clouds0; });
  ros::Subscriber c1 = nh_.subscribe<sensor_msgs::PointCloud2>(
      "hand1_fullcloud", 10, [&](const sensor_msgs::PointCloud2ConstPtr&) { ++clouds1; });
  ros::Subscriber vs = nh_.subscribe<turtlesim::Velocity>(
      "turtle1/command_velocity", 10, [&](const turtlesim::VelocityConstPtr&) { ++velocities; });
  ros::Publisher skel = nh_.advertise<body_msgs::Skeletons>("/skeletons", 1);
  ros::Publisher cloud = nh_.advertise<sensor_msgs::PointCloud2>("/camera/rgb/points", 1);

  // A connection is only kept when both ends agree on datatype and MD5 sum.
  ASSERT_TRUE(waitFor(
      [&] {
        return hs.getNumPublishers() == 1 && c0.getNumPublishers() == 1 && c1.getNumPublishers() == 1 &&
               vs.getNumPublishers() == 1 && skel.getNumSubscribers() == 1 && cloud.getNumSubscribers() == 1;
      },
      20.0));

  // Messages with sequence number 0 never pair: nothing is published.
  const ros::Time t(1000.0);
  // Two points, (0, 0, 1) and (0.01, 0, 1), at and 1 cm beside the right hand.
  const std::vector<float> points = { 0.0f, 0.0f, 1.0f, 0.01f, 0.0f, 1.0f };
  // roscpp writes its own per-publisher count, starting at 0, into header.seq when sending. The
  // numbers passed here match that count, so another publish() added earlier would shift them.
  skel.publish(skeletonWithRightHand(0, t));
  cloud.publish(xyzCloud(0, t, points));
  // A condition that never holds spins for the full second, giving an unwanted message time to
  // arrive.
  waitFor([] { return false; }, 1.0);
  EXPECT_EQ(0, hands + clouds0 + clouds1 + velocities);

  // A skeleton 0.2 s away from the cloud does not pair either.
  skel.publish(skeletonWithRightHand(1, t + ros::Duration(0.2)));
  waitFor([] { return false; }, 1.0);
  EXPECT_EQ(0, hands + clouds0 + clouds1 + velocities);

  // A cloud close to that skeleton pairs: the right hand's cloud, then the hands.
  cloud.publish(xyzCloud(1, t + ros::Duration(0.25), points));
  // The stamps are now 1000.2 for the skeleton and 1000.25 for the cloud, 0.05 s apart.
  ASSERT_TRUE(waitFor([&] { return hands == 1; }, 10.0));
  EXPECT_EQ(0, clouds0);
  EXPECT_EQ(1, clouds1);
  EXPECT_EQ(0, velocities);
  ASSERT_EQ(1u, lastHands.hands.size());
  EXPECT_FALSE(lastHands.hands[0].left);
  // Both points of the cloud were selected for the hand.
  EXPECT_EQ(2u, lastHands.hands[0].handcloud.width);
}

}  // namespace

int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  ros::init(argc, argv, "test_node_wiring");
  // Keeps the node running between tests: roscpp shuts down when the last NodeHandle goes, which
  // would otherwise happen as the first fixture is destroyed.
  ros::NodeHandle nh;
  return RUN_ALL_TESTS();
}

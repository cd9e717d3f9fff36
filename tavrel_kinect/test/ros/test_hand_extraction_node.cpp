// Hand extraction through the running node: a skeleton and an organised
// XYZRGB camera cloud go in, the two hand clouds and one Hands message come
// out; a frame whose cloud cannot be read ends with one error on the node's
// logger, its pair is used up, and the node goes on with the next pair.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <body_msgs/Hands.h>
#include <body_msgs/Skeletons.h>
#include <ros/ros.h>
#include <roscpp/SetLoggerLevel.h>
#include <rosgraph_msgs/Log.h>
#include <sensor_msgs/PointCloud2.h>

#include "ros_support.h"

namespace
{

using namespace tavrel_kinect::test;

const char* const kNode = "/hand_detector";
const double kTimeout = 20.0;

// Left hand at L, right hand at R; elbows 0.4 m below each hand.
const float kLx = -0.25f, kLy = 0.05f, kLz = 1.2f;
const float kRx = 0.25f, kRy = 0.05f, kRz = 1.2f;

/**
 * A 12 x 8 organised cloud as a depth camera sends it: 32 bytes a point,
 * x, y, z at 0, 4, 8 and packed colour at 16, NaN where depth is missing.
 * Each hand is a 5 x 3 patch of points 1 cm apart; the rest is far-off wall.
 */
sensor_msgs::PointCloud2 cameraCloud(const ros::Time& stamp)
{
  const uint32_t width = 12, height = 8;
  std::vector<pcl::PointXYZ> points;
  for (uint32_t row = 0; row < height; ++row)
    for (uint32_t col = 0; col < width; ++col)
    {
      const int i = int(col % 6) - 3, j = int(row) - 3;  // patch: i in -2..2, j in -1..1
      if (row == 0 || (row == 7 && col % 2 == 0))
        points.emplace_back(kNaN, kNaN, kNaN);  // no depth
      else if (i >= -2 && i <= 2 && j >= -1 && j <= 1)
      {
        const bool left = col < 6;
        points.emplace_back((left ? kLx : kRx) + 0.01f * i, left ? kLy : kRy, (left ? kLz : kRz) + 0.01f * j);
      }
      else
        points.emplace_back(-1.0f + 0.2f * col, -1.0f + 0.2f * row, 3.0f);
    }
  CloudLayout layout = xyzrgbLayout(height);
  layout.is_dense = false;
  sensor_msgs::PointCloud2 c = makeCloud(points, layout);
  c.header.stamp = stamp;
  c.header.frame_id = kCameraFrame;
  return c;
}

/** Both hands tracked (the right one with confidence 0.8), each elbow 0.4 m below its hand. */
body_msgs::Skeletons skeleton(const ros::Time& stamp)
{
  body_msgs::Skeleton k;
  setJoint(k.left_hand, kLx, kLy, kLz);
  setJoint(k.left_elbow, kLx, kLy - 0.4, kLz, 0.0f);
  setJoint(k.right_hand, kRx, kRy, kRz, 0.8f);
  setJoint(k.right_elbow, kRx, kRy - 0.4, kRz, 0.0f);
  return skeletonsMessage(0, stamp, { k });
}

struct Event
{
  std::string topic;
  sensor_msgs::PointCloud2 cloud;
  body_msgs::Hands hands;
};

class HandExtractionNode : public ::testing::Test
{
protected:
  void SetUp() override
  {
    using CloudPtr = sensor_msgs::PointCloud2ConstPtr;
    hand0_ = nh_.subscribe<sensor_msgs::PointCloud2>("hand0_fullcloud", 10, [this](const CloudPtr& m) {
      events_.push_back({ "hand0_fullcloud", *m, body_msgs::Hands() });
    });
    hand1_ = nh_.subscribe<sensor_msgs::PointCloud2>("hand1_fullcloud", 10, [this](const CloudPtr& m) {
      events_.push_back({ "hand1_fullcloud", *m, body_msgs::Hands() });
    });
    hands_ = nh_.subscribe<body_msgs::Hands>("hands", 10, [this](const body_msgs::HandsConstPtr& m) {
      events_.push_back({ "hands", sensor_msgs::PointCloud2(), *m });
    });
    rosout_ = nh_.subscribe<rosgraph_msgs::Log>("/rosout", 100, [this](const rosgraph_msgs::LogConstPtr& m) {
      if (m->name == kNode)
        logs_.push_back(*m);
    });
    skel_pub_ = nh_.advertise<body_msgs::Skeletons>("/skeletons", 10);
    cloud_pub_ = nh_.advertise<sensor_msgs::PointCloud2>("/camera/rgb/points", 10);
  }

  bool setLoggerLevel(const std::string& logger, const std::string& level)
  {
    roscpp::SetLoggerLevel srv;
    srv.request.logger = logger;
    srv.request.level = level;
    return ros::service::call(std::string(kNode) + "/set_logger_level", srv);
  }

  /**
   * Events @p first to @p first + 2 are the two hand clouds and the Hands of
   * a frame stamped @p stamp. The node publishes them in that order (the unit
   * tests record it), but roscpp writes each topic's connection from its own
   * poll event, so their arrival order over three connections is not kept.
   */
  void expectFrame(size_t first, const ros::Time& stamp)
  {
    ASSERT_EQ(first + 3, events_.size());
    const Event* byTopic[3] = { nullptr, nullptr, nullptr };
    const char* topics[3] = { "hand0_fullcloud", "hand1_fullcloud", "hands" };
    for (size_t i = first; i < events_.size(); ++i)
      for (int k = 0; k < 3; ++k)
        if (events_[i].topic == topics[k])
        {
          EXPECT_EQ(nullptr, byTopic[k]) << "two messages on " << topics[k];
          byTopic[k] = &events_[i];
        }
    for (int k = 0; k < 3; ++k)
      ASSERT_NE(nullptr, byTopic[k]) << "nothing on " << topics[k];
    const body_msgs::Hands& hands = byTopic[2]->hands;
    ASSERT_EQ(2u, hands.hands.size());
    EXPECT_EQ(ros::Time(), hands.header.stamp);
    EXPECT_EQ("", hands.header.frame_id);
    const float hx[] = { kLx, kRx }, hy[] = { kLy, kRy }, hz[] = { kLz, kRz };
    for (int side = 0; side < 2; ++side)
    {
      SCOPED_TRACE(side == 0 ? "left" : "right");
      const body_msgs::Hand& h = hands.hands[side];
      const sensor_msgs::PointCloud2& published = byTopic[side]->cloud;
      EXPECT_EQ(side == 0, h.left);
      EXPECT_EQ(0, h.seq);
      EXPECT_EQ(-1, h.thumb);
      EXPECT_TRUE(h.fingers.empty());
      EXPECT_EQ(stamp, h.stamp);
      EXPECT_EQ(0.0, h.palm.rotation.w);
      EXPECT_NEAR(hx[side], h.palm.translation.x, 1e-5);
      EXPECT_NEAR(hy[side] + 0.02, h.palm.translation.y, 1e-5);  // 0.05 of the forearm ahead
      EXPECT_NEAR(hz[side], h.palm.translation.z, 1e-5);
      EXPECT_NEAR(hy[side] - 0.4, h.arm.y, 1e-6);
      EXPECT_EQ("Saka zatvorena", h.state);  // a 5 x 3 patch: variances 2 : 0.67
      EXPECT_EQ(stamp, h.handcloud.header.stamp);
      EXPECT_EQ("camera_rgb_optical_frame", h.handcloud.header.frame_id);
      EXPECT_EQ(1u, h.handcloud.height);
      EXPECT_EQ(15u, h.handcloud.width);
      EXPECT_EQ(16u, h.handcloud.point_step);
      ASSERT_EQ(3u, h.handcloud.fields.size());
      EXPECT_EQ("z", h.handcloud.fields[2].name);
      EXPECT_EQ(8u, h.handcloud.fields[2].offset);
      // The published cloud is the record's cloud (its header seq is the topic's own count).
      EXPECT_EQ(h.handcloud.data, published.data);
      EXPECT_EQ(h.handcloud.width, published.width);
      EXPECT_EQ(h.handcloud.fields, published.fields);
      EXPECT_EQ(stamp, published.header.stamp);
      EXPECT_EQ("camera_rgb_optical_frame", published.header.frame_id);
    }
  }

  ros::NodeHandle nh_;
  ros::Subscriber hand0_, hand1_, hands_, rosout_;
  ros::Publisher skel_pub_, cloud_pub_;
  std::vector<Event> events_;
  std::vector<rosgraph_msgs::Log> logs_;
};

TEST_F(HandExtractionNode, HandsFromCameraCloudAndAFrameWithAnUnreadableCloud)
{
  ASSERT_TRUE(waitFor(
      [&] {
        return hand0_.getNumPublishers() == 1 && hand1_.getNumPublishers() == 1 && hands_.getNumPublishers() == 1 &&
               skel_pub_.getNumSubscribers() == 1 && cloud_pub_.getNumSubscribers() == 1 &&
               publisherCount("/rosout") >= 2 && int(rosout_.getNumPublishers()) >= publisherCount("/rosout");
      },
      kTimeout))
      << "the node's topics did not connect";

  // The publishers number their messages from 0, and a 0 never pairs: the
  // first pair is used up without output.
  const ros::Time t0(5000, 0), t1(5000, 100000000), t2(5000, 200000000);
  skel_pub_.publish(skeleton(t0));
  cloud_pub_.publish(cameraCloud(t0));

  skel_pub_.publish(skeleton(t1));
  cloud_pub_.publish(cameraCloud(t1));
  ASSERT_TRUE(waitFor([&] { return events_.size() >= 3; }, kTimeout)) << events_.size() << " messages came";
  expectFrame(0, t1);

  // Only the package's logger may speak: what the node reports then must go
  // through "ros.tavrel_kinect".
  ASSERT_TRUE(setLoggerLevel("ros", "fatal"));
  ASSERT_TRUE(setLoggerLevel("ros.tavrel_kinect", "error"));

  // A skeleton and a cloud that cannot be read pair; the frame reads the
  // cloud for its tracked hands and ends there, with one error and nothing
  // else.
  const ros::Time t3(5000, 250000000), t4(5000, 300000000);
  sensor_msgs::PointCloud2 bad = cameraCloud(t2);
  bad.data.resize(3051);  // one byte short of the last point's z
  skel_pub_.publish(skeleton(t2));
  cloud_pub_.publish(bad);
  ASSERT_TRUE(waitFor([&] { return !logs_.empty(); }, kTimeout)) << "no error from the node";
  ASSERT_EQ(1u, logs_.size());
  EXPECT_EQ(3u, events_.size());
  EXPECT_EQ(rosgraph_msgs::Log::ERROR, logs_[0].level);
  EXPECT_EQ("Cloud on /camera/rgb/points refused: data holds 3051 bytes, but its last point ends at byte 3052 "
            "(row_step 384, point_step 32)",
            logs_[0].msg);

  // That pair is used up like any other: a good cloud within the pairing
  // window of its skeleton does not pair with it (both hands would come),
  // and the next skeleton, with only the right hand tracked, pairs with that
  // cloud. The skeleton is sent once the node has taken the cloud in, so
  // that it cannot overtake it.
  body_msgs::Skeletons right_only = skeleton(t4);
  right_only.skeletons[0].left_hand.confidence = 0.0f;
  const long clouds = messagesReceived(kNode, "/camera/rgb/points");
  ASSERT_GT(clouds, 0);
  cloud_pub_.publish(cameraCloud(t3));
  ASSERT_TRUE(waitFor([&] { return messagesReceived(kNode, "/camera/rgb/points") > clouds; }, kTimeout));
  skel_pub_.publish(right_only);
  ASSERT_TRUE(waitFor([&] { return events_.size() >= 5; }, kTimeout)) << events_.size() << " messages came";
  ASSERT_EQ(5u, events_.size());
  const Event& first = events_[3].topic == "hands" ? events_[4] : events_[3];
  const Event& hands = events_[3].topic == "hands" ? events_[3] : events_[4];
  EXPECT_EQ("hand1_fullcloud", first.topic);
  ASSERT_EQ("hands", hands.topic);
  ASSERT_EQ(1u, hands.hands.hands.size());
  EXPECT_FALSE(hands.hands.hands[0].left);
  EXPECT_EQ(t3, hands.hands.hands[0].stamp);
  EXPECT_EQ(hands.hands.hands[0].handcloud.data, first.cloud.data);
  EXPECT_EQ(1u, logs_.size());
}

}  // namespace

int main(int argc, char** argv)
{
  return tavrel_kinect::test::runTestNode(argc, argv, "test_hand_extraction_node");
}

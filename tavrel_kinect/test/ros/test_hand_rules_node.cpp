// The hand rules through the running detector, set by its launch files'
// arguments (~hand_points, ~hand_state): a right hand before a wall 5 cm
// behind it, in an organised cloud. With the hand's own points the right
// hand's cloud holds the hand's 36 points and the shape call leaves the
// state unknown (flat as an open hand, stopping short past the joint as a
// fist); with the defaults (also after names that are neither rule) the
// cloud takes in the wall and the state is open or closed. The same test
// node runs against the node and the nodelet; ~expect ("hand" or "sphere")
// says which rules the launch set.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <body_msgs/Hands.h>
#include <body_msgs/Skeletons.h>
#include <ros/ros.h>
#include <sensor_msgs/PointCloud2.h>

#include "tavrel_kinect/hand_classifier.h"

#include "ros_support.h"

namespace
{

using namespace tavrel_kinect::test;

/** The right hand, 6 x 6 points 1 cm apart at 1.2 m, before a wall at 1.25 m: an organised 30 x 20 cloud. */
sensor_msgs::PointCloud2 handBeforeWall()
{
  std::vector<pcl::PointXYZ> points;
  for (int row = 0; row < 20; ++row)
    for (int col = 0; col < 30; ++col)
    {
      const bool hand = col >= 12 && col < 18 && row >= 7 && row < 13;
      points.push_back(pcl::PointXYZ(0.01f * (col - 15), 0.01f * (row - 10), hand ? 1.2f : 1.25f));
    }
  CloudLayout layout = xyzrgbLayout(20);
  sensor_msgs::PointCloud2 cloud = makeCloud(points, layout);
  cloud.header.frame_id = kCameraFrame;
  return cloud;
}

/** The joint 2 cm behind the hand's middle, the elbow 0.3 m below it. */
body_msgs::Skeleton person()
{
  body_msgs::Skeleton s;
  setJoint(s.right_hand, -0.005, -0.005, 1.22);
  setJoint(s.right_elbow, -0.005, 0.295, 1.22);
  return s;
}

TEST(HandRulesNode, TheLaunchFilesRulesReachTheRecords)
{
  ros::NodeHandle nh;
  std::string expect;
  ros::NodeHandle("~").param("expect", expect, std::string("sphere"));
  std::vector<body_msgs::Hands> hands;
  std::vector<sensor_msgs::PointCloud2> clouds;
  ros::Subscriber hands_sub =
      nh.subscribe<body_msgs::Hands>("/hands", 10, [&](const body_msgs::HandsConstPtr& m) { hands.push_back(*m); });
  ros::Subscriber cloud_sub = nh.subscribe<sensor_msgs::PointCloud2>(
      "/hand1_fullcloud", 10, [&](const sensor_msgs::PointCloud2ConstPtr& m) { clouds.push_back(*m); });
  ros::Publisher skel_pub = nh.advertise<body_msgs::Skeletons>("/skeletons", 5);
  ros::Publisher cloud_pub = nh.advertise<sensor_msgs::PointCloud2>("/camera/rgb/points", 5);
  ASSERT_TRUE(waitFor(
      [&] {
        return hands_sub.getNumPublishers() == 1 && cloud_sub.getNumPublishers() == 1 &&
               skel_pub.getNumSubscribers() == 1 && cloud_pub.getNumSubscribers() == 1;
      },
      30.0))
      << "the detector did not come up";
  sendUnpairableFirstMessages(skel_pub, cloud_pub);
  const sensor_msgs::PointCloud2 cloud = handBeforeWall();
  bool answered = false;
  for (int attempt = 0; attempt < 20 && !answered; ++attempt)
  {
    const ros::Time stamp = ros::Time::now();
    skel_pub.publish(skeletonsMessage(0, stamp, { person() }));
    cloud_pub.publish(withHeader(cloud, 0, stamp));
    answered = waitFor([&] { return !hands.empty() && !clouds.empty(); }, 2.0);
  }
  ASSERT_TRUE(answered) << "no frame was answered";
  ASSERT_EQ(1u, hands.front().hands.size());
  const std::string state = hands.front().hands.front().state;
  if (expect == "hand")
  {
    EXPECT_EQ(36u, clouds.front().width * clouds.front().height);
    EXPECT_EQ("", state);
  }
  else
  {
    EXPECT_GT(clouds.front().width * clouds.front().height, 36u);
    EXPECT_TRUE(state == tavrel_kinect::kOpenHandState || state == tavrel_kinect::kClosedHandState) << state;
  }
}

}  // namespace

int main(int argc, char** argv)
{
  return runTestNode(argc, argv, "test_hand_rules_node");
}

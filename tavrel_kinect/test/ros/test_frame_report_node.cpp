// The detector's frame reports over a real master, from the node and from
// the nodelet: on the private topic "frame_report", one for each frame it
// answers, with the headers of the pair it took, the rules it runs with and
// the hand records it published on "hands".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <body_msgs/Hands.h>
#include <body_msgs/Skeletons.h>
#include <ros/ros.h>
#include <sensor_msgs/PointCloud2.h>
#include <tavrel_kinect_msgs/FrameReport.h>

#include "ros_support.h"

namespace
{

using namespace tavrel_kinect::test;
using tavrel_kinect_msgs::FrameReport;

const char* const kReportTopic = "/hand_detector/frame_report";

/** Both hands tracked, each on a patch of points. */
body_msgs::Skeleton person()
{
  body_msgs::Skeleton s;
  setJoint(s.left_hand, -0.3, 0.0, 1.5);
  setJoint(s.left_elbow, -0.3, 0.3, 1.6);
  setJoint(s.right_hand, 0.3, 0.0, 1.5);
  setJoint(s.right_elbow, 0.3, 0.3, 1.6);
  return s;
}

sensor_msgs::PointCloud2 handsCloud()
{
  std::vector<pcl::PointXYZ> points = grid(11, 11, 0.01f, Eigen::Vector3f(-0.3f, 0.0f, 1.5f));
  const std::vector<pcl::PointXYZ> right = grid(15, 5, 0.01f, Eigen::Vector3f(0.3f, 0.0f, 1.5f));
  points.insert(points.end(), right.begin(), right.end());
  return makeCloud(points);
}

class FrameReports : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ros::NodeHandle("~").param("touch_rules", touch_rules_, std::string("joints"));
    reports_sub_ = nh_.subscribe<FrameReport>(kReportTopic, 50,
                                              [this](const tavrel_kinect_msgs::FrameReportConstPtr& m) {
                                                reports_.push_back(*m);
                                              });
    hands_sub_ = nh_.subscribe<body_msgs::Hands>("/hands", 20,
                                                 [this](const body_msgs::HandsConstPtr& m) { hands_.push_back(*m); });
    skel_pub_ = nh_.advertise<body_msgs::Skeletons>("/skeletons", 5);
    cloud_pub_ = nh_.advertise<sensor_msgs::PointCloud2>("/camera/rgb/points", 5);
    ASSERT_TRUE(waitFor(
        [this] {
          return reports_sub_.getNumPublishers() == 1 && hands_sub_.getNumPublishers() == 1 &&
                 skel_pub_.getNumSubscribers() == 1 && cloud_pub_.getNumSubscribers() == 1;
        },
        30.0))
        << "the detector did not come up";
    sendUnpairableFirstMessages(skel_pub_, cloud_pub_);
  }

  const FrameReport* reportOf(const ros::Time& stamp) const
  {
    for (const FrameReport& r : reports_)
      if (r.cloud_header.stamp == stamp)
        return &r;
    return nullptr;
  }
  const body_msgs::Hands* handsOf(const ros::Time& stamp) const
  {
    for (const body_msgs::Hands& h : hands_)
      if (!h.hands.empty() && h.hands.front().stamp == stamp)
        return &h;
    return nullptr;
  }

  ros::NodeHandle nh_;
  std::string touch_rules_;
  ros::Subscriber reports_sub_, hands_sub_;
  ros::Publisher skel_pub_, cloud_pub_;
  std::vector<FrameReport> reports_;
  std::vector<body_msgs::Hands> hands_;
};

TEST_F(FrameReports, EachAnsweredFrameIsReportedWithItsPairAndHands)
{
  // The publisher counts this subscriber once the connection is made on its
  // side too: until then a frame goes unreported. So frames are sent until
  // one is, then three more, each of which must be.
  const sensor_msgs::PointCloud2 cloud = handsCloud();
  std::vector<ros::Time> answered;
  for (int attempt = 0; attempt < 40 && answered.size() < 4; ++attempt)
  {
    const ros::Time stamp = ros::Time::now();
    body_msgs::Skeletons skeletons = skeletonsMessage(0, stamp, { person() });
    skeletons.header.frame_id = kCameraFrame;
    skel_pub_.publish(skeletons);
    cloud_pub_.publish(withHeader(cloud, 0, stamp));
    const bool reported = waitFor([&] { return reportOf(stamp) && handsOf(stamp); }, answered.empty() ? 1.0 : 5.0);
    if (!answered.empty())
      ASSERT_TRUE(reported) << "an answered frame after the first went unreported";
    if (reported)
      answered.push_back(stamp);
  }
  ASSERT_EQ(4u, answered.size());
  for (const ros::Time& stamp : answered)
  {
    const FrameReport& r = *reportOf(stamp);
    EXPECT_EQ(stamp, r.skeletons_header.stamp);
    EXPECT_EQ(kCameraFrame, r.cloud_header.frame_id);
    EXPECT_EQ(kCameraFrame, r.skeletons_header.frame_id);
    EXPECT_NE(0u, r.cloud_header.seq) << "as the detector received it, numbered by the middleware";
    EXPECT_TRUE(r.person);
    EXPECT_EQ("", r.refusal);
    EXPECT_EQ(FrameReport::RECOGNITION, r.mode_before);
    EXPECT_EQ(FrameReport::RECOGNITION, r.mode_after);
    EXPECT_EQ(handsOf(stamp)->hands, r.hands);
    ASSERT_EQ(2u, r.hands.size());
    EXPECT_TRUE(r.hands[0].left);
    EXPECT_FALSE(r.hands[1].left);
    ASSERT_EQ(4u, r.rules.size());
    EXPECT_EQ("pairing", r.rules[0].rule);
    EXPECT_EQ("newest", r.rules[0].choice);
    EXPECT_EQ("touch_rules", r.rules[1].rule);
    EXPECT_EQ(touch_rules_, r.rules[1].choice);
  }
}

}  // namespace

int main(int argc, char** argv)
{
  return tavrel_kinect::test::runTestNode(argc, argv, "test_frame_report");
}

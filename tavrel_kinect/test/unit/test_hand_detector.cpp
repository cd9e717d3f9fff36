// The frame cycle through HandDetector: which hand clouds and Hands messages
// go out for a paired skeleton and cloud, and in which order.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tavrel_kinect/hand_detector.h"
#include "tavrel_kinect/hand_extraction.h"
#include "test_support.h"

namespace tavrel_kinect
{
namespace
{

using test::kNaN;

const ros::Time kT0(200, 123456789);

/**
 * The left hand in a compact patch, the right hand at the end of a long
 * line of points along y (each re-centring moves its palm 2 cm further). With
 * @p lostLeft the left hand is instead at a lone point with a far elbow: its
 * second search finds nothing and the third starts again from the origin.
 */
body_msgs::Skeleton person(float left, float right, bool lostLeft = false)
{
  body_msgs::Skeleton s;
  if (lostLeft)
  {
    test::setJoint(s.left_hand, 0.5, 0.0, 1.0, left);
    test::setJoint(s.left_elbow, 0.5, -4.0, 1.0);
  }
  else
  {
    test::setJoint(s.left_hand, -0.3, 0.1, 1.5, left);
    test::setJoint(s.left_elbow, -0.35, -0.3, 1.5);
  }
  test::setJoint(s.right_hand, 0.3, 0.1, 1.5, right);
  test::setJoint(s.right_elbow, 0.3, -0.3, 1.5);
  test::setJoint(s.left_shoulder, -0.2, 0.4, 1.6);
  test::setJoint(s.right_shoulder, 0.2, 0.4, 1.6);
  return s;
}

/** An organised camera-like cloud of the scenes of person(): NaN where depth is missing, colour at 16. */
sensor_msgs::PointCloud2 cameraCloud()
{
  std::vector<pcl::PointXYZ> points;
  for (int i = -2; i <= 2; ++i)
    for (int j = -2; j <= 2; ++j)
    {
      points.push_back(pcl::PointXYZ(-0.3f + 0.01f * i, 0.1f + 0.005f * j, 1.5f + 0.01f * j));
      points.push_back(pcl::PointXYZ(kNaN, kNaN, kNaN));
      points.push_back(pcl::PointXYZ(0.0f, -0.5f + 0.01f * i, 2.5f));
    }
  for (int k = -30; k < 50; ++k)
    points.push_back(pcl::PointXYZ(0.3f, float(0.1 + 0.005 + 0.01 * k), 1.5f));
  points.push_back(pcl::PointXYZ(0.5f, 0.0f, 1.0f));
  points.push_back(pcl::PointXYZ(0.0f, 0.2f, 0.0f));
  points.push_back(pcl::PointXYZ(0.0f, 0.41f, 0.0f));
  while (points.size() % 10 != 0)
    points.push_back(pcl::PointXYZ(kNaN, kNaN, kNaN));
  test::CloudLayout layout = test::xyzrgbLayout(10);
  layout.is_dense = false;
  return test::makeCloud(points, layout);
}

class FrameCycle : public test::ConsoleFileTest
{
protected:
  std::string console() const
  {
    std::fflush(console_);
    std::rewind(console_);
    std::string text;
    int ch;
    while ((ch = std::fgetc(console_)) != EOF)
      text += char(ch);
    return text;
  }

  /** Pairs skeleton message @p seq with a cloud of the same seq and stamp. */
  void frame(HandDetector& detector, uint32_t seq, const std::vector<body_msgs::Skeleton>& skeletons,
             ros::Time stamp = kT0)
  {
    detector.skelcb(test::makeSkeletons(seq, stamp, skeletons));
    detector.cloudcb(test::withHeader(cameraCloud(), seq, stamp));
  }

  /** What getHands makes of @p skel and the frame's cloud. */
  static body_msgs::Hands expectedHands(const body_msgs::Skeleton& skel, ros::Time stamp = kT0)
  {
    body_msgs::Hands hands;
    getHands(skel, *test::withHeader(cameraCloud(), 0, stamp), hands);
    for (body_msgs::Hand& h : hands.hands)
      h.handcloud.header.seq = 0;
    return hands;
  }
};

struct TrackingCase
{
  const char* name;
  float left, right;
  bool lostLeft;
  const char* published;
};

TEST_F(FrameCycle, PublishesCloudsThenHands)
{
  const TrackingCase cases[] = {
    { "both hands", 1.0f, 0.9f, false, "hand0 hand1 hands(2)" },
    { "only the right hand", 0.2f, 0.9f, false, "hand1 hands(1)" },
    { "only the left hand", 0.5f, 0.49f, false, "hand0 hands(1)" },
    { "no hand", 0.0f, 0.1f, false, "" },
    { "left hand lost after its first search", 1.0f, 1.0f, true, "hand0 hand1 hands(2)" },
  };
  for (const TrackingCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    resetProcessState();
    test::RecordingOutputs out;
    HandDetector detector(out);
    const body_msgs::Skeleton skel = person(c.left, c.right, c.lostLeft);
    frame(detector, 1, { skel });
    ASSERT_EQ(c.published, out.sequence());
    if (out.log.empty())
      continue;

    body_msgs::Hands want = expectedHands(skel);
    const body_msgs::Hands& got = out.log.back().hands;
    EXPECT_EQ(0u, got.header.seq);
    EXPECT_EQ(ros::Time(), got.header.stamp);
    EXPECT_EQ("", got.header.frame_id);
    ASSERT_EQ(want.hands.size(), got.hands.size());
    for (size_t i = 0; i < got.hands.size(); ++i)
    {
      // Cloud i is record i's own cloud, on the topic of its side.
      EXPECT_EQ(got.hands[i].left ? 0 : 1, out.log[i].index);
      EXPECT_EQ(got.hands[i].handcloud, out.log[i].cloud);
      EXPECT_EQ(1u, got.hands[i].handcloud.header.seq);
      want.hands[i].handcloud.header.seq = 1;
      EXPECT_EQ(want.hands[i], got.hands[i]) << "record " << i;
      EXPECT_GT(got.hands[i].handcloud.width, 0u);
    }
    // Where the palms end shows the searches ran as they should.
    for (const body_msgs::Hand& h : got.hands)
    {
      const geometry_msgs::Vector3& palm = h.palm.translation;
      if (!h.left)
        EXPECT_NEAR(0.1 + 0.06, palm.y, 1e-5) << "three re-centrings of 2 cm along the line";
      else if (c.lostLeft)
        EXPECT_NEAR(0.4, palm.y, 1e-5) << "restarted from the origin";
      else
        EXPECT_NEAR(0.1 + 0.02, palm.y, 1e-5);
    }
  }
}

TEST_F(FrameCycle, EmptySkeletonListPublishesNothing)
{
  test::RecordingOutputs out;
  HandDetector detector(out);
  frame(detector, 1, {});
  EXPECT_EQ("", out.sequence());
  EXPECT_EQ("", console());
  EXPECT_EQ(1, RECOG_FLAG);
  EXPECT_EQ(0, CALIB_FLAG);
  EXPECT_EQ(0, DIST_FLAG);
  EXPECT_EQ(0, tRecogCounter);
  EXPECT_EQ(0, detector.calibNum);
  EXPECT_EQ(1, detector.lastskelseq) << "the pair is still used up";

  // The next pair goes through as usual.
  frame(detector, 2, { person(1, 1) });
  EXPECT_EQ("hand0 hand1 hands(2)", out.sequence());
}

TEST_F(FrameCycle, OnlyTheFirstSkeletonCounts)
{
  test::RecordingOutputs out;
  HandDetector detector(out);
  frame(detector, 1, { person(0, 1), person(1, 1) });
  EXPECT_EQ("hand1 hands(1)", out.sequence());
}

TEST_F(FrameCycle, EachFrameStampsItsOwnRecords)
{
  test::RecordingOutputs out;
  HandDetector detector(out);
  const ros::Time t1(300, 5), t2(300, 40000007);
  frame(detector, 1, { person(1, 1) }, t1);
  frame(detector, 2, { person(1, 0) }, t2);
  ASSERT_EQ("hand0 hand1 hands(2) hand0 hands(1)", out.sequence());
  for (const body_msgs::Hand& h : out.log[2].hands.hands)
  {
    EXPECT_EQ(t1, h.stamp);
    EXPECT_EQ(t1, h.handcloud.header.stamp);
  }
  EXPECT_EQ(t2, out.log[4].hands.hands[0].stamp);
  EXPECT_EQ(t2, out.log[3].cloud.header.stamp);
  EXPECT_EQ(2u, out.log[3].cloud.header.seq);
  EXPECT_EQ("camera_rgb_optical_frame", out.log[3].cloud.header.frame_id);
}

TEST_F(FrameCycle, CalibrationFrameRepeatsTheHands)
{
  RECOG_FLAG = 0;
  CALIB_FLAG = 1;
  test::RecordingOutputs out;
  HandDetector detector(out);
  const body_msgs::Skeleton skel = person(1, 1);
  frame(detector, 1, { skel });
  ASSERT_EQ("hand0 hand1 hand0 hand1 hands(4)", out.sequence());
  const body_msgs::Hands& got = out.log[4].hands;
  EXPECT_EQ(got.hands[0], got.hands[2]);
  EXPECT_EQ(got.hands[1], got.hands[3]);
  EXPECT_EQ(1, detector.calibNum);
  pcl::PointXYZ left;
  getHandPos(got.hands[0], left);
  EXPECT_EQ(left.x, detector.ruke.first.x);
  EXPECT_EQ(left.y, detector.ruke.first.y);
  EXPECT_EQ(left.z, detector.ruke.first.z);
}

}  // namespace
}  // namespace tavrel_kinect

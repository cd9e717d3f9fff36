// The depth touch rules on frames of real people. Each case names a
// recording and a few frames; the test cuts its fixture from them when it
// runs: the hand records the detector's extractor makes of the frame, the
// joint table of its skeleton and, as the cloud, only the points within
// 0.4 m of a hand's palm (what the rules can look at). The recordings are
// read from ../shared/recordings beside the repository (or
// $TAVREL_RECORDINGS); without them every test here is skipped.
//
//   a clap (a4_s1_t1, frames 29-31): the palms within 0.08 m three updates
//     running, so the hands are together at the third;
//   a phantom elbow touch (a13_s1_t1, frames 9-10, front boxing): the
//     tracker's right hand within 0.06 m of its right elbow in the image,
//     a quarter of a metre in front of it in depth; no touch;
//   a real touch at the hip (a25_s7_t2, frames 25-27, stand to sit): the
//     right hand on the right hip as the person sits down; a touch from the
//     second update on;
//   crossed arms (a6_s1_t2, frames 19-20): the right hand lies on the left
//     upper arm, 0.10 to 0.12 m from the left shoulder in the image, beyond
//     the joint test, with more than 30 contact points near the shoulder; a
//     touch at the second update;
//   a weak contact at the other arm's elbow (a14_s1_t2, frames 35-36,
//     baseball swing): the right hand 0.08 to 0.12 m from the left elbow in
//     the image with a handful of contact points near it; no touch.
#include <gtest/gtest.h>

#include "recordings_test.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tavrel_kinect/depth_touch.h"
#include "tavrel_kinect/gestures.h"
#include "tavrel_kinect/hand_extractor.h"
#include "tavrel_kinect/joint_table.h"
#include "tavrel_kinect_demo/recording.h"

namespace
{

using namespace tavrel_kinect_demo;
namespace tk = tavrel_kinect;

/** The folder of the recording @p name under the root, "" when there is none. */
std::string findRecording(const std::string& name)
{
  for (const std::string& dir : findRecordings(recordingsRoot()))
    if (dir.size() > name.size() && dir.compare(dir.size() - name.size() - 1, std::string::npos, "/" + name) == 0)
      return dir;
  return std::string();
}

/** One frame's fixture: its hand records, joint table and the cloud near the hands. */
struct Fixture
{
  std::vector<body_msgs::Hand> hands;
  tk::JointTable joints;
  sensor_msgs::PointCloud2 cloud;
};

/** The points of @p cloud (x, y, z at 0, 4, 8) within @p radius of a palm, as an unorganised cloud. */
sensor_msgs::PointCloud2 nearHands(const sensor_msgs::PointCloud2& cloud, const std::vector<body_msgs::Hand>& hands,
                                   double radius)
{
  sensor_msgs::PointCloud2 out = cloud;
  out.data.clear();
  out.height = 1;
  out.width = 0;
  for (uint32_t row = 0; row < cloud.height; ++row)
    for (uint32_t col = 0; col < cloud.width; ++col)
    {
      const uint8_t* p = &cloud.data[size_t(row) * cloud.row_step + size_t(col) * cloud.point_step];
      float xyz[3];
      std::memcpy(xyz, p, sizeof xyz);
      bool keep = false;
      for (const body_msgs::Hand& h : hands)
      {
        const geometry_msgs::Vector3& c = h.palm.translation;
        keep = keep || std::hypot(xyz[0] - c.x, xyz[1] - c.y, xyz[2] - c.z) < radius;
      }
      if (!keep)
        continue;
      out.data.insert(out.data.end(), p, p + cloud.point_step);
      ++out.width;
    }
  out.row_step = out.width * out.point_step;
  return out;
}

class RealTouches : public RecordingsTest
{
protected:

  /** The fixtures of frames @p first to @p last of the recording @p name. */
  std::vector<Fixture> cut(const std::string& name, int first, int last)
  {
    std::vector<Fixture> out;
    const std::string dir = findRecording(name);
    Recording r;
    std::string error;
    if (dir.empty() || !r.open(dir, error))
    {
      ADD_FAILURE() << "recording " << name << " not found or not readable under " << recordingsRoot() << ": "
                    << error;
      return out;
    }
    tk::HandExtractor extractor;
    for (int k = first; k <= last; ++k)
    {
      const ros::Time stamp(1.0 + k / 30.0);
      const sensor_msgs::PointCloud2 cloud = depthCloud(r.camera(), r.depth(k), CloudLayout::kXyz, stamp, k + 1);
      const body_msgs::Skeleton person = trackerSkeletons(r.camera(), r.joints(k), stamp, k + 1).skeletons.at(0);
      Fixture f;
      extractor.extract(person, cloud, f.hands);
      f.joints.update(person);
      f.cloud = nearHands(cloud, f.hands, 0.4);
      out.push_back(f);
    }
    return out;
  }

  static void update(tk::DepthTouch& d, const Fixture& f)
  {
    d.update(f.joints, f.hands.data(), f.hands.size(), f.cloud);
  }
};

TEST_F(RealTouches, AClapBringsThePalmsTogether)
{
  const std::vector<Fixture> frames = cut("a4_s1_t1", 29, 31);
  ASSERT_EQ(frames.size(), 3u);
  tk::DepthTouch d;
  for (size_t i = 0; i < frames.size(); ++i)
  {
    ASSERT_EQ(frames[i].hands.size(), 2u) << "frame " << 29 + i;
    update(d, frames[i]);
    EXPECT_GE(d.palmDistance(), 0.0) << "frame " << 29 + i;
    EXPECT_LT(d.palmDistance(), d.settings().handsApart) << "frame " << 29 + i;
    EXPECT_EQ(d.handsTogether(), i == 2) << "frame " << 29 + i;
  }
}

TEST_F(RealTouches, APhantomElbowTouchWhileBoxingIsNoTouch)
{
  const std::vector<Fixture> frames = cut("a13_s1_t1", 9, 10);
  ASSERT_EQ(frames.size(), 2u);
  tk::DepthTouch d;
  for (size_t i = 0; i < frames.size(); ++i)
  {
    const tk::JointTable& j = frames[i].joints;
    // The joint rule calls it a touch: the hand over the elbow in the image.
    ASSERT_TRUE(tk::touchesJoint(j.position(tk::Joint::kRightHand), j.position(tk::Joint::kRightElbow)))
        << "frame " << 9 + i;
    EXPECT_GT(j.position(tk::Joint::kRightElbow).z - j.position(tk::Joint::kRightHand).z, 0.2) << "frame " << 9 + i;
    update(d, frames[i]);
    EXPECT_FALSE(d.touches(true, tk::Joint::kRightElbow)) << "frame " << 9 + i;
    const double reach = d.reach(true, tk::Joint::kRightElbow);
    EXPECT_TRUE(reach < 0.0 || reach >= d.settings().jointReach) << "frame " << 9 + i << ": reach " << reach;
  }
}

TEST_F(RealTouches, ARealTouchAtTheHip)
{
  const std::vector<Fixture> frames = cut("a25_s7_t2", 25, 27);
  ASSERT_EQ(frames.size(), 3u);
  tk::DepthTouch d;
  for (size_t i = 0; i < frames.size(); ++i)
  {
    update(d, frames[i]);
    const double reach = d.reach(true, tk::Joint::kRightHip);
    EXPECT_GE(reach, 0.0) << "frame " << 25 + i;
    EXPECT_LT(reach, d.settings().jointReach) << "frame " << 25 + i;
    EXPECT_EQ(d.touches(true, tk::Joint::kRightHip), i >= 1) << "frame " << 25 + i;
  }
  // Without the hand's own points the same frames touch nothing.
  tk::DepthTouch blind;
  for (Fixture f : frames)
  {
    for (body_msgs::Hand& h : f.hands)
      h.handcloud.width = 0;
    update(blind, f);
  }
  EXPECT_FALSE(blind.touches(true, tk::Joint::kRightHip));
}

TEST_F(RealTouches, CrossedArmsTouchTheOtherShoulder)
{
  const std::vector<Fixture> frames = cut("a6_s1_t2", 19, 20);
  ASSERT_EQ(frames.size(), 2u);
  tk::DepthTouchSettings jointGateOnly;
  jointGateOnly.armGate = 0.0;
  tk::DepthTouch d, narrow(jointGateOnly);
  for (size_t i = 0; i < frames.size(); ++i)
  {
    const tk::JointTable& j = frames[i].joints;
    // The joint test alone finds nothing: the hand lies along the arm, not over the joint.
    ASSERT_FALSE(tk::touchesJoint(j.position(tk::Joint::kRightHand), j.position(tk::Joint::kLeftShoulder)))
        << "frame " << 19 + i;
    update(d, frames[i]);
    update(narrow, frames[i]);
    const double reach = d.reach(true, tk::Joint::kLeftShoulder);
    EXPECT_GE(reach, 0.0) << "frame " << 19 + i;
    EXPECT_LT(reach, d.settings().jointReach) << "frame " << 19 + i;
    EXPECT_EQ(d.touches(true, tk::Joint::kLeftShoulder), i == 1) << "frame " << 19 + i;
    EXPECT_FALSE(narrow.touches(true, tk::Joint::kLeftShoulder)) << "frame " << 19 + i;
  }
}

TEST_F(RealTouches, AWeakContactAtTheOtherElbowIsNoTouch)
{
  const std::vector<Fixture> frames = cut("a14_s1_t2", 35, 36);
  ASSERT_EQ(frames.size(), 2u);
  tk::DepthTouch d;
  for (size_t i = 0; i < frames.size(); ++i)
  {
    const tk::JointTable& j = frames[i].joints;
    ASSERT_FALSE(tk::touchesJoint(j.position(tk::Joint::kRightHand), j.position(tk::Joint::kLeftElbow)))
        << "frame " << 35 + i;
    update(d, frames[i]);
    // The cloud shows contact within reach of the elbow, but too little of it.
    const double reach = d.reach(true, tk::Joint::kLeftElbow);
    EXPECT_GE(reach, 0.0) << "frame " << 35 + i;
    EXPECT_LT(reach, d.settings().jointReach) << "frame " << 35 + i;
    EXPECT_FALSE(d.touches(true, tk::Joint::kLeftElbow)) << "frame " << 35 + i;
  }
  // Counted as strong, the same contact would be a touch.
  tk::DepthTouchSettings anyContact;
  anyContact.armContacts = 1;
  tk::DepthTouch loose(anyContact);
  for (const Fixture& f : frames)
    update(loose, f);
  EXPECT_TRUE(loose.touches(true, tk::Joint::kLeftElbow));
}

TEST_F(RealTouches, TheExtractorsPointsDecideAsTheWholeCloudDoes)
{
  // The points the extractor kept near each hand stand in for the cloud:
  // every distance the rules decide on comes out the same, frame by frame.
  for (const char* name : { "a25_s7_t2", "a6_s1_t1", "a22_s3_t1" })
  {
    const std::string dir = findRecording(name);
    Recording r;
    std::string error;
    ASSERT_TRUE(!dir.empty() && r.open(dir, error)) << name << ": " << error;
    tk::HandExtractor extractor;
    tk::DepthTouch byLists, byCloud;
    int compared = 0;
    for (int k = 0; k < r.frames(); ++k)
    {
      const ros::Time stamp(1.0 + k / 30.0);
      const sensor_msgs::PointCloud2 cloud = depthCloud(r.camera(), r.depth(k), CloudLayout::kXyz, stamp, k + 1);
      const body_msgs::Skeleton person = trackerSkeletons(r.camera(), r.joints(k), stamp, k + 1).skeletons.at(0);
      std::vector<body_msgs::Hand> hands;
      extractor.extract(person, cloud, hands);
      tk::JointTable joints;
      joints.update(person);
      byLists.update(joints, hands.data(), hands.size(), cloud, &extractor);
      byCloud.update(joints, hands.data(), hands.size(), cloud);
      for (bool right : { false, true })
        for (int code = 0; code < tk::kJointCount; ++code)
        {
          const tk::Joint j = static_cast<tk::Joint>(code);
          ASSERT_EQ(byLists.reach(right, j), byCloud.reach(right, j)) << name << " frame " << k << " joint " << code;
          ASSERT_EQ(byLists.touches(right, j), byCloud.touches(right, j)) << name << " frame " << k;
          compared += byCloud.reach(right, j) >= 0.0;
        }
    }
    EXPECT_GT(compared, 0) << name << ": no contact to compare";
    EXPECT_LT(byLists.cloudPasses(), byCloud.cloudPasses()) << name;
  }
}

}  // namespace

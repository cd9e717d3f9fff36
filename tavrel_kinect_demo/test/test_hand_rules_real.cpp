// The hand rules on frames of real hands and people, cut from the shared
// data when the test runs (skipped with a message where it is absent):
//
//   fists and a flat palm (../shared/hands, every 25th frame of each
//     letter): the shape call names the fists closed and the palm open and
//     calls nearly all of them, where the default ratio names every one of
//     them closed;
//   a hand whose elbow is untracked (a fist of letter a, as no tracker ran):
//     its own points are the whole surface joined to it in the search; with
//     an elbow below it the cut at the wrist takes away the forearm;
//   a hand before the chest (a18_s3_t2, frame 9, two hand push, the right
//     hand 0.2 m before the torso joint): the search takes in the chest
//     behind the hand, the hand's own points hold none of it.
#include <gtest/gtest.h>

#include "hands_test.h"
#include "recordings_test.h"

#include <cmath>
#include <string>
#include <vector>

#include <pcl_conversions/pcl_conversions.h>

#include "tavrel_kinect/cloud_layout.h"
#include "tavrel_kinect/hand_classifier.h"
#include "tavrel_kinect/hand_extractor.h"
#include "tavrel_kinect_demo/hand_crops.h"
#include "tavrel_kinect_demo/recording.h"

namespace
{

using namespace tavrel_kinect_demo;
namespace tk = tavrel_kinect;

tk::HandRules handRules(tk::HandStateRule state = tk::HandStateRule::kShape)
{
  tk::HandRules rules;
  rules.points = tk::HandPointsRule::kHand;
  rules.state = state;
  return rules;
}

/** The right hand's record of crop frame @p k with @p extractor; its points into @p points. */
body_msgs::Hand cropRecord(const HandCrops& crops, int k, tk::HandExtractor& extractor,
                           pcl::PointCloud<pcl::PointXYZ>& points, const body_msgs::Skeletons* skeletons = nullptr)
{
  const sensor_msgs::PointCloud2 cloud = crops.cloud(k, ros::Time(10.0), 1);
  const body_msgs::Skeletons own = crops.skeleton(k, ros::Time(10.0), 1);
  EXPECT_EQ("", tk::checkCloudLayout(cloud));
  std::vector<body_msgs::Hand> hands;
  extractor.extract((skeletons ? *skeletons : own).skeletons.front(), cloud, hands);
  EXPECT_EQ(1u, hands.size());
  if (hands.empty())
    return body_msgs::Hand();
  pcl::fromROSMsg(hands.front().handcloud, points);
  return hands.front();
}

class HandRulesOnRealHands : public HandsTest
{
};

TEST_F(HandRulesOnRealHands, FistsAreClosedAndThePalmIsOpen)
{
  const std::vector<std::string> dirs = findHandCrops(handsRoot());
  ASSERT_FALSE(dirs.empty()) << "no crop folders under " << handsRoot();
  tk::HandExtractor shape(tk::ScanVariant::kAuto, handRules()), ratio;
  struct Counts
  {
    int frames = 0, called = 0, right = 0, ratio_closed = 0;
  } label[2];  // [0] open, [1] closed
  for (const std::string& dir : dirs)
  {
    HandCrops crops;
    std::string error;
    ASSERT_TRUE(crops.open(dir, error)) << error;
    Counts& c = label[crops.closed() ? 1 : 0];
    for (int k = 0; k < crops.frames(); k += 25)
    {
      pcl::PointCloud<pcl::PointXYZ> points;
      const std::string state = cropRecord(crops, k, shape, points).state;
      ++c.frames;
      c.called += state == tk::kOpenHandState || state == tk::kClosedHandState;
      c.right += state == (crops.closed() ? tk::kClosedHandState : tk::kOpenHandState);
      c.ratio_closed += cropRecord(crops, k, ratio, points).state == tk::kClosedHandState;
    }
  }
  for (int closed = 0; closed < 2; ++closed)
  {
    SCOPED_TRACE(closed ? "fists" : "palm");
    const Counts& c = label[closed];
    ASSERT_GT(c.frames, 5);
    EXPECT_GE(c.called, 0.9 * c.frames);
    EXPECT_GE(c.right, 0.9 * c.called);
    EXPECT_EQ(c.frames, c.ratio_closed) << "the ratio names every real hand closed";
  }
}

TEST_F(HandRulesOnRealHands, AHandWhoseElbowIsUntrackedKeepsItsWholeSurface)
{
  std::string dir;
  for (const std::string& d : findHandCrops(handsRoot()))
    if (d.size() >= 2 && d.compare(d.size() - 2, 2, "/a") == 0)
      dir = d;
  if (dir.empty())
    GTEST_SKIP() << "no crops of letter a under " << handsRoot();
  HandCrops crops;
  std::string error;
  ASSERT_TRUE(crops.open(dir, error)) << error;
  tk::HandExtractor sphere, hand(tk::ScanVariant::kAuto, handRules());
  pcl::PointCloud<pcl::PointXYZ> all, untracked, below;
  cropRecord(crops, 0, sphere, all);
  cropRecord(crops, 0, hand, untracked);
  EXPECT_FALSE(hand.find(0).has_forearm);
  ASSERT_GT(all.size(), 1000u);
  EXPECT_GE(untracked.size(), size_t(0.95 * all.size())) << "the fist and its wrist are one surface";

  // The same frame with an elbow 0.3 m below the seed: the forearm goes.
  body_msgs::Skeletons with_elbow = crops.skeleton(0, ros::Time(10.0), 1);
  body_msgs::Skeleton& s = with_elbow.skeletons.front();
  s.right_elbow.position = s.right_hand.position;
  s.right_elbow.position.y += 0.3;
  s.right_elbow.confidence = 1.0f;
  cropRecord(crops, 0, hand, below, &with_elbow);
  ASSERT_TRUE(hand.find(0).has_forearm);
  EXPECT_LT(below.size(), untracked.size());
  EXPECT_GT(below.size(), all.size() / 4);
  for (const pcl::PointXYZ& p : below)
    EXPECT_LE(p.y, s.right_hand.position.y + 0.0701);
}

class HandRulesOnRealPeople : public RecordingsTest
{
};

TEST_F(HandRulesOnRealPeople, AHandBeforeTheChestKeepsNoneOfTheChest)
{
  std::string dir;
  for (const std::string& d : findRecordings(recordingsRoot()))
    if (d.size() > 10 && d.compare(d.size() - 10, 10, "/a18_s3_t2") == 0)
      dir = d;
  if (dir.empty())
    GTEST_SKIP() << "no recording a18_s3_t2 under " << recordingsRoot();
  Recording recording;
  std::string error;
  ASSERT_TRUE(recording.open(dir, error)) << error;
  const int k = 9;
  const sensor_msgs::PointCloud2 cloud =
      depthCloud(recording.camera(), recording.depth(k), CloudLayout::kXyz, ros::Time(10.0), 1);
  const body_msgs::Skeletons skeletons = trackerSkeletons(recording.camera(), recording.joints(k), ros::Time(10.0), 1);
  const double torso_z = skeletons.skeletons.front().torso.position.z;
  const double hand_z = skeletons.skeletons.front().right_hand.position.z;
  ASSERT_LT(hand_z, torso_z - 0.15) << "the right hand before the body";

  tk::HandExtractor sphere, hand(tk::ScanVariant::kAuto, handRules());
  std::vector<body_msgs::Hand> whole, own;
  sphere.extract(skeletons.skeletons.front(), cloud, whole);
  hand.extract(skeletons.skeletons.front(), cloud, own);
  ASSERT_EQ(2u, own.size());
  pcl::PointCloud<pcl::PointXYZ> all, kept;
  pcl::fromROSMsg(whole[1].handcloud, all);
  pcl::fromROSMsg(own[1].handcloud, kept);
  // The chest's surface lies some 0.1 m before the torso joint, inside the body.
  auto onChest = [torso_z](const pcl::PointXYZ& p) { return p.z > torso_z - 0.12; };
  EXPECT_GE(std::count_if(all.begin(), all.end(), onChest), 15) << "the search takes in the chest";
  EXPECT_EQ(0, std::count_if(kept.begin(), kept.end(), onChest));
  EXPECT_GE(kept.size(), 40u);
  EXPECT_EQ(whole[1].palm.translation.z, own[1].palm.translation.z);
}

}  // namespace

// Intake and pairing of skeleton and cloud messages: which stored pairs reach
// the frame cycle, and when the calibration maxima are aggregated.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include <boost/make_shared.hpp>

#include "tavrel_kinect/hand_detector.h"
#include "test_support.h"

namespace tavrel_kinect
{
namespace
{

using test::NullOutputs;

ros::Time stamp(double seconds)
{
  return ros::Time(seconds);
}

body_msgs::SkeletonsConstPtr skeletons(uint32_t seq, ros::Time t, size_t count = 1)
{
  auto msg = boost::make_shared<body_msgs::Skeletons>();
  msg->header.seq = seq;
  msg->header.stamp = t;
  msg->skeletons.resize(count);
  return msg;
}

/** A cloud without points, with no frame id. */
sensor_msgs::PointCloud2ConstPtr cloud(uint32_t seq, ros::Time t)
{
  return test::withHeader(test::emptyCloud(), seq, t, "");
}

class PairingTest : public test::ConsoleFileTest
{
protected:
  /** True when the last callback handed a pair to the frame cycle. */
  bool accepted(int skelseq, int cloudseq) const
  {
    return detector_.lastskelseq == skelseq && detector_.lastcloudseq == cloudseq;
  }

  NullOutputs outputs_;
  HandDetector detector_{ outputs_ };
};

TEST_F(PairingTest, StampWindowIsStrictAndSignless)
{
  const struct
  {
    double skeleton;
    double cloud;
    bool pairs;
  } cases[] = {
    { 100.0, 100.0, true },    // equal stamps
    { 100.149, 100.0, true },  // just inside the window
    { 100.15, 100.0, false },  // exactly the window: not strictly less
    { 100.0, 100.1, true },    // cloud after the skeleton
    { 100.0, 100.149, true },
    { 100.0, 100.151, false },
    // A negative difference is normalised to whole seconds plus a positive
    // nanosecond part (-1 s + 0.85 s), which rounds to just under 0.15.
    { 100.0, 100.15, true },
    { 0.0, 0.0, true },        // two zero stamps pair like any equal stamps
    { 5.0, 100.0, false },     // far apart
  };
  uint32_t seq = 1;
  for (const auto& c : cases)
  {
    HandDetector detector(outputs_);
    detector.skelcb(skeletons(seq, stamp(c.skeleton)));
    detector.cloudcb(cloud(seq + 1, stamp(c.cloud)));
    EXPECT_EQ(c.pairs, detector.lastskelseq == int(seq) && detector.lastcloudseq == int(seq + 1))
        << "skeleton at " << c.skeleton << " s, cloud at " << c.cloud << " s";
    seq += 2;
  }
}

TEST_F(PairingTest, MessagesWithSequenceZeroNeverPairBeforeTheFirstPair)
{
  detector_.skelcb(skeletons(0, stamp(10.0)));
  detector_.cloudcb(cloud(0, stamp(10.0)));
  EXPECT_TRUE(accepted(0, 0));  // unchanged start values
  detector_.cloudcb(cloud(7, stamp(10.0)));
  EXPECT_EQ(0, detector_.lastcloudseq) << "the skeleton with seq 0 counts as already used";
  detector_.skelcb(skeletons(3, stamp(10.0)));
  EXPECT_TRUE(accepted(3, 7));
}

TEST_F(PairingTest, UsedMessagesNeverPairAgain)
{
  detector_.skelcb(skeletons(1, stamp(10.0)));
  detector_.cloudcb(cloud(1, stamp(10.0)));
  ASSERT_TRUE(accepted(1, 1));

  // A new skeleton does not pair with the cloud already used.
  detector_.skelcb(skeletons(2, stamp(10.03)));
  EXPECT_TRUE(accepted(1, 1));
  // The same cloud delivered again (same seq) does not pair either.
  detector_.cloudcb(cloud(1, stamp(10.03)));
  EXPECT_TRUE(accepted(1, 1));
  // A new cloud pairs with the waiting skeleton.
  detector_.cloudcb(cloud(2, stamp(10.03)));
  EXPECT_TRUE(accepted(2, 2));
}

TEST_F(PairingTest, RejectedPairKeepsBothMessagesForTheNextPartner)
{
  detector_.skelcb(skeletons(5, stamp(20.0)));
  detector_.cloudcb(cloud(9, stamp(19.5)));
  EXPECT_TRUE(accepted(0, 0));
  // The next cloud within the window pairs with the stored skeleton.
  detector_.cloudcb(cloud(10, stamp(20.05)));
  EXPECT_TRUE(accepted(5, 10));

  // And a stored cloud that failed the window pairs with the next skeleton.
  detector_.cloudcb(cloud(11, stamp(30.0)));
  detector_.skelcb(skeletons(6, stamp(29.0)));
  EXPECT_TRUE(accepted(5, 10));
  detector_.skelcb(skeletons(7, stamp(30.1)));
  EXPECT_TRUE(accepted(7, 11));
}

TEST_F(PairingTest, EmptySkeletonListStillFormsAPair)
{
  detector_.skelcb(skeletons(1, stamp(1.0), 0));
  detector_.cloudcb(cloud(1, stamp(1.0)));
  EXPECT_TRUE(accepted(1, 1));
  EXPECT_EQ(0, tRecogCounter) << "the frame cycle must stop before recognition";
}

TEST_F(PairingTest, OnlyTheFirstSkeletonOfAMessageIsProcessed)
{
  auto msg = boost::make_shared<body_msgs::Skeletons>();
  msg->header.seq = 1;
  msg->skeletons.resize(2);
  msg->skeletons[1].head.confidence = 1.0f;
  msg->skeletons[1].head.position.x = 3.0;
  detector_.skelcb(msg);
  detector_.cloudcb(cloud(1, ros::Time()));
  ASSERT_TRUE(accepted(1, 1));
  EXPECT_FALSE(detector_.isJoint[HEAD]);
  EXPECT_EQ(0.0f, detector_.skelpos[HEAD].x);
}

TEST_F(PairingTest, AggregationRunsAtCalibNumTenEvenWhenTheStampsFail)
{
  HandDetector::calibrationBundle a, b;
  a.maxLeft = 0.3f;
  a.maxRight = 0.7f;
  a.maxHands = 0.2f;
  b.maxLeft = 0.5f;
  b.maxRight = 0.1f;
  b.maxHands = 0.4f;
  detector_.calibData = { a, b };
  detector_.calibNum = 10;

  // Fails the freshness test: nothing happens.
  detector_.skelcb(skeletons(0, stamp(1.0)));
  EXPECT_EQ(10, detector_.calibNum);

  // Passes freshness, fails the window: the maxima are aggregated anyway.
  detector_.skelcb(skeletons(1, stamp(1.0)));
  detector_.cloudcb(cloud(1, stamp(2.0)));
  EXPECT_EQ(11, detector_.calibNum);
  EXPECT_TRUE(accepted(0, 0));
  EXPECT_FLOAT_EQ(0.7f, detector_.calib.maxRight);
  EXPECT_FLOAT_EQ(0.5f, detector_.calib.maxLeft);
  EXPECT_FLOAT_EQ(0.4f, detector_.calib.maxHands);

  // It runs once only.
  detector_.calibData.clear();
  detector_.cloudcb(cloud(2, stamp(1.0)));
  EXPECT_EQ(11, detector_.calibNum);
  EXPECT_FLOAT_EQ(0.7f, detector_.calib.maxRight);
}

TEST_F(PairingTest, CalibrationListHoldsOnlyCalibrationFrames)
{
  // Ordinary frames add nothing.
  for (uint32_t seq = 1; seq <= 50; ++seq)
  {
    detector_.skelcb(skeletons(seq, stamp(seq)));
    detector_.cloudcb(cloud(seq, stamp(seq)));
  }
  EXPECT_TRUE(detector_.calibData.empty());

  // Ten calibration frames add ten records; after the aggregation nothing grows.
  RECOG_FLAG = 0;
  CALIB_FLAG = 1;
  for (uint32_t seq = 51; seq <= 300; ++seq)
  {
    detector_.skelcb(skeletons(seq, stamp(seq)));
    detector_.cloudcb(cloud(seq, stamp(seq)));
  }
  EXPECT_EQ(11, detector_.calibNum);
  EXPECT_EQ(10u, detector_.calibData.size());
}

TEST(StampDifference, AgreesWithTheMiddlewareWhereItIsDefined)
{
  std::mt19937 rng(42);
  std::uniform_int_distribution<uint32_t> sec(0, 2000000000u);
  std::uniform_int_distribution<uint32_t> nsec(0, 999999999u);
  std::uniform_int_distribution<int> offset_ms(-400, 400);
  for (int i = 0; i < 10000; ++i)
  {
    const ros::Time a(sec(rng), nsec(rng));
    const ros::Time near = a + ros::Duration(offset_ms(rng) * 1e-3);
    const ros::Time far(sec(rng), nsec(rng));
    EXPECT_EQ((a - near).toSec(), stampDifference(a, near));
    EXPECT_EQ((a - far).toSec(), stampDifference(a, far));
  }
}

TEST(StampDifference, ExtremeStampsGiveAFarApartResultWithoutOverflow)
{
  // Stamps the middleware itself cannot subtract (its 32-bit duration would
  // overflow) are simply far apart.
  ros::Time hi, lo;
  hi.sec = 0x7fffffffu;
  hi.nsec = 999999999u;
  lo.sec = 0x80000000u;
  lo.nsec = 0;
  EXPECT_GT(std::fabs(stampDifference(hi, lo)), 1e9);
  EXPECT_GT(std::fabs(stampDifference(lo, hi)), 1e9);
  // Nanosecond fields outside 0..1e9 still give a finite difference.
  ros::Time odd;
  odd.sec = 10;
  odd.nsec = 0xffffffffu;
  EXPECT_TRUE(std::isfinite(stampDifference(odd, lo)));
}

}  // namespace
}  // namespace tavrel_kinect

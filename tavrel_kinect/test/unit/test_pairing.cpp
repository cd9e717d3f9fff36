// Pairing of skeleton and cloud messages: which stored pairs form a frame,
// and the stamp difference it is judged by.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "tavrel_kinect/pairing.h"

#include "cloud_builders.h"
#include "skeleton_builders.h"

namespace tavrel_kinect
{
namespace
{

using Outcome = Pairing::Outcome;

body_msgs::SkeletonsConstPtr skeletons(uint32_t seq, double seconds)
{
  return test::sharedSkeletons(seq, ros::Time(seconds), { body_msgs::Skeleton() });
}

sensor_msgs::PointCloud2ConstPtr cloud(uint32_t seq, double seconds)
{
  return test::sharedCloud(test::emptyCloud(), seq, ros::Time(seconds));
}

/** The pair last accepted, as (skeleton seq, cloud seq). */
std::pair<uint32_t, uint32_t> lastPair(const Pairing& pairing)
{
  return { pairing.lastSkeletonSeq(), pairing.lastCloudSeq() };
}

std::pair<uint32_t, uint32_t> pair(uint32_t skeleton_seq, uint32_t cloud_seq)
{
  return { skeleton_seq, cloud_seq };
}

TEST(Pairing, StampWindowIsStrictAndSignless)
{
  const struct
  {
    double skeleton;
    double cloud;
    bool pairs;
  } cases[] = {
    { 100.0, 100.0, true },    // equal stamps
    { 100.149, 100.0, true },  // just inside the window
    { 100.15, 100.0, false },  // the window itself (no two stamps differ by exactly 0.15 s)
    { 100.0, 100.1, true },    // cloud after the skeleton
    { 100.0, 100.149, true },
    { 100.0, 100.151, false },
    // A negative difference is normalised to whole seconds plus a positive
    // nanosecond part (-1 s + 0.85 s), which rounds to just under 0.15.
    { 100.0, 100.15, true },
    { 0.0, 0.0, true },     // two zero stamps pair like any equal stamps
    { 5.0, 100.0, false },  // far apart
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "skeleton at " << c.skeleton << " s, cloud at " << c.cloud << " s");
    Pairing pairing;
    EXPECT_EQ(Outcome::kStale, pairing.offerSkeletons(skeletons(1, c.skeleton))) << "no cloud yet";
    EXPECT_EQ(c.pairs ? Outcome::kAccepted : Outcome::kOutsideWindow, pairing.offerCloud(cloud(2, c.cloud)));
    EXPECT_EQ(c.pairs ? pair(1, 2) : pair(0, 0), lastPair(pairing));
  }
}

TEST(Pairing, MessagesWithSequenceZeroNeverPairBeforeTheFirstPair)
{
  Pairing pairing;
  EXPECT_EQ(Outcome::kStale, pairing.offerSkeletons(skeletons(0, 10.0)));
  EXPECT_EQ(Outcome::kStale, pairing.offerCloud(cloud(0, 10.0)));
  EXPECT_EQ(Outcome::kStale, pairing.offerCloud(cloud(7, 10.0))) << "the skeleton with seq 0 counts as already used";
  EXPECT_EQ(pair(0, 0), lastPair(pairing));
  EXPECT_EQ(Outcome::kAccepted, pairing.offerSkeletons(skeletons(3, 10.0)));
  EXPECT_EQ(pair(3, 7), lastPair(pairing));
}

TEST(Pairing, UsedMessagesNeverPairAgain)
{
  Pairing pairing;
  pairing.offerSkeletons(skeletons(1, 10.0));
  ASSERT_EQ(Outcome::kAccepted, pairing.offerCloud(cloud(1, 10.0)));

  // A new skeleton does not pair with the cloud already used.
  EXPECT_EQ(Outcome::kStale, pairing.offerSkeletons(skeletons(2, 10.03)));
  // The same cloud delivered again (same seq) does not pair either.
  EXPECT_EQ(Outcome::kStale, pairing.offerCloud(cloud(1, 10.03)));
  EXPECT_EQ(pair(1, 1), lastPair(pairing));
  // A new cloud pairs with the waiting skeleton.
  EXPECT_EQ(Outcome::kAccepted, pairing.offerCloud(cloud(2, 10.03)));
  EXPECT_EQ(pair(2, 2), lastPair(pairing));
}

TEST(Pairing, RejectedPairKeepsBothMessagesForTheNextPartner)
{
  Pairing pairing;
  pairing.offerSkeletons(skeletons(5, 20.0));
  EXPECT_EQ(Outcome::kOutsideWindow, pairing.offerCloud(cloud(9, 19.5)));
  EXPECT_EQ(pair(0, 0), lastPair(pairing));
  // The next cloud within the window pairs with the stored skeleton.
  const sensor_msgs::PointCloud2ConstPtr partner = cloud(10, 20.05);
  EXPECT_EQ(Outcome::kAccepted, pairing.offerCloud(partner));
  EXPECT_EQ(pair(5, 10), lastPair(pairing));
  EXPECT_EQ(partner, pairing.cloud());

  // And a stored cloud that failed the window pairs with the next skeleton.
  const sensor_msgs::PointCloud2ConstPtr waiting = cloud(11, 30.0);
  EXPECT_EQ(Outcome::kStale, pairing.offerCloud(waiting)) << "the skeleton is used up";
  EXPECT_EQ(Outcome::kOutsideWindow, pairing.offerSkeletons(skeletons(6, 29.0)));
  EXPECT_EQ(pair(5, 10), lastPair(pairing));
  const body_msgs::SkeletonsConstPtr late = skeletons(7, 30.1);
  EXPECT_EQ(Outcome::kAccepted, pairing.offerSkeletons(late));
  EXPECT_EQ(pair(7, 11), lastPair(pairing));
  EXPECT_EQ(late, pairing.skeletons());
  EXPECT_EQ(waiting, pairing.cloud());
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

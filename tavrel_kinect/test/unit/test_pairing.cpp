// Pairing of skeleton and cloud messages: which stored pairs form a frame
// under the newest and the nearest rule, and the stamp difference it is
// judged by.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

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

/**
 * Streams written as tokens, delivered in order: "S3" is the skeleton
 * message of frame 3, "C3" its cloud. Frame k is stamped 100 s + k / 30 s
 * (in whole nanoseconds); "@+5" shifts a stamp by 5 ms, "#9" sets the seq
 * (else k + 1). Frames may be negative (stamps before frame 0).
 */
class Streams
{
public:
  explicit Streams(PairingRule rule) : pairing_(rule) {}

  /** Delivers @p tokens; returns the pairs formed, "S1/C1 S2/C2 ...". */
  std::string play(const std::string& tokens)
  {
    static const std::regex kToken(R"(([SC])(-?\d+)(?:@([+-]?\d+))?(?:#(\d+))?)");
    std::istringstream in(tokens);
    std::string token, pairs;
    while (in >> token)
    {
      std::smatch m;
      if (!std::regex_match(token, m, kToken))
      {
        ADD_FAILURE() << "bad token " << token;
        return pairs;
      }
      const int64_t frame = std::stoll(m[2]);
      const int64_t offset_ms = m[3].matched ? std::stoll(m[3]) : 0;
      const uint32_t seq = m[4].matched ? uint32_t(std::stoul(m[4])) : uint32_t(frame + 1);
      const int64_t nsec = 100000000000LL + frame * 33333333LL + offset_ms * 1000000LL;
      ros::Time stamp;
      stamp.fromNSec(uint64_t(nsec));
      Outcome outcome;
      if (m[1] == "S")
      {
        const body_msgs::SkeletonsConstPtr msg = test::sharedSkeletons(seq, stamp, { body_msgs::Skeleton() });
        names_[msg.get()] = token;
        outcome = pairing_.offerSkeletons(msg);
      }
      else
      {
        const sensor_msgs::PointCloud2ConstPtr msg = test::sharedCloud(test::emptyCloud(), seq, stamp);
        names_[msg.get()] = token;
        outcome = pairing_.offerCloud(msg);
      }
      if (outcome == Outcome::kAccepted)
        pairs += (pairs.empty() ? "" : " ") + names_[pairing_.pairedSkeletons().get()] + "/" +
                 names_[pairing_.pairedCloud().get()];
    }
    return pairs;
  }

  const Pairing& pairing() const { return pairing_; }

private:
  Pairing pairing_;
  std::map<const void*, std::string> names_;
};

struct StreamCase
{
  const char* name;
  const char* tokens;
  const char* newest;   ///< pairs formed by the newest rule
  const char* nearest;  ///< pairs formed by the nearest rule
};

// Each case runs through both rules; the newest rule's column documents the
// lock-ins the nearest rule avoids.
TEST(PairingRules, PairsFormedByEachRule)
{
  const StreamCase cases[] = {
    { "in order, skeleton first", "S0 C0 S1 C1 S2 C2 S3 C3", "S0/C0 S1/C1 S2/C2 S3/C3", "S0/C0 S1/C1 S2/C2 S3/C3" },
    { "in order, cloud first", "C0 S0 C1 S1 C2 S2 C3 S3", "S0/C0 S1/C1 S2/C2 S3/C3", "S0/C0 S1/C1 S2/C2 S3/C3" },
    { "one cloud late by a period: the newest rule stays a frame behind",
      "S0 C0 S1 S2 C1 C2 S3 C3 S4 C4 S5 C5 S6 C6", "S0/C0 S2/C1 S3/C2 S4/C3 S5/C4 S6/C5",
      "S0/C0 S1/C1 S2/C2 S3/C3 S4/C4 S5/C5 S6/C6" },
    { "one cloud late, its successor dropped", "S0 C0 S1 S2 C1 S3 C3 S4 C4", "S0/C0 S2/C1 S3/C3 S4/C4",
      "S0/C0 S1/C1 S3/C3 S4/C4" },
    { "clouds late by two periods throughout", "S0 S1 S2 C0 S3 C1 S4 C2 S5 C3", "S2/C0 S3/C1 S4/C2 S5/C3",
      "S0/C0 S1/C1 S2/C2 S3/C3" },
    { "one skeleton late", "S0 C0 C1 S1 S2 C2 S3 C3", "S0/C0 S1/C1 S2/C2 S3/C3", "S0/C0 S1/C1 S2/C2 S3/C3" },
    { "skeletons after their clouds, a cloud lost: the next skeleton is awaited",
      "C0 S0 S1 C2 S2 C3 S3 C4 S4", "S0/C0 S1/C2 S2/C3 S3/C4", "S0/C0 S2/C2 S3/C3 S4/C4" },
    { "a skeleton lost: it is left for the next cloud", "S0 C0 C1 S2 C2 S3 C3", "S0/C0 S2/C1 S3/C2",
      "S0/C0 S2/C2 S3/C3" },
    { "a gap in the skeletons longer than the window", "S0 C0 C1 C2 C3 C4 C5 S6 C6 S7 C7",
      "S0/C0 S6/C5 S7/C6", "S0/C0 S6/C6 S7/C7" },
    { "a gap in the clouds longer than the window", "S0 C0 S1 S2 S3 S4 S5 S6 C6 S7 C7",
      "S0/C0 S6/C6 S7/C7", "S0/C0 S6/C6 S7/C7" },
    { "two skeletons equally near: the earlier", "C0 S0 S1 S3 C2 C3", "S0/C0 S3/C2", "S0/C0 S1/C2 S3/C3" },
    { "skeletons stamped 20 ms after their clouds, which come first", "C0 S0@+20 C1 S1@+20 C2 S2@+20 C3 S3@+20",
      "S0@+20/C0 S1@+20/C1 S2@+20/C2 S3@+20/C3", "S0@+20/C0 S1@+20/C1 S2@+20/C2 S3@+20/C3" },
    { "skeletons stamped 5 ms before their clouds", "S0@-5 C0 S1@-5 C1 S2@-5 C2", "S0@-5/C0 S1@-5/C1 S2@-5/C2",
      "S0@-5/C0 S1@-5/C1 S2@-5/C2" },
    // The window, with the difference taken as skeleton minus cloud.
    { "0.149 s apart", "C0 S0@+149", "S0@+149/C0", "S0@+149/C0" },
    { "0.15 s apart", "C0 S0@+150", "", "" },
    { "0.15 s apart, the cloud later", "S0 C0@+151", "", "" },
    // Duplicates and stale stamps.
    { "the same messages twice", "S0 S0 C0 C0 S1 C1 C1 S1", "S0/C0 S1/C1", "S0/C0 S1/C1" },
    { "a second skeleton with a kept one's stamp", "S0 S0#9 C0 S1 C1", "S0#9/C0 S1/C1", "S0/C0 S1/C1" },
    { "a skeleton older than the last pair's", "S1 C1 S0 C2 S2", "S1/C1 S0/C2", "S1/C1 S2/C2" },
    { "a cloud older than the last pair's", "S0 S1 C1 C0 S2 C2", "S1/C1 S2/C0", "S1/C1 S2/C2" },
    { "sequence numbers 0 before the first pair", "S0#0 C0#0 S1 C1", "S1/C1", "S1/C1" },
    { "stamps that jump back more than a second start afresh", "S0 C0 S1 C1 S-60 C-60 S-59 C-59",
      "S0/C0 S1/C1 S-60/C-60 S-59/C-59", "S0/C0 S1/C1 S-60/C-60 S-59/C-59" },
    { "stamps that jump back more than a second, the cloud first", "S0 C0 S1 C1 C-60 S-60 C-59 S-59",
      "S0/C0 S1/C1 S-60/C-60 S-59/C-59", "S0/C0 S1/C1 S-60/C-60 S-59/C-59" },
    // Skeleton 3 lost: cloud 3 lies most of a period after skeleton 2, but
    // skeleton 4 is already kept, so no skeleton of its own can still come.
    { "a skeleton lost, the next one already kept: the nearer one", "S0 C0 S1 C1 S2 S4 C3@-3",
      "S0/C0 S1/C1 S4/C3@-3", "S0/C0 S1/C1 S2/C3@-3" },
    // The last second of skeletons is kept: 29 frames back still pairs, 31 no longer.
    { "a late cloud within the history", "S0 S29 C0", "", "S0/C0" },
    { "a late cloud beyond the history", "S0 S31 C0", "", "" },
  };
  for (const StreamCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.newest, Streams(PairingRule::kNewest).play(c.tokens)) << "newest";
    EXPECT_EQ(c.nearest, Streams(PairingRule::kNearest).play(c.tokens)) << "nearest";
  }
}

// The lock-in of the newest rule lasts as long as the streams run; the
// nearest rule pairs every later cloud with its own skeleton, also with
// jitter of a few milliseconds on every stamp.
TEST(PairingRules, LateCloudAmidLongInOrderStreams)
{
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> jitter_ms(-4, 4);
  const int frames = 150, late = 20;
  std::vector<std::string> skeleton, cloud;
  for (int k = 0; k < frames; ++k)
  {
    skeleton.push_back("S" + std::to_string(k) + "@" + std::to_string(jitter_ms(rng)));
    cloud.push_back("C" + std::to_string(k) + "@" + std::to_string(jitter_ms(rng)));
  }
  // Cloud 20 comes after skeleton 21.
  std::string tokens, own, behind;
  for (int k = 0; k < frames; ++k)
  {
    tokens += " " + skeleton[k];
    if (k == late + 1)
      tokens += " " + cloud[late];
    if (k != late)
      tokens += " " + cloud[k];
    own += (k ? " " : "") + skeleton[k] + "/" + cloud[k];
    // The newest rule: its own skeleton up to the late cloud, the next one from then on.
    if (k < late)
      behind += (k ? " " : "") + skeleton[k] + "/" + cloud[k];
    else if (k + 1 < frames)
      behind += " " + skeleton[k + 1] + "/" + cloud[k];
  }
  EXPECT_EQ(behind, Streams(PairingRule::kNewest).play(tokens));
  EXPECT_EQ(own, Streams(PairingRule::kNearest).play(tokens));
}

// The period the nearest rule holds a cloud or a skeleton back by: the
// median of the last five steps forward, the mean of the middle two of an
// even count.
TEST(StampPeriod, MedianOfTheLastFiveStepsForward)
{
  const struct
  {
    const char* name;
    std::vector<double> stamps;  ///< seconds after 100 s, in the order taken
    double period;
  } cases[] = {
    { "no stamp", {}, 0.0 },
    { "one stamp: no step yet", { 0.0 }, 0.0 },
    { "one step", { 0.0, 0.04 }, 0.04 },
    { "two steps: their mean", { 0.0, 0.03, 0.08 }, 0.04 },
    { "three steps: the middle one", { 0.0, 0.03, 0.13, 0.17 }, 0.04 },
    { "four steps: the mean of the middle two", { 0.0, 0.01, 0.03, 0.06, 0.16 }, 0.025 },
    { "five steps, one a lost frame", { 0.0, 0.033, 0.066, 0.133, 0.166, 0.2 }, 0.033 },
    { "only the last five steps count", { 0.0, 0.5, 1.0, 1.01, 1.02, 1.03, 1.04, 1.05 }, 0.01 },
    { "steps back and repeated stamps do not count", { 0.0, 0.03, 0.01, 0.03, 0.07 }, 0.035 },
  };
  for (const auto& c : cases)
  {
    StampPeriod period;
    for (double s : c.stamps)
      period.add(ros::Time(100.0 + s));
    EXPECT_NEAR(period.seconds(), c.period, 1e-6) << c.name;
    EXPECT_EQ(period.hasNewest(), !c.stamps.empty()) << c.name;
  }
}

TEST(PairingRules, NearestKeepsAtMostTheHistoryLength)
{
  // Skeletons 1 ms apart, all within the last second.
  Pairing pairing(PairingRule::kNearest);
  const ros::Time t0(100, 0);
  for (uint32_t i = 0; i < Pairing::kHistoryLength + 44; ++i)
    pairing.offerSkeletons(skeletons(i + 1, (t0 + ros::Duration(0.001 * i)).toSec()));
  EXPECT_EQ(Pairing::kHistoryLength, pairing.skeletonHistory().size());
  EXPECT_EQ(45u, pairing.skeletonHistory().front()->header.seq) << "the oldest go first";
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

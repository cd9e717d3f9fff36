// What the detector and the skeleton bridges say on /diagnostics, from two
// tallies a period apart; and the pairing's count of the pairs the stamp
// window kept from forming, which the detector's status reports. No master.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tavrel_kinect/node_diagnostics.h"
#include "tavrel_kinect/pairing.h"

#include "cloud_builders.h"
#include "skeleton_builders.h"

namespace tavrel_kinect
{
namespace
{

using diagnostic_msgs::DiagnosticStatus;

// Turns the status's key/value list into a map for lookup by key. If a key is repeated, its last
// value wins. Looking up an absent key with [] yields an empty string, so a missing entry fails
// the comparison with the expected text.
std::map<std::string, std::string> valuesOf(const DiagnosticStatus& status)
{
  std::map<std::string, std::string> values;
  for (const diagnostic_msgs::KeyValue& kv : status.values)
    values[kv.key] = kv.value;
  return values;
}

// A tally with the same count of clouds, skeleton messages and frames, and the other fields at
// their defaults. Two of them make a period: running(100) then running(160) is 60 more of each.
DetectorTally running(uint64_t n)
{
  DetectorTally t;
  t.clouds = t.skeleton_messages = t.frames = n;
  return t;
}

TEST(DescribeDetector, SaysWhyNoFramesFormOrThatTheyDo)
{
  const DetectorTally before = running(100);
  DetectorTally frames = running(160);
  DetectorTally refused = frames;
  // Frames still advance by 60 here, so this case shows that a refusal within the period outranks
  // a good frame rate.
  refused.clouds_refused = 3;
  refused.last_refusal = "no field named 'z'";
  DetectorTally no_clouds = before;
  no_clouds.skeleton_messages += 30;
  DetectorTally no_skeletons = before;
  no_skeletons.clouds += 30;
  // Both inputs advance by 30 while frames stand still, which leaves the misses to explain it. The
  // gap -0.4213 is expected in the message as -0.421, sign kept, so the reader can tell that the
  // skeleton is the earlier one.
  DetectorTally apart = before;
  apart.clouds += 30;
  apart.skeleton_messages += 30;
  apart.window_misses = 60;
  apart.last_miss_gap = -0.4213;
  // The same standstill without any miss to blame: both topics deliver, so the message can name
  // neither a topic nor a gap.
  DetectorTally unpaired = apart;
  unpaired.window_misses = 0;
  const struct
  {
    const char* what;
    DetectorTally now;
    unsigned char level;
    std::string message;
  } cases[] = {
    { "frames", frames, DiagnosticStatus::OK, "30.0 frames a second" },
    { "a refusal", refused, DiagnosticStatus::WARN, "clouds refused: no field named 'z'" },
    { "nothing", before, DiagnosticStatus::WARN, "no clouds on /cam/points and no skeletons on /skel" },
    { "skeletons only", no_clouds, DiagnosticStatus::WARN, "no clouds on /cam/points" },
    { "clouds only", no_skeletons, DiagnosticStatus::WARN, "no skeletons on /skel" },
    { "too far apart", apart, DiagnosticStatus::WARN, "skeletons and clouds too far apart to pair: -0.421 s (window 0.15 s)" },
    { "neither", unpaired, DiagnosticStatus::WARN, "no pairs formed" },
  };
  for (const auto& c : cases)
  {
    DiagnosticStatus status;
    // The rate is the difference of the tallies over the period: (160 - 100) / 2.0 s gives the
    // 30.0 expected in the first case.
    describeDetector(c.now, before, 2.0, DetectorSettings(), Mode::kRecognition, "/cam/points", "/skel", status);
    EXPECT_EQ(c.level, status.level) << c.what;
    EXPECT_EQ(c.message, status.message) << c.what;
  }
}

TEST(DescribeDetector, OnlyWhatHappenedInThePeriodSetsTheLevel)
{
  // Refusals and misses of earlier periods are in the totals, not in the level.
  DetectorTally before = running(100);
  before.clouds_refused = 3;
  before.last_refusal = "no field named 'z'";
  before.window_misses = 7;
  before.last_miss_gap = 0.3;
  // Copied from the earlier tally, so refusals and misses differ by zero over the period while
  // their totals stay at 3 and 7.
  DetectorTally frames = before;
  frames.clouds = frames.skeleton_messages = frames.frames = 130;
  DetectorTally unpaired = before;
  unpaired.clouds = unpaired.skeleton_messages = 130;
  DiagnosticStatus status;
  describeDetector(frames, before, 1.0, DetectorSettings(), Mode::kRecognition, "/c", "/s", status);
  EXPECT_EQ(DiagnosticStatus::OK, status.level);
  EXPECT_EQ("30.0 frames a second", status.message);
  EXPECT_EQ("3", valuesOf(status)["Clouds refused"]);
  // The stored gap of 0.3 s must not surface here: no miss was added in this period, so the
  // general message is due instead of the one about stamps too far apart.
  describeDetector(unpaired, before, 1.0, DetectorSettings(), Mode::kRecognition, "/c", "/s", status);
  EXPECT_EQ("no pairs formed", status.message);
}

TEST(DescribeDetector, ValuesGiveRatesTotalsTheLastReasonsAndTheRulesInForce)
{
  // Over the 1.5 s used below, frames and skeleton messages grow by 30, giving 20.0 a second.
  // Clouds are then set to 55, a growth of 45, giving 30.0, so a mix-up of the counters would
  // show.
  DetectorTally before = running(10), now = running(40);
  now.clouds = 55;
  now.clouds_refused = 2;
  now.last_refusal = "field 'x' has datatype 8, not FLOAT32 (7)";
  now.window_misses = 4;
  now.last_miss_gap = 0.25;
  // Pairing, touch rules and linear scale are set explicitly to check that the status reports the
  // settings passed in. The angular scale is left alone, so its expected 2 is the default.
  DetectorSettings settings;
  settings.pairing = PairingRule::kNearest;
  settings.touch_rules = TouchRules::kDepth;
  settings.scales.linear = 1.5;
  DiagnosticStatus status;
  describeDetector(now, before, 1.5, settings, Mode::kDistance, "/c", "/s", status);
  std::map<std::string, std::string> v = valuesOf(status);
  EXPECT_EQ("20.0", v["Frames a second"]);
  EXPECT_EQ("30.0", v["Clouds a second"]);
  EXPECT_EQ("20.0", v["Skeleton messages a second"]);
  EXPECT_EQ("40", v["Frames"]);
  EXPECT_EQ("2", v["Clouds refused"]);
  EXPECT_EQ(now.last_refusal, v["Last refusal"]);
  EXPECT_EQ("4", v["Pairs missed, stamps too far apart"]);
  EXPECT_EQ("0.250", v["Last gap, skeleton minus cloud (s)"]);
  EXPECT_EQ("distance", v["Mode"]);
  EXPECT_EQ("nearest", v["pairing"]);
  EXPECT_EQ("depth", v["touch_rules"]);
  EXPECT_EQ("1.5", v["scale_linear"]);
  EXPECT_EQ("2", v["scale_angular"]);

  DiagnosticStatus at_start;
  // A period of zero length must give a rate of 0.0, not the result of dividing zero by zero. With
  // no refusal or miss counted, the last reason and the last gap read "none" rather than an empty
  // text or a zero.
  describeDetector(DetectorTally(), DetectorTally(), 0.0, DetectorSettings(), Mode::kRecognition, "/c", "/s", at_start);
  v = valuesOf(at_start);
  EXPECT_EQ("0.0", v["Frames a second"]) << "no time yet: no rate";
  EXPECT_EQ("none", v["Last refusal"]);
  EXPECT_EQ("none", v["Last gap, skeleton minus cloud (s)"]);
}

TEST(DescribeBridge, SaysWhoIsFollowedOrWhatIsWrong)
{
  BridgeTally before;
  before.inputs = before.published = 100;
  BridgeTally following = before;
  // All three counters move together: 30 more inputs, each published and, counted from zero, 130
  // messages with a body.
  following.inputs = following.published = following.with_body = 130;
  following.bodies_last = 2;
  following.followed = 7;
  following.bodies_seen = { 3, 7 };
  BridgeTally nobody = before;
  nobody.inputs = nobody.published = 130;
  // Publishing goes on at the full rate and a body is followed, yet one problem within the period
  // is enough for a warning with its text.
  BridgeTally problem = following;
  problem.problems = 1;
  problem.last_problem = "marker id 45 does not decode";
  // Equal to the earlier tally, so no input arrived in the period, and the message names the input
  // topic.
  BridgeTally silent = before;
  // Arrays come, but TF cannot move them: nothing published, for that reason.
  BridgeTally unmoved = before;
  unmoved.inputs = 130;
  unmoved.problems = 30;
  unmoved.last_problem = "markers in 'depth_camera_link' not moved into 'base_link': no transform";
  // A problem and a body of an earlier period: the last message empty, nothing wrong since.
  BridgeTally earlier = before;
  earlier.with_body = 50;
  earlier.problems = 2;
  earlier.last_problem = "body 2 lacks 1 of 32 joints (left_hand): those untracked";
  earlier.followed = 2;
  // The followed field still holds 2 from the earlier period, but the count of messages with a
  // body stays at 50. That unchanged count is what must turn the report to "nobody seen" and "Body
  // followed" to "none".
  BridgeTally left = earlier;
  left.inputs = left.published = 130;
  const struct
  {
    const char* what;
    BridgeTally now;
    unsigned char level;
    std::string message;
  } cases[] = {
    { "following", following, DiagnosticStatus::OK, "30.0 skeletons a second, following body 7" },
    { "nobody", nobody, DiagnosticStatus::OK, "30.0 skeletons a second, nobody seen" },
    { "a problem", problem, DiagnosticStatus::WARN, "marker id 45 does not decode" },
    { "no input", silent, DiagnosticStatus::WARN, "no input on /body_tracking_data" },
    { "input that TF cannot move", unmoved, DiagnosticStatus::WARN, unmoved.last_problem },
  };
  for (const auto& c : cases)
  {
    DiagnosticStatus status;
    describeBridge(c.now, before, 1.0, "/body_tracking_data", status);
    EXPECT_EQ(c.level, status.level) << c.what;
    EXPECT_EQ(c.message, status.message) << c.what;
  }
  {
    DiagnosticStatus status;
    describeBridge(left, earlier, 1.0, "/body_tracking_data", status);
    EXPECT_EQ(DiagnosticStatus::OK, status.level) << "the problem was in an earlier period";
    EXPECT_EQ("30.0 skeletons a second, nobody seen", status.message) << "the body has left";
    EXPECT_EQ("none", valuesOf(status)["Body followed"]);
    EXPECT_EQ("2", valuesOf(status)["Problems"]);
  }
  DiagnosticStatus status;
  // These values are totals and latest states, not differences over the period: 130 messages with
  // a body, and 2 bodies seen for the ids 3 and 7.
  describeBridge(following, before, 1.0, "/b", status);
  std::map<std::string, std::string> v = valuesOf(status);
  EXPECT_EQ("7", v["Body followed"]);
  EXPECT_EQ("2", v["Bodies in the last message"]);
  EXPECT_EQ("2", v["Bodies seen"]);
  EXPECT_EQ("130", v["Messages with a body"]);
}

/** @p ms milliseconds after 100 s, exactly. */
ros::Time at(uint32_t ms)
{
  // Integer arithmetic keeps the stamp free of the rounding that seconds in a double would bring:
  // at(1140) is 101 s and 140000000 ns.
  return ros::Time(100 + ms / 1000, (ms % 1000) * 1000000);
}

body_msgs::SkeletonsConstPtr skeletons(uint32_t seq, uint32_t ms)
{
  return test::sharedSkeletons(seq, at(ms), { body_msgs::Skeleton() });
}

sensor_msgs::PointCloud2ConstPtr cloud(uint32_t seq, uint32_t ms)
{
  return test::sharedCloud(test::emptyCloud(), seq, at(ms));
}

// Both rules must count alike on this sequence. The counter and the last gap change on a miss and
// are left as they were by a pair or by a message without an unused partner.
TEST(PairingWindowMisses, CountEachMessageThatMeetsAGapOfTheWindowOrMore)
{
  for (PairingRule rule : { PairingRule::kNewest, PairingRule::kNearest })
  {
    SCOPED_TRACE(pairingRuleName(rule));
    Pairing p(rule);
    p.offerSkeletons(skeletons(1, 0));
    EXPECT_EQ(0u, p.windowMisses()) << "a skeleton alone has nothing to pair with";
    EXPECT_EQ(0.0, p.lastMissGap());
    EXPECT_EQ(Pairing::Outcome::kOutsideWindow, p.offerCloud(cloud(1, 160)));
    EXPECT_EQ(1u, p.windowMisses()) << "0.16 s apart";
    EXPECT_NEAR(-0.16, p.lastMissGap(), 1e-12) << "skeleton minus cloud";
    // The miss did not use up cloud 1: stamped 160 ms, it is still there for skeleton 2 at 200 ms,
    // 0.04 s away.
    EXPECT_EQ(Pairing::Outcome::kAccepted, p.offerSkeletons(skeletons(2, 200)));
    EXPECT_EQ(1u, p.windowMisses()) << "a pair is no miss";
    // Cloud 1 went into the pair just formed, so although skeleton 3 is 0.34 s from it, that gap
    // is not counted.
    p.offerSkeletons(skeletons(3, 500));
    EXPECT_EQ(1u, p.windowMisses()) << "nothing new to pair with";
    // Skeleton 3 at 500 ms is still unused, so this cloud meets a real gap: 500 - 800 ms is -0.3
    // s.
    EXPECT_EQ(Pairing::Outcome::kOutsideWindow, p.offerCloud(cloud(2, 800)));
    EXPECT_EQ(2u, p.windowMisses());
    EXPECT_NEAR(-0.3, p.lastMissGap(), 1e-12);
    EXPECT_EQ(Pairing::Outcome::kAccepted, p.offerSkeletons(skeletons(4, 900)));
    // Cloud 2 was used by skeleton 4, so this skeleton waits for cloud 3, and 1000 - 1140 ms gives
    // -0.14 s, below the 0.15 s window in size.
    p.offerSkeletons(skeletons(5, 1000));
    EXPECT_EQ(Pairing::Outcome::kAccepted, p.offerCloud(cloud(3, 1140)));
    EXPECT_EQ(2u, p.windowMisses()) << "0.14 s apart: inside the window";
    EXPECT_NEAR(-0.3, p.lastMissGap(), 1e-12) << "the last miss's gap";
  }
}

}  // namespace
}  // namespace tavrel_kinect

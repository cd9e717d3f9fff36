// A long run of the real node under a master at camera rate: frames of a
// person who keeps switching between recognition, the turtle drive and
// distance mode, with malformed clouds and non-finite joints mixed in. The
// node's anonymous resident memory (heap and stacks) is sampled from /proc;
// after the warm-up it must stay flat (not judged in a sanitizer build), and
// every velocity command must be finite. The warm-up lasts a quarter of the
// run and at least until the node has answered kWarmFrames frames (a slow
// machine answers fewer frames in the same time), but ends at the run's half
// at the latest.
//
// Private parameters: ~duration (seconds, default 30), ~rate (Hz, default 30).
// long_run.test takes the duration from TAVREL_LONG_RUN_SECONDS.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include <body_msgs/Hands.h>
#include <turtlesim/Velocity.h>

#include "frame_script.h"
#include "peer_support.h"

#if defined(__SANITIZE_ADDRESS__)
#define TAVREL_LONG_RUN_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVREL_LONG_RUN_UNDER_ASAN 1
#endif
#endif

namespace tavrel_kinect
{
namespace
{

using test::Person;

// A node built with AddressSanitizer (the same build as this test) grows
// while the sanitizer fills its quarantine of freed blocks: its memory is
// reported, not judged.
#ifdef TAVREL_LONG_RUN_UNDER_ASAN
const bool kJudgeMemory = false;
#else
const bool kJudgeMemory = true;
#endif

/** Frames the node must have answered before its memory counts as warmed up: every kind of episode, several times. */
const long kWarmFrames = 300;

long g_hands = 0, g_velocities = 0, g_non_finite = 0;
ros::Time g_last_hands_stamp;

void onHands(const body_msgs::HandsConstPtr& h)
{
  ++g_hands;
  if (!h->hands.empty())
    g_last_hands_stamp = h->hands[0].stamp;
}

void onVelocity(const turtlesim::VelocityConstPtr& v)
{
  ++g_velocities;
  if (!std::isfinite(v->linear) || !std::isfinite(v->angular))
    ++g_non_finite;
}

/** The poses of one episode, chosen by @p rng. */
std::vector<Person> episode(std::mt19937& rng)
{
  const Person start;
  std::vector<Person> poses;
  const int kind = std::uniform_int_distribution<int>(0, 5)(rng);
  if (kind == 0)
    poses = { Person().handsTogether(), Person().rightHandOn(start.skel.left_shoulder) };
  else if (kind == 1)
    poses = { Person().handsTogether(), Person().rightHandOn(start.skel.left_hip) };
  else if (kind == 2)
    poses = { Person().handsTogether(), Person().rightHandOn(start.skel.left_elbow) };
  for (int k = 0; k < 40; ++k)
  {
    const double r = std::uniform_real_distribution<double>(0.0, 1.0)(rng);
    poses.push_back(r < 0.3 ? Person().armsSpread(0.6 * r) : r < 0.6 ? Person().armsUp(r - 0.3) : Person());
  }
  return poses;
}

TEST(LongRun, MemoryStaysFlatAtCameraRate)
{
  ros::NodeHandle nh, pnh("~");
  double duration = 30.0, rate_hz = 30.0;
  pnh.param("duration", duration, duration);
  pnh.param("rate", rate_hz, rate_hz);

  ros::Publisher skel_pub = nh.advertise<body_msgs::Skeletons>("/skeletons", 10);
  ros::Publisher cloud_pub = nh.advertise<sensor_msgs::PointCloud2>("/camera/rgb/points", 10);
  ros::Subscriber hands_sub = nh.subscribe("/hands", 100, onHands);
  ros::Subscriber vel_sub = nh.subscribe("/turtle1/command_velocity", 1000, onVelocity);
  ASSERT_TRUE(test::waitFor([&] { return skel_pub.getNumSubscribers() > 0 && cloud_pub.getNumSubscribers() > 0 &&
                                         hands_sub.getNumPublishers() > 0; },
                            30.0))
      << "the node did not connect";
  const int pid = peers::nodePid("/hand_detector");
  ASSERT_GT(pid, 0);

  std::mt19937 rng(4242u);
  std::uniform_real_distribution<double> chance(0.0, 1.0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<Person> queue;
  long frames = 0, bad_clouds = 0;
  const long rss_start = peers::anonymousResidentBytes(pid);
  long rss_warm = -1, rss_max_after_warm = 0, hands_at_warm = -1;
  const ros::WallTime start = ros::WallTime::now();
  const ros::WallTime warm_earliest = start + ros::WallDuration(duration * 0.25);
  const ros::WallTime warm_latest = start + ros::WallDuration(duration * 0.5);
  const ros::WallTime end = start + ros::WallDuration(duration);
  ros::WallTime next_sample = warm_earliest;
  ros::Rate rate(rate_hz);
  for (uint32_t seq = 1; ros::ok() && ros::WallTime::now() < end; ++seq, ++frames)
  {
    if (queue.empty())
      queue = episode(rng);
    Person pose = queue.front();
    queue.erase(queue.begin());
    if (chance(rng) < 0.02)
      test::setJoint(pose.skel.left_hand, nan, nan, nan);
    const ros::Time t = ros::Time::now();
    body_msgs::Skeletons s = test::skeletonsOf(pose);
    skel_pub.publish(test::stamped(s, seq, t));
    sensor_msgs::PointCloud2 c = test::cloudOf(pose);
    if (chance(rng) < 0.03)
    {
      sensor_msgs::PointCloud2 bad = c;
      bad.data.resize(bad.data.size() / 2);
      bad.width = std::max(bad.width, 1u);
      cloud_pub.publish(test::stamped(bad, seq, t));
      ++bad_clouds;
    }
    else
      cloud_pub.publish(test::stamped(c, seq, t));
    ros::spinOnce();
    const ros::WallTime now = ros::WallTime::now();
    if (now >= next_sample && (rss_warm >= 0 || g_hands >= kWarmFrames || now >= warm_latest))
    {
      const long rss = peers::anonymousResidentBytes(pid);
      ASSERT_GT(rss, 0) << "the node is gone after " << frames << " frames";
      if (rss_warm < 0)
      {
        rss_warm = rss;
        hands_at_warm = g_hands;
      }
      rss_max_after_warm = std::max(rss_max_after_warm, rss);
      next_sample = now + ros::WallDuration(1.0);
    }
    rate.sleep();
  }
  // A last frame, stamped far from the others so that it pairs only with
  // itself: once its Hands message is in, so are those of every frame before.
  const ros::Time last = ros::Time::now() + ros::Duration(1000.0);
  body_msgs::Skeletons s = test::skeletonsOf(Person());
  skel_pub.publish(test::stamped(s, uint32_t(frames + 1), last));
  sensor_msgs::PointCloud2 c = test::cloudOf(Person());
  cloud_pub.publish(test::stamped(c, uint32_t(frames + 1), last));
  EXPECT_TRUE(test::waitFor([&] { return g_last_hands_stamp == last; }, 10.0)) << "the last frame was not answered";
  const long rss_end = peers::anonymousResidentBytes(pid);
  std::printf("long run: %ld frames in %.0f s at %.0f Hz (%ld malformed clouds); %ld Hands, %ld velocity commands\n",
              frames, duration, rate_hz, bad_clouds, g_hands, g_velocities);
  std::printf("long run: node anonymous resident memory %.1f MiB at start, %.1f MiB after warm-up (%ld frames "
              "answered), %.1f MiB at most after, %.1f MiB at the end\n",
              rss_start / 1048576.0, rss_warm / 1048576.0, hands_at_warm, rss_max_after_warm / 1048576.0,
              rss_end / 1048576.0);
  RecordProperty("frames", std::to_string(frames));
  RecordProperty("rss_warm_bytes", std::to_string(rss_warm));
  RecordProperty("rss_end_bytes", std::to_string(rss_end));
  RecordProperty("frames_answered_at_warm", std::to_string(hands_at_warm));

  EXPECT_GT(rss_end, 0) << "the node is gone";
  EXPECT_EQ(0, g_non_finite);
  EXPECT_GT(g_hands, frames / 4);
  EXPECT_GT(g_velocities, 0);
  ASSERT_GT(rss_warm, 0);
  if (kJudgeMemory)
  {
    EXPECT_LE(rss_max_after_warm - rss_warm, 2L * 1048576) << "the node's resident memory grew after warm-up";
  }
}

}  // namespace
}  // namespace tavrel_kinect

int main(int argc, char** argv)
{
  return tavrel_kinect::test::runTestNode(argc, argv, "long_run_test");
}

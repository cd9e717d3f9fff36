// Soak: the frame cycle driven through many frames of varied input (idle
// poses, the gestures into calibration, the turtle drive and distance mode,
// left-hand toggles, non-finite joints, empty skeleton lists, unpaired
// stamps, camera restarts and malformed clouds), checking that every command
// is finite, every bad cloud is refused, the modes keep cycling, and the
// resident memory stays flat once warmed up.
//
// TAVREL_SOAK_FRAMES sets the number of frames (default one million, a few
// seconds in an optimised build). Under AddressSanitizer the default is
// 100000 frames and the memory is not judged: the sanitizer holds freed
// blocks in quarantine on purpose.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <string>

#include <unistd.h>

#include "frame_script.h"

#if defined(__SANITIZE_ADDRESS__)
#define TAVREL_SOAK_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVREL_SOAK_UNDER_ASAN 1
#endif
#endif

namespace tavrel_kinect
{
namespace
{

using script::Pose;

#ifdef TAVREL_SOAK_UNDER_ASAN
const bool kJudgeMemory = false;
const long kDefaultFrames = 100000;
#else
const bool kJudgeMemory = true;
const long kDefaultFrames = 1000000;
#endif

/** Resident set size of this process, bytes. */
long residentBytes()
{
  long pages = 0, resident = 0;
  std::ifstream statm("/proc/self/statm");
  statm >> pages >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

class CountingOutputs : public FrameOutputs
{
public:
  long hand_clouds = 0, hands = 0, velocities = 0, non_finite = 0, refused = 0;
  void publishHandCloud(int, const sensor_msgs::PointCloud2&) override { ++hand_clouds; }
  void publishHands(const body_msgs::Hands&) override { ++hands; }
  void publishVelocity(const turtlesim::Velocity& v) override
  {
    ++velocities;
    if (!std::isfinite(v.linear) || !std::isfinite(v.angular))
      ++non_finite;
  }
  void cloudRejected(const std::string&) override { ++refused; }
};

/** A console that only counts the lines that mark mode changes. */
struct ConsoleCounts
{
  long readouts = 0, calibration_switches = 0, prompts = 0;
};

ssize_t countWrite(void* cookie, const char* buf, size_t size)
{
  ConsoleCounts& c = *static_cast<ConsoleCounts*>(cookie);
  const std::string s(buf, size);
  for (size_t at = s.find("Distanca"); at != std::string::npos; at = s.find("Distanca", at + 1))
    ++c.readouts;
  for (size_t at = s.find("Usli u calib flag"); at != std::string::npos; at = s.find("Usli u calib flag", at + 1))
    ++c.calibration_switches;
  for (size_t at = s.find("Kalibracija u toku"); at != std::string::npos; at = s.find("Kalibracija u toku", at + 1))
    ++c.prompts;
  return ssize_t(size);
}

/** Damages a good cloud in one of the ways a faulty peer might. */
void damage(sensor_msgs::PointCloud2& c, int how)
{
  switch (how)
  {
    case 0:
      c.width = std::max(c.width, 1u);
      c.row_step = c.width * c.point_step;
      c.data.resize(c.data.size() / 2);
      break;
    case 1:
      c.point_step = 0;
      break;
    case 2:
      c.fields[2].offset = c.point_step;
      break;
    case 3:
      c.fields.erase(c.fields.begin() + 1);
      break;
    case 4:
      c.fields[0].datatype = sensor_msgs::PointField::FLOAT64;
      break;
    case 5:
      c.width = 1u << 16;
      c.height = 1u << 16;
      break;
    case 6:
      c.height = 0xFFFFFFFFu;
      c.width = 0;
      break;
    default:
      c.row_step = c.row_step ? c.row_step - 1 : 0xFFFFFFFFu;
      c.width = c.width ? c.width : 1;
      break;
  }
}

/** Chooses each frame's pose: episodes of gestures and drives, with jitter. */
class Scenario
{
public:
  explicit Scenario(uint32_t seed) : rng_(seed) {}

  Pose next()
  {
    if (queue_.empty())
      plan();
    Pose p = queue_.front();
    queue_.erase(queue_.begin());
    jitter(p);
    return p;
  }
  std::mt19937& rng() { return rng_; }

private:
  double uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng_); }

  void plan()
  {
    const Pose start;
    if (!RECOG_FLAG)
    {
      // In the drive or distance mode: arms anywhere between down, spread and up.
      for (int k = 0; k < 10; ++k)
      {
        const double r = uniform(0.0, 1.0);
        queue_.push_back(r < 0.4 ? Pose().armsSpread(uniform(0.0, 0.7)) : r < 0.8 ? Pose().armsUp(uniform(0.0, 0.6)) : Pose());
      }
      return;
    }
    const int episode = std::uniform_int_distribution<int>(0, 9)(rng_);
    if (episode < 4)
    {
      const int n = std::uniform_int_distribution<int>(3, 30)(rng_);
      for (int k = 0; k < n; ++k)
        queue_.push_back(Pose());
    }
    else if (episode < 6)
      queue_.insert(queue_.end(), { Pose().handsTogether(), Pose().rightHandOn(start.skel.left_shoulder), Pose() });
    else if (episode < 8)
      queue_.insert(queue_.end(), { Pose().handsTogether(), Pose().rightHandOn(start.skel.left_hip), Pose() });
    else if (episode < 9)
      queue_.insert(queue_.end(), { Pose().handsTogether(), Pose().rightHandOn(start.skel.left_elbow), Pose() });
    else
    {
      // A hand on the head, a knee or the torso: reports only.
      const body_msgs::SkeletonJoint* joints[] = { &start.skel.head, &start.skel.left_knee, &start.skel.torso,
                                                   &start.skel.right_hip };
      queue_.push_back(Pose().rightHandOn(*joints[std::uniform_int_distribution<int>(0, 3)(rng_)]));
      queue_.push_back(Pose());
    }
  }

  void jitter(Pose& p)
  {
    // A tracker's noise of a few millimetres: enough to vary every frame,
    // too little to break a touch.
    for (body_msgs::SkeletonJoint* j : { &p.skel.left_hand, &p.skel.right_hand, &p.skel.head, &p.skel.torso })
    {
      j->position.x += uniform(-0.004, 0.004);
      j->position.y += uniform(-0.004, 0.004);
      j->position.z += uniform(-0.004, 0.004);
    }
  }

  std::mt19937 rng_;
  std::vector<Pose> queue_;
};

TEST(Soak, MemoryStaysFlatAndEveryCommandIsFinite)
{
  const char* env = std::getenv("TAVREL_SOAK_FRAMES");
  const long frames = env ? std::atol(env) : kDefaultFrames;
  ASSERT_GE(frames, 10000);
  const long warm_up = std::max(10000L, frames / 10);

  ConsoleCounts counts;
  cookie_io_functions_t io = { nullptr, countWrite, nullptr, nullptr };
  std::FILE* console = fopencookie(&counts, "w", io);
  std::FILE* previous = setConsoleStream(console);
  resetProcessState();

  CountingOutputs out;
  HandDetector detector(out);
  Scenario scenario(20261215u);
  std::mt19937& rng = scenario.rng();
  std::uniform_real_distribution<double> chance(0.0, 1.0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();

  long bad_clouds = 0, empty_lists = 0, unpaired = 0, restarts = 0;
  uint32_t skel_seq = 0, cloud_seq = 0;
  ros::Time t(1000, 0);
  const long rss_start = residentBytes();
  long rss_warm = 0;

  for (long frame = 0; frame < frames; ++frame)
  {
    if (frame == warm_up)
      rss_warm = residentBytes();
    Pose pose = scenario.next();
    const double fault = chance(rng);
    if (fault < 0.01)
      Pose::set(pose.skel.left_hand, nan, nan, nan, std::numeric_limits<float>::quiet_NaN());
    else if (fault < 0.02)
      Pose::set(pose.skel.right_shoulder, inf, -inf, 1e300);
    else if (fault < 0.025)
      pose.skel.left_shoulder.position.x = 1e300;

    t += ros::Duration(0, 33333333);
    auto skels = boost::make_shared<body_msgs::Skeletons>();
    if (chance(rng) < 0.01)
      ++empty_lists;
    else
      skels->skeletons.push_back(pose.skel);
    script::stamped(*skels, ++skel_seq, t);
    detector.skelcb(skels);

    if (chance(rng) < 0.002)
    {
      cloud_seq = 0;  // the camera driver restarts
      ++restarts;
    }
    const int points = std::uniform_int_distribution<int>(0, 12)(rng);
    auto cloud = boost::make_shared<sensor_msgs::PointCloud2>(script::cloudOf(pose, points));
    if (chance(rng) < 0.05)
    {
      auto bad = boost::make_shared<sensor_msgs::PointCloud2>(*cloud);
      damage(*bad, std::uniform_int_distribution<int>(0, 7)(rng));
      script::stamped(*bad, cloud_seq + 1, t);
      detector.cloudcb(bad);
      ++bad_clouds;
    }
    ros::Time cloud_stamp = t;
    if (chance(rng) < 0.02)
    {
      cloud_stamp += ros::Duration(0.5);
      ++unpaired;
    }
    script::stamped(*cloud, ++cloud_seq, cloud_stamp);
    detector.cloudcb(cloud);
  }
  const long rss_end = residentBytes();

  setConsoleStream(previous);
  std::fclose(console);

  std::printf("soak: %ld frames (%ld bad clouds, %ld empty skeleton lists, %ld unpaired stamps, %ld camera "
              "restarts)\n",
              frames, bad_clouds, empty_lists, unpaired, restarts);
  std::printf("soak: %ld Hands, %ld hand clouds, %ld velocity commands, %ld distance read-outs, %ld switches "
              "into calibration mode\n",
              out.hands, out.hand_clouds, out.velocities, counts.readouts, counts.calibration_switches);
  std::printf("soak: resident memory %.1f MiB at start, %.1f MiB after %ld frames, %.1f MiB at the end\n",
              rss_start / 1048576.0, rss_warm / 1048576.0, warm_up, rss_end / 1048576.0);
  RecordProperty("frames", std::to_string(frames));
  RecordProperty("rss_start_bytes", std::to_string(rss_start));
  RecordProperty("rss_warm_bytes", std::to_string(rss_warm));
  RecordProperty("rss_end_bytes", std::to_string(rss_end));

  EXPECT_EQ(0, out.non_finite);
  EXPECT_EQ(bad_clouds, out.refused);
  // The modes kept cycling: the drive and the distance read-out both ran
  // many times, and the one-time calibration prompted exactly once.
  EXPECT_GT(out.velocities, 10 * 100);
  EXPECT_GT(counts.readouts, 10 * 21);
  EXPECT_EQ(1, counts.prompts);
  EXPECT_EQ(11, detector.calibNum);
  EXPECT_LE(detector.calibData.size(), 10u);
  EXPECT_GT(out.hands, frames / 2);
  if (kJudgeMemory)
  {
    // Growth of a few bytes a frame would show as megabytes here.
    EXPECT_LE(rss_end - rss_warm, 2L * 1048576) << "resident memory grew after warm-up";
  }
}

}  // namespace
}  // namespace tavrel_kinect

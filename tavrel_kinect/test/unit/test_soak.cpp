// Soak: the frame cycle driven through many frames of varied input (idle
// poses, the gestures into calibration, the turtle drive and distance mode,
// left-hand toggles, non-finite joints, empty skeleton lists, unpaired
// stamps, clouds that come after the next skeleton, camera restarts and
// damaged clouds), checking that every command
// is finite, that exactly the unreadable clouds whose frames read them (at a
// tracked hand) are refused and that those frames put out nothing else, that
// the detector keeps answering to the end, that the modes keep cycling
// without losing or adding a command or a read-out, that the calibration
// happens once, and that the resident memory stays flat once warmed up.
// It runs under each combination of the pairing and touch rules a detector
// can be given (the newest or the nearest-stamp pairing, the joint or the
// depth touch rules), and twice more with the hand's own points and the shape
// call, one after the other; with the depth rules the gestures are held as
// long as those rules want them and the cloud shows the body under the hand
// (one surface for the hand's own points).
//
// TAVREL_SOAK_FRAMES sets the number of frames, shared evenly by the six
// combinations (default one million, a few seconds in an optimised build; at
// least 120000). Under AddressSanitizer the default is 120000 frames and the
// memory is not judged: the sanitizer holds freed blocks in quarantine on
// purpose.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "frame_script.h"
#include "process_memory.h"
#include "tavrel_kinect/cloud_layout.h"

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

using test::Person;

#ifdef TAVREL_SOAK_UNDER_ASAN
const bool kJudgeMemory = false;
const long kDefaultFrames = 120000;  // 20000 for each of the six combinations, the least they take
#else
const bool kJudgeMemory = true;
const long kDefaultFrames = 1000000;
#endif

using test::residentBytes;

/** Counts what goes out; of the console only the lines that mark mode changes. */
class CountingOutputs : public FrameOutputs
{
public:
  long hand_clouds = 0, hands = 0, velocities = 0, non_finite = 0, refused = 0;
  long readouts = 0, calibration_switches = 0, prompts = 0, console_writes = 0;

  /** Everything put out but refusals. */
  long outputs() const { return hand_clouds + hands + velocities + console_writes; }

  void publishHandCloud(HandSide, const sensor_msgs::PointCloud2&) override { ++hand_clouds; }
  void publishHands(const body_msgs::Hands&) override { ++hands; }
  void publishVelocity(const turtlesim::Velocity& v) override
  {
    ++velocities;
    if (!std::isfinite(v.linear) || !std::isfinite(v.angular))
      ++non_finite;
  }
  void writeConsole(const std::string& text) override
  {
    ++console_writes;
    readouts += occurrences(text, "Distanca");
    calibration_switches += occurrences(text, "Usli u calib flag");
    prompts += occurrences(text, "Kalibracija u toku");
  }
  void cloudRefused(const std::string&) override { ++refused; }

private:
  static long occurrences(const std::string& text, const char* word)
  {
    long n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
      ++n;
    return n;
  }
};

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
  /**
   * @param together, @p touch frames for which the hands stay together and a
   *        hand stays on a joint in a gesture.
   */
  Scenario(uint32_t seed, int together, int touch) : rng_(seed), together_(together), touch_(touch) {}

  /** The next frame's pose for a detector in @p mode. */
  Person next(Mode mode)
  {
    if (queue_.empty())
      plan(mode);
    Person p = queue_.front();
    queue_.erase(queue_.begin());
    jitter(p);
    return p;
  }
  std::mt19937& rng() { return rng_; }

private:
  double uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng_); }

  void plan(Mode mode)
  {
    const Person start;
    if (mode != Mode::kRecognition)
    {
      // In the drive or distance mode: arms anywhere between down, spread and up.
      for (int k = 0; k < 10; ++k)
      {
        const double r = uniform(0.0, 1.0);
        queue_.push_back(r < 0.4   ? Person().armsSpread(uniform(0.0, 0.7))
                         : r < 0.8 ? Person().armsUp(uniform(0.0, 0.6))
                                   : Person());
      }
      return;
    }
    const int episode = std::uniform_int_distribution<int>(0, 9)(rng_);
    if (episode < 4)
    {
      const int n = std::uniform_int_distribution<int>(3, 30)(rng_);
      for (int k = 0; k < n; ++k)
        queue_.push_back(Person());
    }
    else if (episode < 6)
      gesture(Person().rightHandOn(start.skel.left_shoulder));
    else if (episode < 8)
      gesture(Person().rightHandOn(start.skel.left_hip));
    else if (episode < 9)
      gesture(Person().rightHandOn(start.skel.left_elbow));
    else
    {
      // A hand on the head, a knee or the torso: reports only.
      const body_msgs::SkeletonJoint* joints[] = { &start.skel.head, &start.skel.left_knee, &start.skel.torso,
                                                   &start.skel.right_hip };
      queue_.insert(queue_.end(), size_t(touch_),
                    Person().rightHandOn(*joints[std::uniform_int_distribution<int>(0, 3)(rng_)]));
      queue_.push_back(Person());
    }
  }

  /** Hands together, then @p touch, then the standing person. */
  void gesture(const Person& touch)
  {
    queue_.insert(queue_.end(), size_t(together_), Person().handsTogether());
    queue_.insert(queue_.end(), size_t(touch_), touch);
    queue_.push_back(Person());
  }

  void jitter(Person& p)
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
  int together_, touch_;
  std::vector<Person> queue_;
};

struct SoakRules
{
  const char* name;
  PairingRule pairing;
  TouchRules touch_rules;
  HandPointsRule hand_points = HandPointsRule::kSphere;
  HandStateRule hand_state = HandStateRule::kRatio;
};

const SoakRules kRules[] = {
  { "newest_joints", PairingRule::kNewest, TouchRules::kJoints },
  { "nearest_joints", PairingRule::kNearest, TouchRules::kJoints },
  { "newest_depth", PairingRule::kNewest, TouchRules::kDepth },
  { "nearest_depth", PairingRule::kNearest, TouchRules::kDepth },
  { "newest_joints_hand_shape", PairingRule::kNewest, TouchRules::kJoints, HandPointsRule::kHand, HandStateRule::kShape },
  { "nearest_depth_hand_shape", PairingRule::kNearest, TouchRules::kDepth, HandPointsRule::kHand, HandStateRule::kShape },
};

class Soak : public ::testing::TestWithParam<SoakRules>
{
};

TEST_P(Soak, MemoryStaysFlatAndEveryCommandIsFinite)
{
  const char* env = std::getenv("TAVREL_SOAK_FRAMES");
  const long frames = (env ? std::atol(env) : kDefaultFrames) / long(std::size(kRules));
  // The memory is judged over the frames after the warm-up: there must be some.
  const long warm_up = std::max(10000L, frames / 10);
  ASSERT_GE(frames, 2 * warm_up) << "TAVREL_SOAK_FRAMES below " << 2 * warm_up * long(std::size(kRules));
  const long last_tenth = frames - frames / 10;

  DetectorSettings settings;
  settings.pairing = GetParam().pairing;
  settings.touch_rules = GetParam().touch_rules;
  settings.hand_points = GetParam().hand_points;
  settings.hand_state = GetParam().hand_state;
  const bool depth = settings.touch_rules == TouchRules::kDepth;
  const double body_spacing = settings.hand_points == HandPointsRule::kHand ? test::kJoinedBodySpacing : 0.025;
  CountingOutputs out;
  HandDetector detector(out, settings);
  // The depth rules want the hands together and a touch for several updates,
  // and see a touch only where the cloud shows the body under the hand.
  Scenario scenario(20261215u, depth ? settings.depth_touch.handsFrames : 1,
                    depth ? settings.depth_touch.touchFrames : 1);
  std::mt19937& rng = scenario.rng();
  std::uniform_real_distribution<double> chance(0.0, 1.0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();

  long bad_clouds = 0, empty_lists = 0, unpaired = 0, restarts = 0, late_clouds = 0;
  sensor_msgs::PointCloud2ConstPtr late;
  // Damaged clouds that their frame read (refused or not), and refusals that
  // came with other outputs of their frame.
  long unreadable_read = 0, readable_read = 0, refusals_with_outputs = 0, first_wrong_refusal = -1;
  // Completed drives and stays in distance mode: the detector left the mode.
  long drives = 0, distance_stays = 0;
  long hands_at_last_tenth = 0, drives_at_last_tenth = 0, distance_stays_at_last_tenth = 0;
  Mode mode = detector.mode();
  auto noteMode = [&] {
    if (detector.mode() == mode)
      return;
    if (mode == Mode::kCalibration)
      ++drives;
    else if (mode == Mode::kDistance)
      ++distance_stays;
    mode = detector.mode();
  };
  // Delivers one message and checks the frame it may complete: the frame
  // reads its cloud when the skeleton has a tracked hand (NaN confidences
  // count as tracked), and refuses it, with nothing else put out, exactly
  // when it cannot be read.
  long frame = 0;
  sensor_msgs::PointCloud2ConstPtr damaged;  // the latest damaged cloud: it pairs before the next cloud comes, or never
  auto deliver = [&](const std::function<void()>& offer) {
    const Pairing& pairing = detector.pairing();
    const body_msgs::SkeletonsConstPtr skeletons_before = pairing.pairedSkeletons();
    const sensor_msgs::PointCloud2ConstPtr cloud_before = pairing.pairedCloud();
    const long refused_before = out.refused, outputs_before = out.outputs();
    offer();
    noteMode();
    const body_msgs::SkeletonsConstPtr& s = pairing.pairedSkeletons();
    const sensor_msgs::PointCloud2ConstPtr& c = pairing.pairedCloud();
    const bool paired = s && (s != skeletons_before || c != cloud_before);
    const bool read = paired && !s->skeletons.empty() &&
                      (!(s->skeletons[0].left_hand.confidence < 0.5f) ||
                       !(s->skeletons[0].right_hand.confidence < 0.5f));
    const bool unreadable = read && !checkCloudLayout(*c).empty();
    if (read && c == damaged)
      ++(unreadable ? unreadable_read : readable_read);
    if (out.refused - refused_before != (unreadable ? 1 : 0) && first_wrong_refusal < 0)
      first_wrong_refusal = frame;
    if (out.refused != refused_before && out.outputs() != outputs_before)
      ++refusals_with_outputs;
  };
  uint32_t skel_seq = 0, cloud_seq = 0;
  ros::Time t(1000, 0);
  const long rss_start = residentBytes();
  long rss_warm = 0;

  for (; frame < frames; ++frame)
  {
    if (frame == warm_up)
      rss_warm = residentBytes();
    if (frame == last_tenth)
    {
      hands_at_last_tenth = out.hands;
      drives_at_last_tenth = drives;
      distance_stays_at_last_tenth = distance_stays;
    }
    Person pose = scenario.next(detector.mode());
    const double fault = chance(rng);
    if (fault < 0.01)
      test::setJoint(pose.skel.left_hand, nan, nan, nan, std::numeric_limits<float>::quiet_NaN());
    else if (fault < 0.02)
      test::setJoint(pose.skel.right_shoulder, inf, -inf, 1e300);
    else if (fault < 0.025)
      pose.skel.left_shoulder.position.x = 1e300;

    t += ros::Duration(0, 33333333);
    auto skels = boost::make_shared<body_msgs::Skeletons>();
    if (chance(rng) < 0.01)
      ++empty_lists;
    else
      skels->skeletons.push_back(pose.skel);
    test::stamped(*skels, ++skel_seq, t);
    deliver([&] { detector.onSkeletons(skels); });
    if (late)
    {
      deliver([&] { detector.onCloud(late); });
      late.reset();
    }

    if (chance(rng) < 0.002)
    {
      cloud_seq = 0;  // the camera driver restarts
      ++restarts;
    }
    const int points = std::uniform_int_distribution<int>(0, 12)(rng);
    auto cloud =
        boost::make_shared<sensor_msgs::PointCloud2>(depth ? test::bodyCloudOf(pose, points, body_spacing) : test::cloudOf(pose, points));
    if (chance(rng) < 0.05)
    {
      auto bad = boost::make_shared<sensor_msgs::PointCloud2>(*cloud);
      damage(*bad, std::uniform_int_distribution<int>(0, 7)(rng));
      test::stamped(*bad, cloud_seq + 1, t);
      damaged = bad;
      deliver([&] { detector.onCloud(bad); });
      ++bad_clouds;
    }
    ros::Time cloud_stamp = t;
    if (chance(rng) < 0.02)
    {
      cloud_stamp += ros::Duration(0.5);
      ++unpaired;
    }
    test::stamped(*cloud, ++cloud_seq, cloud_stamp);
    if (chance(rng) < 0.02)
    {
      late = cloud;  // after the next frame's skeleton
      ++late_clouds;
      continue;
    }
    deliver([&] { detector.onCloud(cloud); });
  }
  const long rss_end = residentBytes();

  std::printf("soak: %s\n", script::rulesName(settings).c_str());
  std::printf("soak: %ld frames (%ld damaged clouds, %ld of them read and refused, %ld read as they are; %ld "
              "empty skeleton lists, %ld unpaired stamps, %ld clouds after the next skeleton, %ld camera restarts)\n",
              frames, bad_clouds, unreadable_read, readable_read, empty_lists, unpaired, late_clouds, restarts);
  std::printf("soak: %ld Hands, %ld hand clouds, %ld velocity commands in %ld drives, %ld distance read-outs in "
              "%ld stays, %ld switches into calibration mode\n",
              out.hands, out.hand_clouds, out.velocities, drives, out.readouts, distance_stays,
              out.calibration_switches);
  std::printf("soak: in the last %ld frames %ld Hands, %ld drives, %ld stays in distance mode\n", frames - last_tenth,
              out.hands - hands_at_last_tenth, drives - drives_at_last_tenth,
              distance_stays - distance_stays_at_last_tenth);
  std::printf("soak: resident memory %.1f MiB at start, %.1f MiB after %ld frames, %.1f MiB at the end\n",
              rss_start / 1048576.0, rss_warm / 1048576.0, warm_up, rss_end / 1048576.0);
  RecordProperty("frames", std::to_string(frames));
  RecordProperty("rss_start_bytes", std::to_string(rss_start));
  RecordProperty("rss_warm_bytes", std::to_string(rss_warm));
  RecordProperty("rss_end_bytes", std::to_string(rss_end));

  EXPECT_EQ(0, out.non_finite);
  EXPECT_EQ(-1, first_wrong_refusal) << "a damaged cloud refused or let through against the rule";
  EXPECT_EQ(unreadable_read, out.refused);
  EXPECT_EQ(0, refusals_with_outputs) << "a refused frame put out more than its refusal";
  EXPECT_GT(unreadable_read, 0);
  EXPECT_GT(readable_read, 0) << "no damaged but readable cloud was read";
  // The modes kept cycling: the drive and the distance read-out both ran
  // many times, each to its full length (no command or read-out lost or
  // added, whatever the faults in between) ...
  EXPECT_GT(out.velocities, 10 * TurtleDrive::kCommands);
  EXPECT_GT(out.readouts, 10 * DistanceReadout::kReadouts);
  EXPECT_EQ(TurtleDrive::kCommands * drives + detector.drive().commandsSent(), out.velocities);
  EXPECT_EQ(DistanceReadout::kReadouts * distance_stays + detector.readout().readoutsDone(), out.readouts);
  // ... and the one-time calibration prompted and measured exactly once.
  EXPECT_EQ(1, out.prompts);
  EXPECT_TRUE(detector.calibration().calibrated());
  EXPECT_EQ(ArmCalibration::kFrames, detector.calibration().framesDone());
  EXPECT_EQ(size_t(ArmCalibration::kFrames), detector.calibration().measurements().size());
  // The detector kept answering, to the end.
  EXPECT_GT(out.hands, frames / 2);
  EXPECT_GT(out.hands - hands_at_last_tenth, (frames - last_tenth) / 2);
  EXPECT_GT(drives - drives_at_last_tenth, 0);
  EXPECT_GT(distance_stays - distance_stays_at_last_tenth, 0);
  if (kJudgeMemory)
  {
    // Growth of a few bytes a frame would show as megabytes here.
    EXPECT_LE(rss_end - rss_warm, 2L * 1048576) << "resident memory grew after warm-up";
  }
}

INSTANTIATE_TEST_SUITE_P(Rules, Soak, ::testing::ValuesIn(kRules),
                         [](const ::testing::TestParamInfo<SoakRules>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavrel_kinect

// The depth touch rules inside the detector: the demo's synthetic person,
// whose touches are real touches (its hands are on the body in the cloud),
// through a detector with the joint rules and one with the depth rules,
// frame by frame and without a master. With the depth rules the gestures run
// through the same arm states, with the same notices and pose report texts,
// and end in the same modes: calibration done, 100 turtle commands, 21
// distance read-outs, the left hand switched on and off.
#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <body_msgs/Skeletons.h>
#include <sensor_msgs/PointCloud2.h>

#include "tavrel_kinect/frame_outputs.h"
#include "tavrel_kinect/hand_detector.h"
#include "frame_script.h"
#include "tavrel_kinect_synthetic/renderer.h"
#include "tavrel_kinect_synthetic/script.h"

namespace tavrel_kinect
{
namespace
{

namespace ts = tavrel_kinect_synthetic;

/** What one detector put out: its console, its turtle commands, its mode after each frame. */
class RunOutputs : public FrameOutputs
{
public:
  void publishHandCloud(HandSide, const sensor_msgs::PointCloud2&) override {}
  void publishHands(const body_msgs::Hands&) override {}
  void publishVelocity(const turtlesim::Velocity&) override { ++commands; }
  void writeConsole(const std::string& text) override { console += text; }
  void cloudRefused(const std::string& defect) override { refused += defect; }
  void frameFinished(const FrameSummary& s) override
  {
    if (modes.empty() || modes.back() != s.mode())
      modes.push_back(s.mode());
  }

  std::string console, refused;
  int commands = 0;
  std::vector<Mode> modes;  ///< each change of mode, in order
};

DetectorSettings depthRules()
{
  DetectorSettings settings;
  settings.touch_rules = TouchRules::kDepth;
  return settings;
}

long count(const std::string& text, const std::string& what)
{
  long n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
    ++n;
  return n;
}

/** The gesture notices of @p console in order, one letter each: H hands together, C calibration, 1/0 left hand. */
std::string gestureSequence(const std::string& console)
{
  std::string out;
  for (size_t i = 0; i < console.size(); ++i)
  {
    if (console.compare(i, 13, "HANDSTOGETHER") == 0)
      out += 'H';
    else if (console.compare(i, 17, "Usli u calib flag") == 0)
      out += 'C';
    else if (console.compare(i, 7, "LHAND 1") == 0)
      out += '1';
    else if (console.compare(i, 7, "LHAND 0") == 0)
      out += '0';
  }
  return out;
}

struct ScriptFrame
{
  sensor_msgs::PointCloud2Ptr cloud;
  body_msgs::SkeletonsPtr skeletons;
};

/** Frame @p frame of @p script, as the demo's camera and tracker make it (the tracker's skeleton once it has the person). */
ScriptFrame scriptFrame(const ts::Script& script, const ts::CameraModel& cam, int frame, ts::DepthImage& image)
{
  const double rate = 30.0;
  const ts::BodyPose pose = script.poseAt(frame);
  const uint64_t seed = (uint64_t(1) << 32) ^ uint64_t(frame);
  ts::renderDepth(cam, script.shape().cameraHeight, ts::bodyPrimitives(script.shape(), pose), seed, image);
  ScriptFrame f;
  f.cloud.reset(new sensor_msgs::PointCloud2);
  ts::fillCloud(cam, image, *f.cloud);
  f.cloud->header.seq = uint32_t(frame + 1);
  f.cloud->header.stamp = ros::Time(1000.0 + frame / rate);
  f.skeletons.reset(new body_msgs::Skeletons);
  f.skeletons->header = f.cloud->header;
  if (script.trackedAt(frame))
    f.skeletons->skeletons.push_back(ts::makeSkeleton(script.shape(), pose, 0.002, seed));
  return f;
}

TEST(DepthTouchRun, TheDemoScriptRunsThroughTheSameGesturesWithTheDepthRules)
{
  const ts::Script script = ts::makeScript("full", 30.0);
  const ts::CameraModel cam = ts::CameraModel::withResolution(320, 240);
  ts::DepthImage image;
  RunOutputs joints, depth;
  HandDetector byJoints(joints), byDepth(depth, depthRules());
  ASSERT_EQ(byDepth.touchRules(), TouchRules::kDepth);
  ASSERT_EQ(byJoints.touchRules(), TouchRules::kJoints);
  for (int frame = 0; frame < script.frames(); ++frame)
  {
    const ScriptFrame f = scriptFrame(script, cam, frame, image);
    for (HandDetector* d : { &byJoints, &byDepth })
    {
      d->onCloud(f.cloud);
      d->onSkeletons(f.skeletons);
    }
  }
  EXPECT_TRUE(depth.refused.empty()) << depth.refused;

  // The joint rules: the script's gestures as the demo shows them.
  const std::string expected = gestureSequence(joints.console);
  ASSERT_NE(expected.find('C'), std::string::npos) << "the script enters calibration with the joint rules";
  EXPECT_EQ(joints.commands, 100);
  EXPECT_EQ(gestureSequence(depth.console), expected) << "depth console:\n" << depth.console;
  EXPECT_EQ(depth.modes, joints.modes);
  EXPECT_EQ(depth.commands, 100);
  EXPECT_EQ(count(depth.console, "Usli u calib flag\n"), 1);
  EXPECT_EQ(count(depth.console, " RHANDP i LHAND\n"), count(joints.console, " RHANDP i LHAND\n"));
  EXPECT_GT(count(depth.console, "Clean state machine \n"), 0);
}

TEST(DepthTouchRun, ACopyOfTheDetectorTakesTheDepthEvidenceOnAsItsOwn)
{
  // The detector with the joint rules has no depth evidence to show.
  RunOutputs outputs;
  EXPECT_EQ(HandDetector(outputs).depthTouch(), nullptr);

  const ts::Script script = ts::makeScript("short", 30.0);
  const ts::CameraModel cam = ts::CameraModel::withResolution(320, 240);
  ts::DepthImage image;
  HandDetector original(outputs, depthRules());
  ASSERT_NE(original.depthTouch(), nullptr) << "the depth rules asked for";
  int frame = 0;
  for (; frame < script.frames() && !original.depthTouch()->handsTogether(); ++frame)
  {
    const ScriptFrame f = scriptFrame(script, cam, frame, image);
    original.onCloud(f.cloud);
    original.onSkeletons(f.skeletons);
  }
  ASSERT_TRUE(original.depthTouch()->handsTogether()) << "the short script brings the hands together";

  HandDetector copy(original);
  ASSERT_NE(copy.depthTouch(), nullptr);
  EXPECT_NE(copy.depthTouch(), original.depthTouch());
  EXPECT_TRUE(copy.depthTouch()->handsTogether()) << "the run of frames with the hands together goes on in the copy";
  EXPECT_EQ(copy.depthTouch()->palmDistance(), original.depthTouch()->palmDistance());

  // Frames for the copy alone until its hands part: the original's evidence stays as it was.
  const double palms = original.depthTouch()->palmDistance();
  for (; frame < script.frames() && copy.depthTouch()->handsTogether(); ++frame)
  {
    const ScriptFrame f = scriptFrame(script, cam, frame, image);
    copy.onCloud(f.cloud);
    copy.onSkeletons(f.skeletons);
  }
  ASSERT_FALSE(copy.depthTouch()->handsTogether());
  EXPECT_TRUE(original.depthTouch()->handsTogether());
  EXPECT_EQ(original.depthTouch()->palmDistance(), palms);
}

/** Hand clouds and Hands messages as their bytes, refusals as their texts, in order. */
class ByteOutputs : public FrameOutputs
{
public:
  void publishHandCloud(HandSide side, const sensor_msgs::PointCloud2& cloud) override
  {
    const std::vector<uint8_t> b = script::encode(cloud);
    published.push_back(std::string(side == HandSide::kLeft ? "0:" : "1:") + std::string(b.begin(), b.end()));
  }
  void publishHands(const body_msgs::Hands& hands) override
  {
    const std::vector<uint8_t> b = script::encode(hands);
    published.push_back("h:" + std::string(b.begin(), b.end()));
  }
  void publishVelocity(const turtlesim::Velocity&) override {}
  void writeConsole(const std::string&) override {}
  void cloudRefused(const std::string& defect) override { refused.push_back(defect); }

  std::vector<std::string> published, refused;
};

/**
 * The calibration gesture through a detector with @p rules: the hands
 * together for @p together frames, then the right hand on the left shoulder
 * for 2, then one frame with the arms spread, the cloud with the body under
 * the hand (@p body) or only the hands, in the air. The depth rules want
 * the hands together in @p hands_frames updates.
 */
Mode afterCalibrationGesture(TouchRules rules, int together, bool body, int hands_frames)
{
  DetectorSettings settings;
  settings.touch_rules = rules;
  settings.depth_touch.handsFrames = hands_frames;
  ByteOutputs out;
  HandDetector detector(out, settings);
  const test::Person start;
  std::vector<test::Person> poses(size_t(together), test::Person().handsTogether());
  poses.insert(poses.end(), 2, test::Person().rightHandOn(start.skel.left_shoulder));
  poses.push_back(test::Person().armsSpread(0.5));
  std::vector<script::Record> records;
  for (size_t i = 0; i < poses.size(); ++i)
    script::addFrame(records, poses[i], uint32_t(i + 1), script::preludeStamp(i), body);
  for (const script::Record& r : records)
    script::deliver(detector, r);
  return detector.mode();
}

// The depth rules decide the gestures inside the detector, with the
// thresholds its settings give them: a touch the cloud does not show, or
// hands together for fewer updates than the rules want, switch nothing,
// where the joint rules switch into calibration.
TEST(DepthTouchRun, TheDepthRulesDecideTheDetectorsGestures)
{
  const int wanted = DepthTouchSettings().handsFrames;
  const struct
  {
    const char* name;
    int together;
    bool body;
    int hands_frames;
    Mode joints, depth;
  } cases[] = {
    { "hands together for 3 frames, the hand on the body", 3, true, wanted, Mode::kCalibration, Mode::kCalibration },
    { "the hand over the shoulder in the air", 3, false, wanted, Mode::kCalibration, Mode::kRecognition },
    { "hands together for 2 frames only", 2, true, wanted, Mode::kCalibration, Mode::kRecognition },
    { "hands together for 3 frames, the rules set to want 4", 3, true, 4, Mode::kCalibration, Mode::kRecognition },
    { "hands together for 2 frames, the rules set to want 2", 2, true, 2, Mode::kCalibration, Mode::kCalibration },
  };
  ASSERT_EQ(wanted, 3) << "the cases above count the frames the default wants";
  for (const auto& c : cases)
  {
    EXPECT_EQ(afterCalibrationGesture(TouchRules::kJoints, c.together, c.body, c.hands_frames), c.joints) << c.name;
    EXPECT_EQ(afterCalibrationGesture(TouchRules::kDepth, c.together, c.body, c.hands_frames), c.depth) << c.name;
  }
}

TEST(DepthTouchRun, NoSeedOfTheFuzzCorpusCrashesTheDepthRules)
{
  // Malformed clouds and skeletons of every kind, each seed under its own
  // pairing rule: with the depth rules nothing crashes (under the sanitizers
  // too) and the detector refuses the same clouds. Most seeds end before the
  // rules run, on a refused cloud; the depth rules' own seeds and
  // TheDepthRulesDecideTheDetectorsGestures show them at work. (What the
  // detector publishes may differ: a gesture the joints find may not be
  // confirmed, and then no calibration frame lists the hands twice.)
  DIR* dir = opendir(TAVREL_FUZZ_CORPUS_DIR);
  ASSERT_NE(dir, nullptr) << TAVREL_FUZZ_CORPUS_DIR;
  int seeds = 0;
  while (const dirent* e = readdir(dir))
  {
    if (e->d_name[0] == '.')
      continue;
    std::ifstream in(std::string(TAVREL_FUZZ_CORPUS_DIR) + "/" + e->d_name, std::ios::binary);
    const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ByteOutputs joints, depth;
    DetectorSettings jointRules = script::settingsOf(data.empty() ? 0 : data[0]);
    jointRules.touch_rules = TouchRules::kJoints;
    DetectorSettings depthRules = jointRules;
    depthRules.touch_rules = TouchRules::kDepth;
    HandDetector byJoints(joints, jointRules), byDepth(depth, depthRules);
    script::runScript(byJoints, data.data(), data.size());
    script::runScript(byDepth, data.data(), data.size());
    EXPECT_EQ(depth.refused, joints.refused) << e->d_name;
    EXPECT_EQ(depth.published.empty(), joints.published.empty()) << e->d_name;
    ++seeds;
  }
  closedir(dir);
  EXPECT_GT(seeds, 10);
}

}  // namespace
}  // namespace tavrel_kinect

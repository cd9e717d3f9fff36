// The whole demo run through one detector, frame by frame and without a
// master: the demo's full script at 640 x 480, rendered as the scene node
// renders it (its seeds, its stamp offsets; stamps from frame numbers), fed
// to a HandDetector, cloud first, then the skeletons. Every publication is
// reduced to a digest of its serialised bytes, one line per frame, and
// the console text is kept whole. Both must equal, byte for byte, what the
// detector put out for the same frames when they were recorded
// (test/data/golden_full_640x480.frames and .console).
//
// With TAVREL_UPDATE_GOLDEN=1 in the environment the run writes both files
// anew from what the detector puts out now, instead of comparing; for a
// change of behaviour that is meant, whose effect is then read in the diff.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <body_msgs/Hands.h>
#include <body_msgs/Skeletons.h>
#include <ros/serialization.h>
#include <sensor_msgs/PointCloud2.h>
#include <turtlesim/Velocity.h>

#include "tavrel_kinect/frame_outputs.h"
#include "tavrel_kinect/hand_classifier.h"
#include "tavrel_kinect/hand_detector.h"
#include "tavrel_kinect_synthetic/renderer.h"
#include "tavrel_kinect_synthetic/script.h"

namespace tavrel_kinect
{
namespace
{

namespace ts = tavrel_kinect_synthetic;

// ---- the scene node's frames -----------------------------------------------

/**
 * The frames the scene node publishes for one script, seed and resolution,
 * with its defaults otherwise (joint jitter 0.002 m, skeleton stamps offset
 * by up to -0.005 to +0.02 s), stamped 1000 s + frame / rate.
 */
class SceneFrames
{
public:
  SceneFrames(const std::string& script, int width, int height, int seed = 1, double rate = 30.0)
    : script_(ts::makeScript(script, rate))
    , cam_(ts::CameraModel::withResolution(width, height))
    , seed_(seed)
    , rate_(rate)
    , rng_(uint64_t(seed))
    , offset_(-0.25 * kMaxStampOffset, kMaxStampOffset)
  {
  }

  int frames() const { return script_.frames(); }

  /** Frame @p frame (frames are made in order from 0): the cloud, and the skeletons (null while untracked). */
  void make(int frame, sensor_msgs::PointCloud2Ptr& cloud, body_msgs::SkeletonsPtr& skeletons)
  {
    const ts::BodyPose pose = script_.poseAt(frame);
    const uint64_t frameSeed = (uint64_t(seed_) << 32) ^ uint64_t(frame);
    ts::renderDepth(cam_, script_.shape().cameraHeight, ts::bodyPrimitives(script_.shape(), pose), frameSeed,
                    image_);
    cloud.reset(new sensor_msgs::PointCloud2);
    ts::fillCloud(cam_, image_, *cloud);
    cloud->header.seq = ++cloudSeq_;
    cloud->header.stamp = ros::Time(1000.0 + frame / rate_);
    cloud->header.frame_id = kFrameId;
    skeletons.reset();
    if (!script_.trackedAt(frame))
      return;
    skeletons.reset(new body_msgs::Skeletons);
    skeletons->header.seq = ++skeletonSeq_;
    skeletons->header.stamp = cloud->header.stamp + ros::Duration(offset_(rng_));
    skeletons->header.frame_id = kFrameId;
    skeletons->skeletons.push_back(ts::makeSkeleton(script_.shape(), pose, kJointJitter, frameSeed));
  }

private:
  static constexpr double kMaxStampOffset = 0.02;
  static constexpr double kJointJitter = 0.002;
  static constexpr const char* kFrameId = "camera_rgb_optical_frame";

  ts::Script script_;
  ts::CameraModel cam_;
  ts::DepthImage image_;
  int seed_;
  double rate_;
  std::mt19937_64 rng_;
  std::uniform_real_distribution<double> offset_;
  uint32_t cloudSeq_ = 0, skeletonSeq_ = 0;
};

// ---- the digest of everything put out --------------------------------------

/** FNV-1a, 64 bits. */
uint64_t fnv1a(const std::vector<uint8_t>& bytes)
{
  uint64_t h = 1469598103934665603ull;
  for (uint8_t b : bytes)
  {
    h ^= b;
    h *= 1099511628211ull;
  }
  return h;
}

template <typename M>
uint64_t digestOf(const M& msg)
{
  std::vector<uint8_t> bytes(ros::serialization::serializationLength(msg));
  ros::serialization::OStream stream(bytes.data(), uint32_t(bytes.size()));
  ros::serialization::serialize(stream, msg);
  return fnv1a(bytes);
}

/**
 * One line per frame, "frame N:" and then each publication in order as
 * " WHAT#COUNT=DIGEST": "hand0"/"hand1" with the cloud's width, "hands[OC]"
 * (one letter per record, open or closed) with the record count,
 * "vel(LINEAR,ANGULAR)" with 0; and the console text as written. A refused
 * cloud shows in its frame's line as " refused(DEFECT)".
 */
class DigestOutputs : public FrameOutputs
{
public:
  void beginFrame(int frame) { line_ = "frame " + std::to_string(frame) + ":"; }
  void endFrame() { lines_ += line_ + "\n"; }

  void publishHandCloud(HandSide side, const sensor_msgs::PointCloud2& cloud) override
  {
    add(side == HandSide::kLeft ? "hand0" : "hand1", cloud.width, digestOf(cloud));
  }
  void publishHands(const body_msgs::Hands& hands) override
  {
    std::string states;
    for (const body_msgs::Hand& hand : hands.hands)
      states += hand.state == kClosedHandState ? 'C' : 'O';
    add("hands[" + states + "]", hands.hands.size(), digestOf(hands));
  }
  void publishVelocity(const turtlesim::Velocity& command) override
  {
    char what[64];
    std::snprintf(what, sizeof what, "vel(%.9g,%.9g)", command.linear, command.angular);
    add(what, 0, digestOf(command));
  }
  void writeConsole(const std::string& text) override { console_ += text; }
  void cloudRefused(const std::string& defect) override { line_ += " refused(" + defect + ")"; }

  const std::string& lines() const { return lines_; }
  const std::string& console() const { return console_; }

private:
  void add(const std::string& what, size_t count, uint64_t digest)
  {
    char text[128];
    std::snprintf(text, sizeof text, " %s#%zu=%016llx", what.c_str(), count,
                  static_cast<unsigned long long>(digest));
    line_ += text;
  }

  std::string line_, lines_, console_;
};

// ---- comparison ---------------------------------------------------------------

std::string readFile(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

/** @p text with line ends and other control characters escaped, so that blanks and line ends show. */
std::string visible(const std::string& text)
{
  std::string out;
  for (unsigned char c : text)
  {
    if (c == '\n')
      out += "\\n";
    else if (c == '\\')
      out += "\\\\";
    else if (c < 0x20 || c >= 0x7f)
    {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
    else
      out += char(c);
  }
  return out;
}

std::vector<std::string> splitLines(const std::string& text)
{
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

/** The first line in which the frame digests differ, both versions. */
std::string firstDifferingLine(const std::string& expected, const std::string& actual)
{
  const std::vector<std::string> e = splitLines(expected), a = splitLines(actual);
  for (size_t i = 0; i < std::max(e.size(), a.size()); ++i)
  {
    const std::string* el = i < e.size() ? &e[i] : nullptr;
    const std::string* al = i < a.size() ? &a[i] : nullptr;
    if (el && al && *el == *al)
      continue;
    std::ostringstream out;
    out << "first differing frame line: " << i + 1 << " (of " << e.size() << " expected, " << a.size() << " now)\n"
        << "  expected: " << (el ? *el : "(none)") << "\n"
        << "  now:      " << (al ? *al : "(none)");
    return out.str();
  }
  return "no line differs, yet the texts do (line ends?)";
}

/** The first byte offset at which the console texts differ, with the text around it. */
std::string firstDifferingByte(const std::string& expected, const std::string& actual)
{
  size_t i = 0;
  while (i < expected.size() && i < actual.size() && expected[i] == actual[i])
    ++i;
  const size_t from = i < 60 ? 0 : i - 60;
  const size_t line = 1 + size_t(std::count(expected.begin(), expected.begin() + long(std::min(i, expected.size())),
                                             '\n'));
  std::ostringstream out;
  out << "first differing byte: offset " << i << " (console line " << line << "; " << expected.size()
      << " bytes expected, " << actual.size() << " now)\n"
      << "  expected: ..." << visible(expected.substr(from, i - from)) << " >>>"
      << visible(expected.substr(std::min(i, expected.size()), 60)) << "\n"
      << "  now:      ..." << visible(actual.substr(from, i - from)) << " >>>"
      << visible(actual.substr(std::min(i, actual.size()), 60));
  return out.str();
}

// ---- renewal -------------------------------------------------------------------

/** Whether TAVREL_UPDATE_GOLDEN asks for the recording to be written anew (set, not empty, not "0"). */
bool updateRequested()
{
  const char* value = std::getenv("TAVREL_UPDATE_GOLDEN");
  return value != nullptr && *value != '\0' && std::string(value) != "0";
}

/** Writes @p text to @p path, replacing what was there; whether it all went out. */
bool writeFile(const std::string& path, const std::string& text)
{
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  return bool(out);
}

// ---- the run -------------------------------------------------------------------

const std::string kFramesFile = TAVREL_GOLDEN_DIR "/golden_full_640x480.frames";
const std::string kConsoleFile = TAVREL_GOLDEN_DIR "/golden_full_640x480.console";

TEST(GoldenRun, FullDemoScriptAt640x480PutsOutWhatWasRecorded)
{
  const bool update = updateRequested();
  const std::string expectedFrames = readFile(kFramesFile);
  const std::string expectedConsole = readFile(kConsoleFile);
  if (!update)
  {
    ASSERT_FALSE(expectedFrames.empty()) << "missing " << kFramesFile;
    ASSERT_FALSE(expectedConsole.empty()) << "missing " << kConsoleFile;
  }

  DigestOutputs outputs;
  HandDetector detector(outputs);
  SceneFrames scene("full", 640, 480);
  for (int frame = 0; frame < scene.frames(); ++frame)
  {
    sensor_msgs::PointCloud2Ptr cloud;
    body_msgs::SkeletonsPtr skeletons;
    scene.make(frame, cloud, skeletons);
    outputs.beginFrame(frame);
    detector.onCloud(cloud);
    if (skeletons)
      detector.onSkeletons(skeletons);
    outputs.endFrame();
  }

  if (update)
  {
    // Written, then read back: the files hold exactly this run's outputs.
    ASSERT_TRUE(writeFile(kFramesFile, outputs.lines())) << "could not write " << kFramesFile;
    ASSERT_TRUE(writeFile(kConsoleFile, outputs.console())) << "could not write " << kConsoleFile;
    EXPECT_EQ(outputs.lines(), readFile(kFramesFile));
    EXPECT_EQ(outputs.console(), readFile(kConsoleFile));
    std::printf("golden run written anew (%s, %s): frames %s, console %s\n", kFramesFile.c_str(),
                kConsoleFile.c_str(), outputs.lines() == expectedFrames ? "unchanged" : "changed",
                outputs.console() == expectedConsole ? "unchanged" : "changed");
    return;
  }
  EXPECT_TRUE(outputs.lines() == expectedFrames) << firstDifferingLine(expectedFrames, outputs.lines());
  EXPECT_TRUE(outputs.console() == expectedConsole) << firstDifferingByte(expectedConsole, outputs.console());
}

}  // namespace
}  // namespace tavrel_kinect

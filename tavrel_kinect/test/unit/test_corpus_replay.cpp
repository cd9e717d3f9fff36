// The fuzz harness's seed corpus replayed through the frame cycle: each
// unreadable cloud is refused with its own text by the frame that pairs it
// and would read it, and that frame puts out nothing else; a message that
// cannot be deserialised never reaches the detector; and the frames after a
// dropped message or a refused pair come out exactly as if it had never
// arrived. The expectations are those the corpus generator wrote beside the
// corpus (corpus.manifest).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <unistd.h>

#include "frame_script.h"
#include "reference_hand_extraction.h"

namespace tavrel_kinect
{
namespace
{

const std::string kCorpus = TAVREL_FUZZ_CORPUS_DIR;

std::vector<uint8_t> readFile(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> listDir(const std::string& dir)
{
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str()))
  {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.')
        names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

struct Expectation
{
  std::string kind;  // hands, refuse, drop, answers, same
  std::vector<std::string> args;
};

/** The manifest, by seed file. */
std::map<std::string, std::vector<Expectation>> readManifest(const std::string& path)
{
  std::map<std::string, std::vector<Expectation>> m;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line))
  {
    if (line.empty() || line[0] == '#')
      continue;
    std::vector<std::string> cols;
    std::stringstream ss(line);
    std::string col;
    while (std::getline(ss, col, '\t'))
      cols.push_back(col);
    if (cols.size() >= 2)
      m[cols[0]].push_back(Expectation{ cols[1], std::vector<std::string>(cols.begin() + 2, cols.end()) });
  }
  return m;
}

/** Everything one script made the detector do, in order. */
struct ReplayResult
{
  std::vector<std::string> published;  // topic and serialised message
  std::string console;
  std::vector<std::pair<size_t, std::string>> refused;  // script record index, defect
  std::map<size_t, int> outputs;                         // publications and console texts by script record
  std::map<size_t, std::string> console_by_record;       // console text by script record
  int hands_after_prelude = 0;
  int velocities = 0;
  int non_finite_velocities = 0;
};

class Recorder : public FrameOutputs
{
public:
  explicit Recorder(ReplayResult& run) : run_(run) {}
  size_t record = 0;
  bool in_script = false;

  void publishHandCloud(HandSide side, const sensor_msgs::PointCloud2& cloud) override
  {
    add(side == HandSide::kLeft ? "hand0_fullcloud" : "hand1_fullcloud", script::encode(cloud));
  }
  void publishHands(const body_msgs::Hands& hands) override
  {
    add("hands", script::encode(hands));
    if (in_script)
      ++run_.hands_after_prelude;
  }
  void publishVelocity(const turtlesim::Velocity& vel) override
  {
    add("turtle1/command_velocity", script::encode(vel));
    ++run_.velocities;
    if (!std::isfinite(vel.linear) || !std::isfinite(vel.angular))
      ++run_.non_finite_velocities;
  }
  void writeConsole(const std::string& text) override
  {
    run_.console += text;
    if (in_script)
      run_.console_by_record[record] += text;
    count();
  }
  void cloudRefused(const std::string& defect) override { run_.refused.emplace_back(record, defect); }

private:
  void add(const std::string& topic, const std::vector<uint8_t>& bytes)
  {
    run_.published.push_back(topic + ":" + std::string(bytes.begin(), bytes.end()));
    count();
  }
  void count()
  {
    if (in_script)
      ++run_.outputs[record];
  }
  ReplayResult& run_;
};

/** Runs @p data through a detector with the rules its first byte picks. */
ReplayResult replay(const std::vector<uint8_t>& data)
{
  ReplayResult run;
  Recorder out(run);
  HandDetector detector(out, script::settingsOf(data.empty() ? 0 : data[0]));
  script::runScript(detector, data.data(), data.size(), [&](size_t i) {
    out.record = i;
    out.in_script = true;
  });
  return run;
}

/** @p data without the script records listed in @p drop. */
std::vector<uint8_t> without(const std::vector<uint8_t>& data, const std::set<size_t>& drop)
{
  const std::vector<script::Record> records = script::splitRecords(data.data() + 1, data.size() - 1);
  std::vector<script::Record> kept;
  for (size_t i = 0; i < records.size(); ++i)
    if (!drop.count(i))
      kept.push_back(records[i]);
  return script::joinScript(data[0], kept);
}

/** Everything a detector put out, as text, for comparing two runs. */
class TextOutputs : public FrameOutputs
{
public:
  void publishHandCloud(HandSide side, const sensor_msgs::PointCloud2& cloud) override
  {
    add(side == HandSide::kLeft ? "0:" : "1:", script::encode(cloud));
  }
  void publishHands(const body_msgs::Hands& hands) override { add("h:", script::encode(hands)); }
  void publishVelocity(const turtlesim::Velocity& vel) override { add("v:", script::encode(vel)); }
  void writeConsole(const std::string& text) override { all += "c:" + text + "\n"; }
  void cloudRefused(const std::string& defect) override { all += "r:" + defect + "\n"; }
  std::string all;

private:
  void add(const char* what, const std::vector<uint8_t>& b) { all += what + std::string(b.begin(), b.end()) + "\n"; }
};

// Each prelude takes a fresh detector into its mode under every rule the
// prelude byte picks: the depth touch rules get poses held as long as they
// want them and the body under the hand in the cloud, also with the hand's
// own points. Both pairing rules pair every prelude frame.
TEST(FrameScript, EveryPreludeEndsInItsModeUnderEveryRule)
{
  for (uint8_t mode = 0; mode <= script::kPreludeModes; ++mode)
    for (uint8_t depth : { uint8_t(0), uint8_t(script::kDepthTouches) })
      for (uint8_t hands = 0; hands <= (script::kHandsOwnPoints | script::kShapeState); hands += script::kHandsOwnPoints)
    {
      std::string newest_outputs;
      for (uint8_t nearest : { uint8_t(0), uint8_t(script::kNearestPairing) })
      {
        const uint8_t prelude = uint8_t(mode | depth | hands | nearest);
        const DetectorSettings settings = script::settingsOf(prelude);
        SCOPED_TRACE(script::rulesName(settings) + ", prelude mode " + std::to_string(mode));
        EXPECT_EQ(settings.touch_rules, depth ? TouchRules::kDepth : TouchRules::kJoints);
        EXPECT_EQ(settings.pairing, nearest ? PairingRule::kNearest : PairingRule::kNewest);
        EXPECT_EQ(settings.hand_points, hands & script::kHandsOwnPoints ? HandPointsRule::kHand : HandPointsRule::kSphere);
        EXPECT_EQ(settings.hand_state, hands & script::kShapeState ? HandStateRule::kShape : HandStateRule::kRatio);
        TextOutputs out;
        HandDetector detector(out, settings);
        const uint8_t data[] = { prelude };
        script::runScript(detector, data, 1);
        switch (mode)
        {
          case script::kPreludeNone:
            EXPECT_EQ(detector.mode(), Mode::kRecognition);
            EXPECT_TRUE(out.all.empty());
            break;
          case script::kPreludeCalibration:
            EXPECT_EQ(detector.mode(), Mode::kCalibration);
            EXPECT_EQ(detector.calibration().framesDone(), 1);
            break;
          case script::kPreludeDrive:
            EXPECT_EQ(detector.mode(), Mode::kCalibration);
            EXPECT_TRUE(detector.calibration().calibrated());
            EXPECT_EQ(detector.drive().commandsSent(), 1);
            break;
          case script::kPreludeDistance:
            EXPECT_EQ(detector.mode(), Mode::kDistance);
            EXPECT_EQ(detector.readout().readoutsDone(), 1);
            break;
        }
        EXPECT_EQ(detector.pairing().lastSkeletonSeq(), script::preludeRecords(prelude).size() / 2);
        if (nearest)
          EXPECT_TRUE(out.all == newest_outputs) << "the pairing rules put out different preludes";
        else
          newest_outputs = out.all;
      }
    }
  // The prelude byte's mode bits alone give the defaults.
  for (uint8_t mode = 0; mode <= script::kPreludeModes; ++mode)
  {
    const DetectorSettings settings = script::settingsOf(mode);
    EXPECT_EQ(settings.pairing, PairingRule::kNewest);
    EXPECT_EQ(settings.touch_rules, TouchRules::kJoints);
    EXPECT_EQ(settings.hand_points, HandPointsRule::kSphere);
    EXPECT_EQ(settings.hand_state, HandStateRule::kRatio);
  }
}

class CorpusReplay : public ::testing::Test
{
protected:
  void SetUp() override
  {
    manifest = readManifest(kCorpus + ".manifest");
    ASSERT_FALSE(manifest.empty()) << "no manifest beside " << kCorpus;
  }
  std::vector<uint8_t> seed(const std::string& name) { return readFile(kCorpus + "/" + name); }
  std::map<std::string, std::vector<Expectation>> manifest;
};

TEST_F(CorpusReplay, ManifestAndCorpusNameTheSameSeeds)
{
  std::set<std::string> in_manifest;
  for (const auto& entry : manifest)
    in_manifest.insert(entry.first);
  const std::vector<std::string> files = listDir(kCorpus);
  EXPECT_EQ(in_manifest, std::set<std::string>(files.begin(), files.end()));
}

TEST_F(CorpusReplay, CommittedCorpusIsWhatTheGeneratorWrites)
{
  char dir[] = "/tmp/tavrel_corpus_XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir));
  const std::string out = std::string(dir) + "/corpus";
  const std::string cmd = std::string(TAVREL_MAKE_FUZZ_CORPUS) + " " + out + " " + out + ".manifest > /dev/null";
  ASSERT_EQ(0, std::system(cmd.c_str()));
  const std::vector<std::string> files = listDir(out);
  EXPECT_EQ(listDir(kCorpus), files);
  for (const std::string& f : files)
    EXPECT_TRUE(readFile(out + "/" + f) == seed(f)) << f << " differs: run make_fuzz_corpus again";
  EXPECT_TRUE(readFile(out + ".manifest") == readFile(kCorpus + ".manifest"));
  std::system(("rm -rf " + std::string(dir)).c_str());
}

// The refusal comes from the record that completes the pair, and that
// frame publishes and prints nothing.
TEST_F(CorpusReplay, EveryUnreadableCloudIsRefusedWithItsOwnTextAndItsFrameEndsThere)
{
  int refusals = 0;
  for (const auto& entry : manifest)
  {
    std::vector<std::pair<size_t, std::string>> expected;
    for (const Expectation& e : entry.second)
      if (e.kind == "refuse")
        expected.emplace_back(std::stoul(e.args.at(0)), e.args.at(2));
    const ReplayResult run = replay(seed(entry.first));
    EXPECT_EQ(expected, run.refused) << entry.first;
    for (const auto& refusal : expected)
      EXPECT_EQ(0u, run.outputs.count(refusal.first)) << entry.first << ": the refusing frame put out more";
    refusals += int(expected.size());
  }
  EXPECT_GT(refusals, 0);
}

TEST_F(CorpusReplay, UndeserialisableRecordsAreTheOnesNamed)
{
  for (const auto& entry : manifest)
  {
    std::set<size_t> named;
    for (const Expectation& e : entry.second)
      if (e.kind == "drop")
        named.insert(std::stoul(e.args.at(0)));
    const std::vector<uint8_t> data = seed(entry.first);
    const std::vector<script::Record> records = script::splitRecords(data.data() + 1, data.size() - 1);
    for (size_t i = 0; i < records.size(); ++i)
    {
      bool ok;
      if (records[i].kind == script::kSkeletons)
      {
        body_msgs::Skeletons m;
        ok = script::decode(records[i].bytes, m);
      }
      else
      {
        sensor_msgs::PointCloud2 m;
        ok = script::decode(records[i].bytes, m);
      }
      EXPECT_EQ(!named.count(i), ok) << entry.first << " record " << i;
    }
  }
}

// A refused pair uses up both its messages, as any pair does: the frames
// after it come out as without the pair, and so they do after a message the
// transport drops. (A skeleton that paired again with the next cloud would
// show here: the fresh skeleton after a refused pair differs from it.)
TEST_F(CorpusReplay, FramesAfterADroppedMessageOrARefusedPairComeOutAsWithoutThem)
{
  int compared = 0;
  for (const auto& entry : manifest)
  {
    std::set<size_t> bad;
    for (const Expectation& e : entry.second)
    {
      if (e.kind == "drop" || e.kind == "refuse")
        bad.insert(std::stoul(e.args.at(0)));
      if (e.kind == "refuse")
        bad.insert(std::stoul(e.args.at(1)));
    }
    if (bad.empty())
      continue;
    const std::vector<uint8_t> data = seed(entry.first);
    const ReplayResult with_bad = replay(data);
    const ReplayResult clean = replay(without(data, bad));
    EXPECT_TRUE(clean.refused.empty()) << entry.first;
    EXPECT_GT(with_bad.hands_after_prelude, 0) << entry.first;
    EXPECT_TRUE(with_bad.published == clean.published) << entry.first;
    EXPECT_EQ(clean.console, with_bad.console) << entry.first;
    ++compared;
  }
  EXPECT_GT(compared, 0);
}

TEST_F(CorpusReplay, TheRecordsNamedCompleteAFrameThatPutsSomethingOut)
{
  int named = 0;
  for (const auto& entry : manifest)
    for (const Expectation& e : entry.second)
      if (e.kind == "answers")
      {
        EXPECT_EQ(1u, replay(seed(entry.first)).outputs.count(std::stoul(e.args.at(0))))
            << entry.first << " record " << e.args.at(0);
        ++named;
      }
  EXPECT_GT(named, 0);
}

// The seeds of the opt-in rules reach them: the gestures that only those
// rules confirm print their notices in the frames named.
TEST_F(CorpusReplay, TheRecordsNamedPrintTheirText)
{
  int named = 0;
  for (const auto& entry : manifest)
    for (const Expectation& e : entry.second)
      if (e.kind == "prints")
      {
        const ReplayResult run = replay(seed(entry.first));
        const auto at = run.console_by_record.find(std::stoul(e.args.at(0)));
        EXPECT_TRUE(at != run.console_by_record.end() && at->second.find(e.args.at(1)) != std::string::npos)
            << entry.first << " record " << e.args.at(0) << " does not print '" << e.args.at(1) << "'";
        ++named;
      }
  EXPECT_GT(named, 0);
}

TEST_F(CorpusReplay, HandsArePublishedForTheFramesThatPair)
{
  for (const auto& entry : manifest)
    for (const Expectation& e : entry.second)
      if (e.kind == "hands")
      {
        EXPECT_EQ(std::stoi(e.args.at(0)), replay(seed(entry.first)).hands_after_prelude) << entry.first;
      }
}

TEST_F(CorpusReplay, LayoutsOfTheSamePointsGiveTheSameFrames)
{
  for (const auto& entry : manifest)
    for (const Expectation& e : entry.second)
      if (e.kind == "same")
      {
        const ReplayResult a = replay(seed(entry.first));
        const ReplayResult b = replay(seed(e.args.at(0)));
        EXPECT_TRUE(a.published == b.published) << entry.first << " vs " << e.args.at(0);
        EXPECT_EQ(b.console, a.console) << entry.first << " vs " << e.args.at(0);
        EXPECT_TRUE(a.refused.empty()) << entry.first;
      }
}

/** Keeps the records of the last Hands message. */
class HandsOutputs : public FrameOutputs
{
public:
  void publishHandCloud(HandSide, const sensor_msgs::PointCloud2&) override {}
  void publishHands(const body_msgs::Hands& h) override
  {
    hands = h.hands;
    published = true;
  }
  void publishVelocity(const turtlesim::Velocity&) override {}
  void writeConsole(const std::string&) override {}
  void cloudRefused(const std::string&) override {}
  std::vector<body_msgs::Hand> hands;
  bool published = false;
};

// Every hand record a seed makes the detector publish is, byte for byte, the
// reference extraction's of the frame's skeleton and cloud under the seed's
// hand rules (a calibration frame's twice). The seeds of the hand rules cut
// hands out of the body behind them and leave a hand of too few points
// uncalled.
TEST_F(CorpusReplay, EveryRecordIsTheReferenceExtractionsUnderTheSeedsHandRules)
{
  int compared = 0, cut = 0, uncalled = 0, called = 0;
  for (const auto& entry : manifest)
  {
    const std::vector<uint8_t> data = seed(entry.first);
    ASSERT_FALSE(data.empty()) << entry.first;
    const DetectorSettings settings = script::settingsOf(data[0]);
    const HandRules rules = settings.handRules();
    HandsOutputs out;
    HandDetector detector(out, settings);
    auto check = [&](size_t record) {
      if (!out.published)
        return;
      out.published = false;
      SCOPED_TRACE(entry.first + ", before record " + std::to_string(record));
      const body_msgs::SkeletonsConstPtr& skeletons = detector.pairing().pairedSkeletons();
      const sensor_msgs::PointCloud2ConstPtr& cloud = detector.pairing().pairedCloud();
      ASSERT_TRUE(skeletons && cloud && !skeletons->skeletons.empty());
      std::vector<body_msgs::Hand> expected, sphere;
      reference::extractHandsUnder(rules, skeletons->skeletons.front(), *cloud, expected);
      reference::extractHands(skeletons->skeletons.front(), *cloud, sphere);
      ASSERT_FALSE(expected.empty());
      ASSERT_TRUE(out.hands.size() == expected.size() || out.hands.size() == 2 * expected.size());
      for (size_t i = 0; i < out.hands.size(); ++i)
      {
        EXPECT_TRUE(script::encode(expected[i % expected.size()]) == script::encode(out.hands[i])) << "record " << i;
        ++compared;
      }
      for (size_t i = 0; i < expected.size(); ++i)
      {
        cut += rules.points == HandPointsRule::kHand && expected[i].handcloud.width < sphere[i].handcloud.width;
        if (rules.state == HandStateRule::kShape && expected[i].handcloud.width > 0)
          (expected[i].state.empty() ? uncalled : called) += 1;
      }
    };
    script::runScript(detector, data.data(), data.size(), check);
    check(script::splitRecords(data.data() + 1, data.size() - 1).size());
  }
  EXPECT_GT(compared, 200);
  EXPECT_GT(cut, 4) << "the hand rules' seeds cut hands out of what the search took in";
  EXPECT_GT(uncalled, 0) << "no hand the shape call could not tell";
  EXPECT_GT(called, 0) << "no hand the shape call told";
}

TEST_F(CorpusReplay, EveryVelocityCommandIsFinite)
{
  int velocities = 0;
  for (const auto& entry : manifest)
  {
    const ReplayResult run = replay(seed(entry.first));
    EXPECT_EQ(0, run.non_finite_velocities) << entry.first;
    velocities += run.velocities;
  }
  // The drive seeds must have reached the turtle drive for this to mean anything.
  EXPECT_GT(velocities, 50);
}

}  // namespace
}  // namespace tavrel_kinect

// The frame report: each frame that runs reports what it did, after every
// other output of the frame, when the outputs ask for it as the frame
// begins; each report carries exactly that frame's console text, hands,
// command, read-out or refusal, the pair's headers and the modes around it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tavrel_kinect/console_texts.h"
#include "tavrel_kinect/hand_detector.h"

#include "arm_poses.h"
#include "frame_feeder.h"
#include "gesture_pose.h"
#include "recording_outputs.h"
#include "skeleton_builders.h"

namespace tavrel_kinect
{
namespace
{

using tavrel_kinect_msgs::FrameReport;
using Event = tavrel_kinect_msgs::GestureEvent;

/** One reported frame: the report, and what the frame put out through the other outputs since the last report. */
struct Reported
{
  FrameReport report;
  std::string console;
  body_msgs::Hands hands;  ///< the frame's Hands message (none: empty)
  std::vector<turtlesim::Velocity> commands;
  std::string refusal;
  bool finished = false;  ///< frameFinished() came before the report
};

class ReportingOutputs : public test::RecordingOutputs
{
public:
  explicit ReportingOutputs(bool wanted = true) : wanted_(wanted) {}

  void publishHands(const body_msgs::Hands& hands) override
  {
    RecordingOutputs::publishHands(hands);
    frame_.hands = hands;
  }
  void publishVelocity(const turtlesim::Velocity& command) override
  {
    RecordingOutputs::publishVelocity(command);
    frame_.commands.push_back(command);
  }
  void writeConsole(const std::string& text) override
  {
    RecordingOutputs::writeConsole(text);
    frame_.console += text;
  }
  void cloudRefused(const std::string& defect) override
  {
    RecordingOutputs::cloudRefused(defect);
    frame_.refusal = defect;
  }
  void frameFinished(const FrameSummary&) override
  {
    ++finished;
    frame_.finished = true;
  }
  bool wantsFrameReport() override
  {
    ++asked;
    return wanted_;
  }
  void publishFrameReport(const FrameReport& report) override
  {
    frame_.report = report;
    frames.push_back(frame_);
    frame_ = Reported();
  }

  std::vector<Reported> frames;
  int asked = 0, finished = 0;

private:
  bool wanted_;
  Reported frame_;
};

/** A cloud with one point on each hand of @p skeleton. */
sensor_msgs::PointCloud2 handsCloudOf(const body_msgs::Skeleton& skeleton)
{
  auto at = [](const body_msgs::SkeletonJoint& j) {
    return pcl::PointXYZ(float(j.position.x), float(j.position.y), float(j.position.z));
  };
  return test::makeCloud({ at(skeleton.left_hand), at(skeleton.right_hand) });
}

/** Feeds skeleton and cloud pairs one second apart, and keeps their headers. */
class Frames
{
public:
  explicit Frames(HandDetector& detector) : feeder_(detector) {}

  void send(const body_msgs::Skeleton& skeleton) { send(std::vector<body_msgs::Skeleton>{ skeleton }, handsCloudOf(skeleton)); }
  void send(const std::vector<body_msgs::Skeleton>& skeletons, const sensor_msgs::PointCloud2& cloud)
  {
    feeder_.frame(skeletons, cloud);
    ++sent_;
  }
  /** The headers of frame @p i (from 0): both messages are numbered i + 1 and stamped alike. */
  std_msgs::Header header(size_t i) const
  {
    std_msgs::Header h;
    h.seq = uint32_t(i + 1);
    h.stamp = ros::Time(100.0 + double(i + 1));
    return h;
  }
  size_t sent() const { return sent_; }

private:
  test::FrameFeeder feeder_;
  size_t sent_ = 0;
};

/** The report's rules in force, in their order: "rule=choice rule=choice ...". */
std::string rulesOf(const FrameReport& r)
{
  std::string text;
  for (const auto& rule : r.rules)
    text += (text.empty() ? "" : " ") + rule.rule + "=" + rule.choice;
  return text;
}

/** What every report must show of its own frame. */
void expectOwnFrame(const Reported& f, const std_msgs::Header& sent)
{
  const FrameReport& r = f.report;
  EXPECT_TRUE(f.finished) << "the report comes after the frame's summary";
  EXPECT_EQ(f.console, r.console) << "the console text of that frame, exactly";
  EXPECT_EQ(f.refusal, r.refusal);
  EXPECT_EQ(sent.seq, r.cloud_header.seq);
  EXPECT_EQ(sent.stamp, r.cloud_header.stamp);
  EXPECT_EQ(test::kCameraFrame, r.cloud_header.frame_id);
  EXPECT_EQ(sent.seq, r.skeletons_header.seq);
  EXPECT_EQ(sent.stamp, r.skeletons_header.stamp);
  // Each record once: a calibration frame's Hands message lists them twice.
  const size_t listed = f.hands.hands.size();
  const size_t once = r.calibration_frame > 0 ? listed / 2 : listed;
  ASSERT_EQ(once, r.hands.size());
  for (size_t i = 0; i < once; ++i)
    EXPECT_EQ(f.hands.hands[i], r.hands[i]) << "record " << i;
  ASSERT_EQ(f.commands.size(), r.command > 0 ? 1u : 0u);
  if (r.command > 0)
  {
    EXPECT_EQ(f.commands[0].linear, r.velocity.linear);
    EXPECT_EQ(f.commands[0].angular, r.velocity.angular);
  }
  else
  {
    EXPECT_EQ(turtlesim::Velocity(), r.velocity);
  }
  EXPECT_EQ("pairing=newest touch_rules=joints hand_points=sphere hand_state=ratio", rulesOf(r));
}

std::string events(const FrameReport& r)
{
  std::string out;
  for (const Event& e : r.gestures)
    out += (out.empty() ? "" : " ") + std::to_string(int(e.kind)) + (e.right_hand ? "R" : "L") +
           std::to_string(e.pose) + ":" + e.subject;
  return out;
}

// Into calibration, through its ten frames, a refused cloud, the first
// command of the drive and an empty skeleton list.
TEST(FrameReport, EachReportCarriesItsOwnFramesConsoleHandsAndCommand)
{
  ReportingOutputs out;
  HandDetector detector(out);
  Frames frames(detector);
  frames.send(test::skeletonOf(test::kNeutral));
  frames.send(test::skeletonOf(test::kHandsTogether));
  frames.send(test::skeletonOf(test::kRightHandOnLeftShoulder));
  for (int i = 0; i < test::kCalibrationFrames; ++i)
    frames.send(test::skeletonOf(test::calibrationBody(i)));
  sensor_msgs::PointCloud2 unreadable = handsCloudOf(test::skeletonOf(test::kDrive[0].body));
  unreadable.fields.clear();
  frames.send({ test::skeletonOf(test::kDrive[0].body) }, unreadable);
  frames.send(test::skeletonOf(test::kDrive[0].body));
  frames.send({}, test::handPoints(test::kNeutral));

  ASSERT_EQ(frames.sent(), out.frames.size()) << "a report for every frame that ran";
  EXPECT_EQ(out.asked, out.finished) << "asked once as each frame begins";
  for (size_t i = 0; i < out.frames.size(); ++i)
  {
    SCOPED_TRACE("frame " + std::to_string(i));
    expectOwnFrame(out.frames[i], frames.header(i));
  }

  // The hands come together (the arm was never disarmed: no notice, but the report of the hands).
  const FrameReport& together = out.frames[2].report;
  EXPECT_EQ(" RHANDP i LHAND\n", together.console);
  EXPECT_EQ("0R100:LHAND", events(together));
  EXPECT_EQ(2u, together.hands.size());

  // The switch into calibration, which already is calibration frame 1.
  const FrameReport& into = out.frames[3].report;
  EXPECT_EQ(FrameReport::RECOGNITION, into.mode_before);
  EXPECT_EQ(FrameReport::CALIBRATION, into.mode_after);
  EXPECT_EQ(1, into.calibration_frame);
  EXPECT_EQ("3R5:LEFT_SHOULDERPOS 0R5:LEFT_SHOULDERPOS", events(into));
  EXPECT_EQ(std::string("Usli u calib flag\n RHANDP i LEFT_SHOULDERPOS\n") + console_text::kCalibrationPrompt + ".\n",
            into.console);
  for (int k = 1; k < test::kCalibrationFrames; ++k)
  {
    const FrameReport& r = out.frames[3 + size_t(k)].report;
    EXPECT_EQ(k + 1, r.calibration_frame);
    EXPECT_EQ(FrameReport::CALIBRATION, r.mode_before);
    EXPECT_TRUE(r.gestures.empty()) << "no recognition in calibration mode";
  }
  EXPECT_EQ(std::string(console_text::kRaiseArmsPrompt) + ".\n", out.frames[3 + 5].report.console);

  // The unreadable cloud: its refusal, nothing else.
  const FrameReport& refused = out.frames[13].report;
  EXPECT_FALSE(refused.refusal.empty());
  EXPECT_TRUE(refused.person);
  EXPECT_TRUE(refused.hands.empty());
  EXPECT_EQ(0, refused.calibration_frame);
  EXPECT_EQ(0, refused.command);

  // The drive's first command.
  const FrameReport& drive = out.frames[14].report;
  EXPECT_EQ(1, drive.command);
  EXPECT_EQ(test::kDrive[0].angular, drive.velocity.angular);
  EXPECT_EQ(FrameReport::CALIBRATION, drive.mode_before);
  EXPECT_EQ(FrameReport::CALIBRATION, drive.mode_after);
  EXPECT_EQ("", drive.console);

  // No person: the frame ends at once.
  const FrameReport& nobody = out.frames[15].report;
  EXPECT_FALSE(nobody.person);
  EXPECT_TRUE(nobody.hands.empty());
  EXPECT_EQ(0, nobody.command) << "no drive without a person";
}

// Distance mode: each of its 21 frames reports its read-out's number and
// distance; the last one ends in recognition.
TEST(FrameReport, EachReadOutReportsItsNumberAndDistance)
{
  ReportingOutputs out;
  HandDetector detector(out);
  Frames frames(detector);
  frames.send(test::skeletonOf(test::kNeutral));
  for (const body_msgs::Skeleton& s : test::modeGesture(Joint::kLeftHip))
    frames.send(s);
  // The hands move apart a little in every frame.
  for (int k = 0; k < DistanceReadout::kReadouts; ++k)
  {
    test::Body b = test::kNeutral;
    b.lh[0] = -0.125 - 0.01 * k;
    frames.send(test::skeletonOf(b));
  }
  ASSERT_EQ(frames.sent(), out.frames.size());
  for (size_t i = 0; i < out.frames.size(); ++i)
  {
    SCOPED_TRACE("frame " + std::to_string(i));
    expectOwnFrame(out.frames[i], frames.header(i));
  }
  const FrameReport& into = out.frames[3].report;
  EXPECT_EQ("6R9:LEFT_HIPPOS 0R9:LEFT_HIPPOS", events(into)) << "the switch prints nothing, the report does";
  EXPECT_EQ(FrameReport::RECOGNITION, into.mode_before);
  for (int k = 1; k <= DistanceReadout::kReadouts; ++k)
  {
    const FrameReport& r = out.frames[2 + size_t(k)].report;
    SCOPED_TRACE("read-out " + std::to_string(k));
    EXPECT_EQ(k, r.readout);
    char printed[64];
    std::snprintf(printed, sizeof printed, console_text::kDistanceReadout, r.readout_distance, k);
    // The switch's frame reports the touch first; the last read-out clears the console after it.
    const std::string before = k == 1 ? " RHANDP i LEFT_HIPPOS\n" : "";
    EXPECT_EQ(before + printed, r.console.substr(0, before.size() + std::string(printed).size()));
    EXPECT_EQ(k == 1 ? FrameReport::RECOGNITION : FrameReport::DISTANCE, r.mode_before);
    EXPECT_EQ(k == DistanceReadout::kReadouts ? FrameReport::RECOGNITION : FrameReport::DISTANCE, r.mode_after);
  }
  EXPECT_GT(out.frames[3].report.readout_distance, 0.0f);
  EXPECT_NE(out.frames[3].report.readout_distance, out.frames[4].report.readout_distance) << "each frame's own";

  // Back in recognition: no read-out of the stay is reported again.
  frames.send(test::skeletonOf(test::kNeutral));
  ASSERT_EQ(frames.sent(), out.frames.size());
  expectOwnFrame(out.frames.back(), frames.header(frames.sent() - 1));
  EXPECT_EQ(0, out.frames.back().report.readout);
  EXPECT_EQ(0.0f, out.frames.back().report.readout_distance);
  EXPECT_EQ(FrameReport::RECOGNITION, out.frames.back().report.mode_before);
}

// Every kind of event with the hand whose touch it was: the right hand arms
// and switches the left hand on, the left hand touches the head (which
// disarms its arm), both arms are armed together, and the right hand
// switches the left hand off.
TEST(FrameReport, EachGestureEventNamesItsKindHandAndPose)
{
  ReportingOutputs out;
  HandDetector detector(out);
  Frames frames(detector);
  const test::GesturePose neutral;
  std::vector<test::GesturePose> poses(7, neutral);
  poses[1].handsTogether();
  poses[2].touch(Joint::kRightHand, Joint::kLeftElbow);
  poses[3].touch(Joint::kLeftHand, Joint::kHead);
  poses[4].handsTogether();
  poses[5].touch(Joint::kRightHand, Joint::kLeftElbow);
  for (const test::GesturePose& pose : poses)
    frames.send(pose.skeleton());
  ASSERT_EQ(frames.sent(), out.frames.size());
  for (size_t i = 0; i < out.frames.size(); ++i)
  {
    SCOPED_TRACE("frame " + std::to_string(i));
    expectOwnFrame(out.frames[i], frames.header(i));
  }
  // Recognition reads the joints of the frame before: pose i is reported by frame i + 1.
  const struct
  {
    size_t frame;
    const char* events;
    const char* console;
  } expected[] = {
    { 2, "0R100:LHAND", " RHANDP i LHAND\n" },  // never disarmed: armed without a notice
    { 3, "4R7:LEFT_ELBOWPOS 0R7:LEFT_ELBOWPOS", "LHAND 1 RHANDP i LEFT_ELBOWPOS\n" },
    { 4, "2L0:HEAD 0L0:HEAD", "Clean state machine \n LHANDP i HEAD\n" },
    { 5, "1R100:LHAND 1L100:LHAND 0R100:LHAND", "HANDSTOGETHER \n HANDSTOGETHER \n  RHANDP i LHAND\n" },
    { 6, "5R7:LEFT_ELBOWPOS 0R7:LEFT_ELBOWPOS", "LHAND 0 RHANDP i LEFT_ELBOWPOS\n" },
  };
  for (const auto& e : expected)
  {
    SCOPED_TRACE("frame " + std::to_string(e.frame));
    EXPECT_EQ(e.events, events(out.frames[e.frame].report));
    EXPECT_EQ(e.console, out.frames[e.frame].report.console);
  }
  EXPECT_EQ("", events(out.frames[1].report)) << "the first pass of recognition only reads the joints";
}

// Outputs that never ask get no report, and the frames put out the same as
// when they are reported.
TEST(FrameReport, NoneIsBuiltUnlessAskedForAndAskingChangesNothingElse)
{
  ReportingOutputs quiet(false), reported;
  HandDetector a(quiet), b(reported);
  Frames fa(a), fb(b);
  for (Frames* f : { &fa, &fb })
  {
    f->send(test::skeletonOf(test::kNeutral));
    f->send(test::skeletonOf(test::kHandsTogether));
    f->send(test::skeletonOf(test::kRightHandOnLeftShoulder));
    for (int i = 0; i < test::kCalibrationFrames; ++i)
      f->send(test::skeletonOf(test::calibrationBody(i)));
    f->send(test::skeletonOf(test::kDrive[1].body));
  }
  EXPECT_TRUE(quiet.frames.empty());
  EXPECT_EQ(int(fa.sent()), quiet.asked);
  EXPECT_EQ(fb.sent(), reported.frames.size());
  EXPECT_EQ(reported.sequence(), quiet.sequence());
  EXPECT_EQ(reported.console, quiet.console);
}

TEST(FrameReport, NamesTheRulesInForceAsTheParametersNameThem)
{
  DetectorSettings settings;
  settings.pairing = PairingRule::kNearest;
  settings.touch_rules = TouchRules::kDepth;
  settings.hand_points = HandPointsRule::kHand;
  settings.hand_state = HandStateRule::kShape;
  ReportingOutputs out;
  HandDetector detector(out, settings);
  Frames(detector).send(test::skeletonOf(test::kNeutral));
  ASSERT_EQ(1u, out.frames.size());
  const FrameReport& r = out.frames[0].report;
  EXPECT_EQ("pairing=nearest touch_rules=depth hand_points=hand hand_state=shape", rulesOf(r));
}

}  // namespace
}  // namespace tavrel_kinect

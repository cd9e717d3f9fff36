// The run's record: console lines and commands paired with frames, the
// modes the outputs show, the key moments of the contact sheet and the rows
// of the timeline.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tavrel_kinect_demo/key_moments.h"
#include "tavrel_kinect_demo/run_record.h"
#include "tavrel_kinect_demo/run_timeline.h"

using namespace tavrel_kinect_demo;

namespace
{
SeenHand hand(bool left, HandState state)
{
  SeenHand h;
  h.left = left;
  h.state = state;
  h.palm[0] = left ? 0.2 : -0.2;
  h.palm[2] = 2.0;
  return h;
}

const std::vector<SeenHand> kBothOpen = { hand(true, HandState::kOpen), hand(false, HandState::kOpen) };
// A calibration frame lists each hand twice.
const std::vector<SeenHand> kCalibrationHands = { hand(true, HandState::kOpen), hand(false, HandState::kOpen),
                                                  hand(true, HandState::kOpen), hand(false, HandState::kOpen) };

/** Feeds a recorder as the monitor would: each frame's text and command arrive before its Hands message. */
struct RunFeed
{
  RunRecorder recorder;
  double time = 10.0;
  uint64_t stamp = 1000;

  size_t frame(const std::string& console = "", const std::vector<SeenHand>& hands = kBothOpen)
  {
    time += 0.1;
    if (!console.empty())
      recorder.consoleText(time - 0.03, console);
    recorder.frame(time, ++stamp, hands);
    return recorder.record().frames.size() - 1;
  }
  size_t driveFrame(double linear, double angular, const std::string& console = "")
  {
    recorder.velocity(time + 0.08, linear, angular);
    return frame(console);
  }
  const RunRecord& run() const { return recorder.record(); }
};

/**
 * A run in the order of the full script: a report, hands together, the
 * calibration (prompt, ten frames, the raise prompt in the sixth), 100
 * commands, the left hand switched on, 21 read-outs and a report after them.
 */
struct FullRun : RunFeed
{
  size_t poseReport, handsTogether, prompt, raise, lastCalibration, firstCommand, strongest, lastCommand, leftHand,
      firstReadout, lastReadout, backReport;

  FullRun()
  {
    frame();
    poseReport = frame("Clean state machine \n RHANDP i HEAD\n");
    frame();
    handsTogether = frame("HANDSTOGETHER \n  RHANDP i LHAND\n");
    prompt = frame("Usli u calib flag\n RHANDP i LEFT_SHOULDERPOS\nKalibracija u toku,slijedite upute \n"
                   "Postavite se paralelno sa senzorskim uredajem\nRasirite ruke\n.\n",
                   kCalibrationHands);
    for (int i = 1; i < 10; ++i)
    {
      const size_t f = frame(i == 5 ? "Ispruzite ruke u zrak\n.\n" : ".\n", kCalibrationHands);
      if (i == 5)
        raise = f;
      lastCalibration = f;
    }
    for (int i = 1; i <= 100; ++i)
    {
      const size_t f = driveFrame(i == 37 ? -1.0 : i == 60 ? 1.0 : 0.5, i == 37 ? 1.5 : i == 60 ? -1.5 : 0.2);
      if (i == 1)
        firstCommand = f;
      if (i == 37)
        strongest = f;  // as strong as command 60, and earlier
      lastCommand = f;
    }
    frame();
    frame("HANDSTOGETHER \n  RHANDP i LHAND\n");
    leftHand = frame("LHAND 1 RHANDP i LEFT_ELBOWPOS\n");
    for (int i = 0; i < 10; ++i)
      frame();
    frame("HANDSTOGETHER \n  RHANDP i LHAND\n");
    firstReadout = frame(" RHANDP i LEFT_HIPPOS\n\t Distanca||0.35|| |1|\n");
    for (int n = 2; n <= 21; ++n)
      lastReadout = frame("\t Distanca||0.4" + std::to_string(n % 10) + "|| |" + std::to_string(n) + "|\n" +
                          (n == 21 ? std::string(50, '\n') : std::string()));
    frame();
    backReport = frame("Clean state machine \n LHANDP i HEAD\n");
    frame();
    recorder.finish();
  }
};

std::vector<MomentKind> kindsOf(const std::vector<KeyMoment>& moments)
{
  std::vector<MomentKind> out;
  for (const KeyMoment& m : moments)
    out.insert(out.end(), m.kinds.begin(), m.kinds.end());
  return out;
}

const KeyMoment* momentOf(const std::vector<KeyMoment>& moments, MomentKind kind)
{
  for (const KeyMoment& m : moments)
    for (MomentKind k : m.kinds)
      if (k == kind)
        return &m;
  return nullptr;
}

std::vector<std::string> textsOf(const RunRecord& run, size_t frame)
{
  std::vector<std::string> out;
  for (size_t i : run.frames[frame].console)
    out.push_back(run.console[i].text);
  return out;
}
}  // namespace

// ---- pairing ----

TEST(RunRecorder, TextGoesWithTheFrameReceivedNearestToItAndLogLinesAreLeftOut)
{
  RunRecorder r;
  r.consoleText(1.0, "\x1b[0m[ INFO] [1797417640.198705238]: hand_detector: scale_linear 1, scale_angular 2\x1b[0m\n");
  r.consoleText(1.1, "Clean state machine \n RHAN");
  r.consoleText(1.2, "DP i HEAD\n");
  r.frame(1.3, 7, kBothOpen);
  r.frame(1.4, 8, kBothOpen);  // printed nothing
  r.consoleText(1.55, " RHANDP i TORSOPOS\n");  // nearer the frame still to come
  r.frame(1.6, 9, kBothOpen);
  const RunRecord& run = r.record();
  ASSERT_EQ(run.frames.size(), 3u);
  EXPECT_EQ(textsOf(run, 0), (std::vector<std::string>{ "Clean state machine ", " RHANDP i HEAD" }));
  EXPECT_TRUE(textsOf(run, 1).empty());
  EXPECT_EQ(textsOf(run, 2), (std::vector<std::string>{ " RHANDP i TORSOPOS" }));
  EXPECT_EQ(run.console.size(), 3u) << "the rosconsole line is not the detector's console";
  EXPECT_EQ(run.frames[0].stamp, 7u);
  EXPECT_DOUBLE_EQ(run.console[1].time, 1.1) << "a line's time is when its first piece was read";
}

TEST(RunRecorder, TextSeenJustBeforeOrAfterItsFrameGoesWithItWhateverCameFirst)
{
  // Frames 17 ms apart; each frame's text seen 4 ms off its Hands message,
  // once before and once after, and handed to the recorder late.
  RunRecorder r;
  r.frame(2.000, 1, kBothOpen);
  r.frame(2.017, 2, kBothOpen);
  r.consoleText(2.004, " RHANDP i HEAD\n");
  r.consoleText(2.013, " RHANDP i TORSOPOS\n");
  r.velocity(2.015, 0.5, 0.0);
  r.consoleText(2.021, " RHANDP i RIGHT_HIPPOS\n");  // after the last frame: waits for the next one
  EXPECT_EQ(textsOf(r.record(), 1), (std::vector<std::string>{ " RHANDP i TORSOPOS" }));
  r.frame(2.034, 3, kBothOpen);
  const RunRecord& run = r.record();
  EXPECT_EQ(textsOf(run, 0), (std::vector<std::string>{ " RHANDP i HEAD" }));
  EXPECT_EQ(textsOf(run, 1), (std::vector<std::string>{ " RHANDP i TORSOPOS" }));
  // Nearer the second frame, but that frame's text came already.
  EXPECT_EQ(textsOf(run, 2), (std::vector<std::string>{ " RHANDP i RIGHT_HIPPOS" }));
  EXPECT_EQ(run.frames[1].command, 1);
  EXPECT_EQ(run.frames[1].mode, RunMode::kDrive) << "modes follow lines and commands that came late";
}

TEST(RunRecorder, OneFramesTextReadInTwoPiecesStaysTogetherAndItsDotGoesWithACalibrationFrame)
{
  // The monitor received two frames within 6 ms; the calibration's entry was
  // read in two pieces 2 ms apart, the first nearer the earlier frame.
  RunRecorder r;
  r.frame(3.000, 1, kBothOpen);
  r.consoleText(3.001, "Usli u calib flag\n RHANDP i LEFT_SHOULDERPOS\n");
  r.consoleText(3.003, "Kalibracija u toku,slijedite upute \nPostavite se paralelno sa senzorskim uredajem\n"
                       "Rasirite ruke\n.\n");
  r.frame(3.006, 2, kCalibrationHands);
  r.frame(3.100, 3, kCalibrationHands);
  const RunRecord& run = r.record();
  EXPECT_TRUE(textsOf(run, 0).empty());
  EXPECT_EQ(textsOf(run, 1).size(), 6u);
  EXPECT_EQ(run.frames[0].mode, RunMode::kRecognition);
  EXPECT_EQ(run.frames[1].mode, RunMode::kCalibration);
}

TEST(RunRecorder, FramesReceivedTogetherGetTheBurstsInTheirOrder)
{
  // After a pause the monitor received two calibration frames within 0.1 ms;
  // both dots were read nearer the first of them.
  RunRecorder r;
  r.frame(4.0, 1, kCalibrationHands);
  r.consoleText(4.091, ".\n");
  r.consoleText(4.0999, ".\n");
  r.frame(4.1, 2, kCalibrationHands);
  r.frame(4.1001, 3, kCalibrationHands);
  r.frame(4.2, 4, kCalibrationHands);
  const RunRecord& run = r.record();
  EXPECT_EQ(textsOf(run, 1), (std::vector<std::string>{ "." }));
  EXPECT_EQ(textsOf(run, 2), (std::vector<std::string>{ "." }));
}

TEST(RunRecorder, ABurstWithLinesAfterItsDotIsDecidedAndGoesWithACalibrationFrame)
{
  // The monitor read the text of two calibration frames in one piece (its
  // reader was not scheduled for a frame's time): the first frame's dot, then
  // the second frame's prompt and dot. The lines after the dot belong to the
  // same burst and must be looked at like the others (a reader that stops
  // stepping at the dot never finishes the burst).
  RunRecorder r;
  r.frame(5.000, 1, kCalibrationHands);
  r.consoleText(5.040, ".\nIspruzite ruke u zrak\n.\n");
  r.frame(5.041, 2, kBothOpen);
  r.frame(5.042, 3, kCalibrationHands);
  r.consoleText(5.070, ".\n");
  r.frame(5.075, 4, kCalibrationHands);
  r.frame(5.110, 5, kBothOpen);
  const RunRecord& run = r.record();
  ASSERT_EQ(run.console.size(), 4u);
  EXPECT_EQ(textsOf(run, 2), (std::vector<std::string>{ ".", "Ispruzite ruke u zrak", "." }))
      << "a burst with a dot goes with the nearest frame that listed every hand twice";
  EXPECT_TRUE(textsOf(run, 1).empty());
  EXPECT_EQ(textsOf(run, 3), (std::vector<std::string>{ "." }));
  EXPECT_EQ(run.frames[3].mode, RunMode::kCalibration);
}

TEST(RunRecorder, TextPrintedWithoutPauseStillGoesFrameByFrame)
{
  // In lock step the detector answers a frame every few milliseconds and the
  // console is read every 2 ms: each read comes within a burst's gap of the
  // one before, yet each frame's lines must stay with their own frame.
  RunRecorder r;
  const int frames = 400;
  const auto report = [](int i) { return " RHANDP i HEAD " + std::to_string(i); };
  const auto reading = [](int i) { return "\t Distanca||0.30|| |" + std::to_string(i) + "|"; };
  for (int i = 0; i < frames; ++i)
  {
    const double t = 1.0 + 0.005 * i;
    r.consoleText(t, report(i) + "\n");
    r.frame(t + 0.001, uint64_t(i + 1), kBothOpen);
    r.consoleText(t + 0.0025, reading(i) + "\n");
  }
  r.finish();
  const RunRecord& run = r.record();
  ASSERT_EQ(run.frames.size(), size_t(frames));
  for (int i = 0; i < frames; ++i)
    EXPECT_EQ(textsOf(run, size_t(i)), (std::vector<std::string>{ report(i), reading(i) })) << "frame " << i;
}

TEST(RunRecorder, ALineWithoutItsEndGoesWithTheFrameItBeganIn)
{
  // "LHAND 1" has no line end; here the report that usually ends it was
  // left out, so the next frame's text finishes the line.
  RunRecorder r;
  r.consoleText(1.0, "LHAND 1");
  r.frame(1.1, 1, kBothOpen);
  r.consoleText(1.17, " RHANDP i TORSOPOS\n\t Distanca||0.30|| |1|\n");
  r.frame(1.2, 2, kBothOpen);
  const RunRecord& run = r.record();
  EXPECT_EQ(textsOf(run, 0), (std::vector<std::string>{ "LHAND 1 RHANDP i TORSOPOS" }));
  EXPECT_EQ(textsOf(run, 1), (std::vector<std::string>{ "\t Distanca||0.30|| |1|" }));
}

TEST(RunRecorder, CommandsGoWithTheNearestFrameAndWhatIsFarFromEveryFrameWithNone)
{
  RunRecorder r;
  r.velocity(1.0, 0.5, -0.25);
  r.velocity(1.05, 0.75, 0.0);  // a frame without hands published no Hands message
  r.frame(1.1, 1, kBothOpen);
  r.frame(1.2, 2, kBothOpen);
  r.consoleText(1.205, " LHANDP i HEAD\n");  // after the last frame, near it
  r.consoleText(1.2 + RunRecorder::kPairingLimit + 0.1, "\t Distanca||0.31|| |4|\n\t Distanca||0.32|| |5|");
  r.finish();
  const RunRecord& run = r.record();
  ASSERT_EQ(run.commands.size(), 2u);
  EXPECT_EQ(run.commands[0].number, 1);
  EXPECT_EQ(run.commands[0].frame, 0u);
  EXPECT_EQ(run.commands[1].frame, 0u);
  EXPECT_EQ(run.frames[0].command, 2);
  EXPECT_EQ(run.frames[1].command, 0);
  EXPECT_EQ(textsOf(run, 1), (std::vector<std::string>{ " LHANDP i HEAD" }));
  // The unfinished last line counts at the end; both read-outs belong to no frame.
  ASSERT_EQ(run.distances.size(), 2u);
  EXPECT_EQ(run.distances[0].frame, kNoFrame);
  EXPECT_EQ(run.distances[1].frame, kNoFrame);
  EXPECT_DOUBLE_EQ(run.distances[1].metres, 0.32f);
  EXPECT_EQ(run.distances[0].number, 4);
}

TEST(RunRecorder, CalibrationFramesAreTheFramesThatListEveryHandTwice)
{
  const SeenHand l = hand(true, HandState::kOpen), r = hand(false, HandState::kClosed);
  struct Case
  {
    const char* name;
    std::vector<SeenHand> hands;
    bool calibration;
    size_t kept;
  };
  const Case cases[] = {
    { "both hands twice", { l, r, l, r }, true, 2 },
    { "one hand twice", { r, r }, true, 1 },
    { "both hands once", { l, r }, false, 2 },
    { "left twice, right once", { l, r, l }, false, 2 },
  };
  for (const Case& c : cases)
  {
    RunRecorder rec;
    rec.frame(1.0, 1, c.hands);
    const FrameRecord& f = rec.record().frames[0];
    EXPECT_EQ(f.calibrationFrame, c.calibration) << c.name;
    EXPECT_EQ(f.hands.size(), c.kept) << c.name;
  }
}

// ---- modes ----

TEST(RunRecorder, ModesFollowWhatTheFramesPrintAndPublish)
{
  const FullRun run;
  const std::vector<FrameRecord>& f = run.run().frames;
  struct Case
  {
    const char* name;
    size_t frame;
    RunMode mode;
  };
  const Case cases[] = {
    { "first frame", 0, RunMode::kRecognition },
    { "hands together", run.handsTogether, RunMode::kRecognition },
    { "calibration entered", run.prompt, RunMode::kCalibration },
    { "last calibration frame", run.lastCalibration, RunMode::kCalibration },
    { "first command", run.firstCommand, RunMode::kDrive },
    { "100th command", run.lastCommand, RunMode::kDrive },
    { "after the 100th command", run.lastCommand + 1, RunMode::kRecognition },
    { "first read-out", run.firstReadout, RunMode::kDistance },
    { "last read-out, console cleared", run.lastReadout, RunMode::kDistance },
    { "after the clearing", run.lastReadout + 1, RunMode::kRecognition },
  };
  for (const Case& c : cases)
    EXPECT_EQ(runModeName(f[c.frame].mode), std::string(runModeName(c.mode))) << c.name;
  EXPECT_EQ(f[run.lastReadout].readout, 21);
  EXPECT_EQ(run.run().distances.size(), 21u);
}

TEST(RunRecorder, ASecondCalibrationEntryDrivesAtOnceAndTheDriveEndsAtThe100thCommand)
{
  RunFeed feed;
  for (int i = 0; i < 100; ++i)
    feed.driveFrame(0.5, 0.0);
  feed.frame();
  const size_t again = feed.driveFrame(0.5, 0.0, "Usli u calib flag\n RHANDP i LEFT_SHOULDERPOS\n");
  for (int i = 0; i < 99; ++i)
    feed.driveFrame(0.5, 0.0);
  const size_t after = feed.frame();
  const std::vector<FrameRecord>& f = feed.run().frames;
  EXPECT_EQ(f[again].mode, RunMode::kDrive);
  EXPECT_EQ(f[after - 1].command, 200);
  EXPECT_EQ(f[after].mode, RunMode::kRecognition);
}

// ---- key moments ----

TEST(KeyMoments, OneTilePerModeAndGestureOfTheFullScript)
{
  const FullRun run;
  const std::vector<KeyMoment> moments = selectKeyMoments(run.run());
  EXPECT_EQ(kindsOf(moments),
            (std::vector<MomentKind>{ MomentKind::kPoseReport, MomentKind::kHandsTogether,
                                      MomentKind::kCalibrationPrompt, MomentKind::kCalibrationFrame,
                                      MomentKind::kDrive, MomentKind::kLeftHandOn, MomentKind::kDistance,
                                      MomentKind::kBackToRecognition }));
  struct Case
  {
    MomentKind kind;
    size_t frame;
  };
  const Case cases[] = {
    { MomentKind::kPoseReport, run.poseReport },
    { MomentKind::kHandsTogether, run.handsTogether },  // its " RHANDP i LHAND" is no pose report tile
    { MomentKind::kCalibrationPrompt, run.prompt },
    { MomentKind::kCalibrationFrame, run.raise },
    { MomentKind::kDrive, run.strongest },
    { MomentKind::kLeftHandOn, run.leftHand },
    { MomentKind::kDistance, run.lastReadout },
    { MomentKind::kBackToRecognition, run.backReport },
  };
  for (const Case& c : cases)
  {
    const KeyMoment* m = momentOf(moments, c.kind);
    ASSERT_NE(m, nullptr) << momentName(c.kind);
    EXPECT_EQ(m->frame, c.frame) << momentName(c.kind);
    EXPECT_EQ(m->title, momentTitle(c.kind));
  }
}

TEST(KeyMoments, CaptionsShowTimeModeHandsCommandAndThePrintedLines)
{
  const FullRun run;
  const std::vector<KeyMoment> moments = selectKeyMoments(run.run());

  const KeyMoment* report = momentOf(moments, MomentKind::kPoseReport);
  ASSERT_NE(report, nullptr);
  // The first observation is frame 0, 0.1 s before the report's frame.
  EXPECT_EQ(report->facts, (std::vector<std::string>{ "t 0.1 s, recognition", "left open, right open" }));
  EXPECT_EQ(report->console, (std::vector<std::string>{ "Clean state machine", "RHANDP i HEAD" }));

  const KeyMoment* drive = momentOf(moments, MomentKind::kDrive);
  ASSERT_NE(drive, nullptr);
  ASSERT_EQ(drive->facts.size(), 3u);
  EXPECT_EQ(drive->facts[2], "command 37: linear -1.00, angular 1.50");

  // Six printed lines: three shown, then how many more.
  const KeyMoment* prompt = momentOf(moments, MomentKind::kCalibrationPrompt);
  ASSERT_NE(prompt, nullptr);
  EXPECT_EQ(prompt->console, (std::vector<std::string>{ "Usli u calib flag", "RHANDP i LEFT_SHOULDERPOS",
                                                        "Kalibracija u toku,slijedite upute",
                                                        "... and 3 more lines" }));

  const KeyMoment* distance = momentOf(moments, MomentKind::kDistance);
  ASSERT_NE(distance, nullptr);
  EXPECT_EQ(distance->console, (std::vector<std::string>{ "Distanca||0.41|| |21|" })) << "blank lines left out";
}

TEST(KeyMoments, KindsThatDidNotHappenAreLeftOutAndKindsOnOneFrameShareItsTile)
{
  RunFeed feed;
  feed.frame();
  feed.frame("HANDSTOGETHER \n  RHANDP i LHAND\n");
  const size_t toggle = feed.frame("LHAND 1 RHANDP i LEFT_ELBOWPOS\n");
  feed.frame();
  const std::vector<KeyMoment> moments = selectKeyMoments(feed.run());
  ASSERT_EQ(moments.size(), 2u);
  EXPECT_EQ(moments[0].kinds, (std::vector<MomentKind>{ MomentKind::kHandsTogether }));
  EXPECT_EQ(moments[1].frame, toggle);
  EXPECT_EQ(moments[1].kinds, (std::vector<MomentKind>{ MomentKind::kPoseReport, MomentKind::kLeftHandOn }));
  EXPECT_EQ(moments[1].title, "pose report + left hand switched on");

  EXPECT_TRUE(selectKeyMoments(RunRecord()).empty());
}

TEST(KeyMoments, BackToRecognitionIsTheFirstFrameAfterTheLastModeWhenNoReportFollows)
{
  RunFeed feed;
  feed.frame(" RHANDP i LEFT_HIPPOS\n\t Distanca||0.30|| |1|\n");
  feed.frame("\t Distanca||0.31|| |2|\n" + std::string(50, '\n'));
  const size_t first = feed.frame();
  feed.frame();
  const std::vector<KeyMoment> moments = selectKeyMoments(feed.run());
  const KeyMoment* back = momentOf(moments, MomentKind::kBackToRecognition);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->frame, first);
  const KeyMoment* distance = momentOf(moments, MomentKind::kDistance);
  ASSERT_NE(distance, nullptr);
  EXPECT_EQ(distance->frame, first - 1);
}

// ---- timeline ----

TEST(Timeline, HandStatesHoldUntilTheNextFrameButNotLongerThanTheLimit)
{
  RunRecorder r;
  const HandState states[] = { HandState::kOpen, HandState::kOpen, HandState::kClosed };
  for (int i = 0; i < 3; ++i)
    r.frame(5.0 + 0.1 * i, uint64_t(i), { hand(true, states[i]) });
  r.frame(6.5, 3, { hand(true, HandState::kClosed), hand(false, HandState::kOpen) });
  const Timeline t = timelineOf(r.record());

  EXPECT_DOUBLE_EQ(t.begin, 5.0);
  const std::vector<Span<HandState>>& left = t.hands[0];
  ASSERT_EQ(left.size(), 3u);
  EXPECT_EQ(left[0].value, HandState::kOpen);
  EXPECT_NEAR(left[0].begin, 0.0, 1e-9);
  EXPECT_NEAR(left[0].end, 0.2, 1e-9);
  EXPECT_EQ(left[1].value, HandState::kClosed);
  EXPECT_NEAR(left[1].end, 0.2 + kHandHoldLimit, 1e-9) << "held across the gap only up to the limit";
  EXPECT_NEAR(left[2].begin, 1.5, 1e-9);
  ASSERT_EQ(t.hands[1].size(), 1u);
  EXPECT_NEAR(t.duration, 1.5 + kHandHoldLimit, 1e-9);
}

TEST(Timeline, ModesEventsCommandsAndReadOutsOfTheFullRun)
{
  const FullRun run;
  const Timeline t = timelineOf(run.run());
  std::vector<RunMode> modes;
  for (const Span<RunMode>& m : t.modes)
    modes.push_back(m.value);
  EXPECT_EQ(modes, (std::vector<RunMode>{ RunMode::kRecognition, RunMode::kCalibration, RunMode::kDrive,
                                          RunMode::kRecognition, RunMode::kDistance, RunMode::kRecognition }));
  for (size_t i = 1; i < t.modes.size(); ++i)
    EXPECT_DOUBLE_EQ(t.modes[i].begin, t.modes[i - 1].end) << "modes follow each other without gaps";
  EXPECT_NEAR(t.modes[2].begin, run.run().frames[run.firstCommand].time - t.begin, 1e-9);

  std::vector<std::string> labels;
  for (const TimelineEvent& e : t.events)
    labels.push_back(e.label);
  // No calibration dots, read-outs, blank lines or the prompt's second and third line.
  EXPECT_EQ(labels, (std::vector<std::string>{ "Clean state machine", "RHANDP i HEAD", "HANDSTOGETHER", "RHANDP i LHAND",
                                               "Usli u calib flag", "RHANDP i LEFT_SHOULDERPOS",
                                               "Kalibracija u toku,slijedite upute", "Ispruzite ruke u zrak",
                                               "HANDSTOGETHER", "RHANDP i LHAND", "LHAND 1 RHANDP i LEFT_ELBOWPOS",
                                               "HANDSTOGETHER", "RHANDP i LHAND", "RHANDP i LEFT_HIPPOS",
                                               "Clean state machine", "LHANDP i HEAD" }));
  EXPECT_EQ(t.calibrationFrames.size(), 10u);
  ASSERT_EQ(t.commands.size(), 100u);
  EXPECT_NEAR(t.commands.front().time, run.run().commands.front().time - t.begin, 1e-9);
  ASSERT_EQ(t.distances.size(), 21u);
  EXPECT_NEAR(t.distances.back().metres, 0.41, 1e-6);
}

TEST(Timeline, ALinePrintedAgainEveryFrameIsOneEventWithItsRepeats)
{
  RunFeed feed;
  for (int i = 0; i < 10; ++i)  // a hand held on the head: one line every frame, 0.1 s apart
    feed.frame("Clean state machine \n");
  feed.frame(" RHANDP i TORSOPOS\n");
  for (int i = 0; i < 10; ++i)
    feed.frame();
  feed.frame("Clean state machine \n");  // 1.2 s after the last one: a new touch
  const Timeline t = timelineOf(feed.run());
  ASSERT_EQ(t.events.size(), 3u);
  EXPECT_EQ(t.events[0].label, "Clean state machine");
  EXPECT_EQ(t.events[0].prints, 10);
  EXPECT_NEAR(t.events[0].last - t.events[0].time, 0.9, 1e-9);
  EXPECT_EQ(t.events[1].label, "RHANDP i TORSOPOS");
  EXPECT_EQ(t.events[2].prints, 1);
}

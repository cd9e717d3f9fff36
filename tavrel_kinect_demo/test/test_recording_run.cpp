// A recording played through the detector: which report answers which frame
// the player sent (its lock step waits for exactly that one), what a
// recording's summary counts from the reports, and which frames its contact
// sheet shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavrel_kinect_demo/recording_pictures.h"
#include "tavrel_kinect_demo/recording_run.h"

#include "frame_reports.h"

namespace
{

using namespace tavrel_kinect_demo;
using test::Event;
using test::FrameReport;

/** A report of the frame whose cloud was stamped @p stamp (nanoseconds). */
FrameReport reportOf(uint64_t stamp, const std::string& console = "")
{
  // next() files the report in this local list, so the function must return a copy: a reference
  // would dangle as soon as the list is gone.
  test::Reports reports;
  FrameReport r = reports.next(console);
  // Cloud and skeletons get the same stamp, the plain case of a frame paired with its own
  // skeletons. A test of another pairing overwrites skeletons_header afterwards.
  r.cloud_header.stamp.fromNSec(stamp);
  r.skeletons_header.stamp.fromNSec(stamp);
  return r;
}

// sent() notes a frame's index and stamp, and take() looks a report's cloud stamp up among them.
// It returns true just when the report answers a frame that was sent and not yet answered, so the
// player can wait on answered() for its own frame.
TEST(FrameAnswers, EachFrameIsAnsweredByTheReportOfItsOwnCloudOnly)
{
  FrameAnswers answers;
  answers.sent(0, 1000);
  // 999 misses frame 0's stamp by one nanosecond: stamps must be equal, the closest one does not
  // do.
  EXPECT_FALSE(answers.take(reportOf(999))) << "a report of a frame of another run";
  EXPECT_FALSE(answers.answered(0));
  answers.sent(1, 2000);
  // Frame 0's report comes late, while the player waits for frame 1.
  EXPECT_TRUE(answers.take(reportOf(1000, "late\n")));
  EXPECT_TRUE(answers.answered(0));
  EXPECT_FALSE(answers.answered(1)) << "the lock step of frame 1 goes on waiting";
  EXPECT_TRUE(answers.take(reportOf(2000, "own\n")));
  EXPECT_TRUE(answers.answered(1));
  // Besides returning false, a second report must leave the first in place: the console of frame 1
  // is still "own" below.
  EXPECT_FALSE(answers.take(reportOf(2000, "again\n"))) << "a frame is answered once";
  ASSERT_NE(answers.report(1), nullptr);
  EXPECT_EQ(answers.report(1)->console, "own\n");
  EXPECT_EQ(answers.report(0)->console, "late\n");
  // An index that was not sent gives a null pointer, so report() has to be checked before it is
  // dereferenced.
  EXPECT_EQ(answers.report(2), nullptr);

  // Under the nearest pairing a frame's cloud may go with the skeleton of the
  // frame before: the report answers the frame of its cloud.
  answers.sent(2, 3000);
  // The skeletons' stamp, 2000, is that of frame 1, which is already answered. Matching by it
  // would refuse this report or overwrite frame 1's, which the last line of the test rules out.
  FrameReport nearest = reportOf(3000, "nearest\n");
  nearest.skeletons_header.stamp.fromNSec(2000);
  EXPECT_TRUE(answers.take(nearest));
  ASSERT_TRUE(answers.answered(2));
  EXPECT_EQ(answers.report(2)->console, "nearest\n");
  EXPECT_EQ(answers.report(1)->console, "own\n");
}

TEST(FrameAnswers, APlayedFrameReadsItsHandsSidesPointsStatesAndPalmsFromTheReport)
{
  FrameAnswers answers;
  answers.sent(0, 1000);
  answers.sent(1, 2000);
  FrameReport r = reportOf(2000, " RHANDP i LHAND\n");
  // As the detector lists them: the left hand first. The right is closed, the left empty.
  r.hands = { test::hand(true, test::open(), 0, 0.25), test::hand(false, test::closed(), 44, -0.35) };
  r.gestures = { test::event(Event::POSE_REPORT, true, 100, "LHAND") };
  answers.take(r);

  // The stamp is known from sent() alone, so a frame without a report still says which frame it
  // was, with an empty record.
  const PlayedFrame unanswered = answers.played(0, 0.0);
  EXPECT_FALSE(unanswered.answered);
  EXPECT_EQ(unanswered.stamp, 1000u);
  EXPECT_TRUE(unanswered.record.hands.empty());

  // The time is the caller's, here the recording's 30 Hz clock, and has no relation to the stamp
  // of 2000 ns.
  const PlayedFrame f = answers.played(1, 1.0 / 30);
  EXPECT_TRUE(f.answered);
  EXPECT_EQ(f.index, 1);
  EXPECT_EQ(f.stamp, 2000u);
  EXPECT_DOUBLE_EQ(f.record.time, 1.0 / 30);
  EXPECT_EQ(f.record.console, " RHANDP i LHAND\n");
  ASSERT_EQ(f.record.hands.size(), 2u);
  const SeenHand& left = f.record.hands[0];
  const SeenHand& right = f.record.hands[1];
  EXPECT_TRUE(left.left);
  EXPECT_EQ(left.points, 0u);
  EXPECT_EQ(left.state, HandState::kEmpty);
  EXPECT_EQ(left.palm[0], 0.25);
  EXPECT_FALSE(right.left);
  EXPECT_EQ(right.points, 44u);
  EXPECT_EQ(right.state, HandState::kClosed);
  // An exact comparison: -0.35 has no finite binary form, so a palm that had passed through a
  // float would no longer be equal.
  EXPECT_EQ(right.palm[0], -0.35);
  EXPECT_EQ(f.rules, (std::vector<Rule>{ { "pairing", "newest" }, { "touch_rules", "joints" } }));
  // The newline is written as a backslash and an n, which keeps a frame on one line whatever it
  // printed.
  EXPECT_EQ(frameLine(f), "L:0:empty R:44:closed | RHANDP i LHAND\\n");
}

// Four frames are sent and three answered. The counts of hands and gestures come from the reports,
// so the unanswered frame adds to frames() and to nothing else checked here.
TEST(RecordingRun, CountsPairedFramesHandsAndWhatTheDetectorDid)
{
  FrameAnswers answers;
  const uint64_t stamps[] = { 1000, 2000, 3000, 4000 };
  for (int k = 0; k < 4; ++k)
    answers.sent(k, stamps[k]);
  FrameReport together = reportOf(1000, "HANDSTOGETHER \n  RHANDP i LHAND\n");
  together.hands = { test::hand(true, test::open(), 40), test::hand(false, test::closed(), 0) };
  together.gestures = { test::event(Event::HANDS_TOGETHER, true, 100, "LHAND"),
                        test::event(Event::POSE_REPORT, true, 100, "LHAND") };
  FrameReport calibration = reportOf(2000, "Usli u calib flag\n");
  calibration.hands = { test::hand(true, test::closed(), 12), test::hand(false, test::open(), 30) };
  calibration.gestures = { test::event(Event::CALIBRATION_ENTERED, true, 5, "LEFT_SHOULDERPOS") };
  calibration.calibration_frame = 1;
  // Frame 2 is not answered.
  FrameReport left = reportOf(4000, "LHAND 1");
  left.hands = { test::hand(false, test::open(), 5) };
  left.gestures = { test::event(Event::LEFT_HAND_ON, true, 7, "LEFT_ELBOWPOS") };
  for (const FrameReport* r : { &together, &calibration, &left })
    answers.take(*r);

  RecordingRun run("a4_s1_t1", 4, "two hand front clap");
  for (int k = 0; k < 4; ++k)
    run.addFrame(answers.played(k, k / 30.0));
  EXPECT_EQ(run.frames(), 4);
  EXPECT_EQ(run.paired(), 3);
  // Index 0 is the left hand, 1 the right. The left has points in frames 0 and 1. The right has
  // them in frames 1 and 3 and is empty in frame 0, where it was reported closed with 0 points.
  EXPECT_EQ(run.found(0), 2);
  EXPECT_EQ(run.empty(0), 0);
  EXPECT_EQ(run.found(1), 2);
  EXPECT_EQ(run.empty(1), 1);
  EXPECT_EQ(run.open(0), 1);
  EXPECT_EQ(run.closed(0), 1);
  EXPECT_EQ(run.open(1), 2);
  EXPECT_EQ(run.closed(1), 0) << "the empty hand is neither open nor closed";
  EXPECT_EQ(run.tally().poseReports, 1);
  EXPECT_EQ(run.tally().handsTogether, 1);
  EXPECT_EQ(run.tally().leftHandOn, 1);
  EXPECT_EQ(run.tally().calibrationModeEntered, 1);
  EXPECT_EQ(run.tally().handsTogetherReports, 1);

  const std::string kv = run.keyValues();
  // The spaces around a part make it match a whole key and value: without them "frames=4" would
  // also be found in "frames=40". The first key has no space before it, and the last one ends the
  // line.
  for (const char* part : { "recording=a4_s1_t1 ", " action=4 ", " frames=4 ", " paired=3 ", " left_found=2 ",
                            " right_empty=1 ", " right_open=2 ", " right_closed=0 ", " left_closed=1 ",
                            " touch_reports=1 ", " hands_together_reports=1 ", " hands_together=1 ", " lhand=1 ",
                            " calibration_entered=1 ", " console_lines=4 ", " rules=newest-joints\n" })
    EXPECT_NE(kv.find(part), std::string::npos) << part << " in " << kv;
  const std::string summary = run.summary();
  EXPECT_NE(summary.find("rules: pairing newest, touch_rules joints"), std::string::npos) << summary;
  EXPECT_NE(summary.find("frames paired: 3 of 4"), std::string::npos) << summary;
  // The share is of the paired frames: 2 of 3 is 66.7 %, where 2 of the 4 played would be 50 %.
  EXPECT_NE(summary.find("left  hand: found in 2 (66.7 %)"), std::string::npos) << summary;
}

TEST(RecordingPictures, SheetFramesFollowWhatWasPrinted)
{
  struct Case
  {
    const char* what;
    size_t frames;
    std::vector<size_t> printing;  ///< frames with text
    size_t limit, evenly;
    std::vector<size_t> expected;
  };
  // The evenly spaced frames are the middles of equal stretches: 40 frames in 4 stretches of 10
  // give 5, 15, 25 and 35. Thinning nine printing frames to three takes positions 0, 4 and 8. With
  // 2 frames and 4 slots the middles fall on 0, 0, 1 and 1, and repeats are dropped.
  const std::vector<Case> cases = {
    { "nothing printed: evenly spaced only", 40, {}, 12, 4, { 5, 15, 25, 35 } },
    { "printed frames and evenly spaced, each once", 40, { 3, 15, 39 }, 12, 4, { 3, 5, 15, 25, 35, 39 } },
    { "many printed: thinned evenly, first and last kept", 40, { 0, 1, 2, 3, 4, 5, 6, 7, 8 }, 3, 0, { 0, 4, 8 } },
    { "one allowed: the first", 10, { 2, 6 }, 1, 0, { 2 } },
    { "no frames", 0, {}, 12, 4, {} },
    { "more even slots than frames", 2, {}, 12, 4, { 0, 1 } },
  };
  for (const Case& c : cases)
  {
    // Default frames have an empty console, so the ones not listed in printing count as silent.
    std::vector<RecordingFrame> frames(c.frames);
    for (size_t i = 0; i < frames.size(); ++i)
      frames[i].frame.index = int(i);
    for (size_t i : c.printing)
      frames[i].frame.record.console = " RHANDP i HEAD\n";
    // Blanks alone are not a print.
    if (frames.size() > 1 && frames[1].frame.record.console.empty())
      frames[1].frame.record.console = " \t\n";
    EXPECT_EQ(selectSheetFrames(frames, c.limit, c.evenly), c.expected) << c.what;
  }
}

}  // namespace

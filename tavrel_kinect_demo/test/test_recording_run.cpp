// What a recording's summary counts, and which frames its contact sheet shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavrel_kinect_demo/recording_pictures.h"
#include "tavrel_kinect_demo/recording_run.h"

namespace
{

using namespace tavrel_kinect_demo;

AnsweredHand hand(bool left, size_t points, HandState state)
{
  AnsweredHand h;
  h.left = left;
  h.points = points;
  h.state = state;
  return h;
}

PlayedFrame frame(int index, bool answered, std::vector<AnsweredHand> hands, const std::string& console = "")
{
  PlayedFrame f;
  f.index = index;
  f.answered = answered;
  f.hands = std::move(hands);
  f.console = console;
  return f;
}

TEST(RecordingRun, AnsweredHandsKeepTheirSideStatePalmAndPoints)
{
  const struct
  {
    bool left;
    const char* state;
    uint32_t width, height;
    HandState expected;
  } cases[] = {
    { true, "Saka zatvorena", 7, 1, HandState::kClosed },
    { false, "Saka otvorena", 3, 2, HandState::kOpen },
    { false, "", 0, 1, HandState::kUnknown },
  };
  for (const auto& c : cases)
  {
    body_msgs::Hand h;
    h.left = c.left;
    h.state = c.state;
    h.palm.translation.x = c.left ? -0.25 : 0.25;
    h.palm.translation.y = -0.1;
    h.palm.translation.z = 2.75;
    h.handcloud.width = c.width;
    h.handcloud.height = c.height;
    const AnsweredHand a = answeredHandOf(h);
    EXPECT_EQ(a.left, c.left) << c.state;
    EXPECT_EQ(a.state, c.expected) << c.state;
    EXPECT_EQ(a.points, size_t(c.width) * c.height) << c.state;
    EXPECT_EQ(a.palm[0], h.palm.translation.x) << c.state;
    EXPECT_EQ(a.palm[1], -0.1) << c.state;
    EXPECT_EQ(a.palm[2], 2.75) << c.state;
  }
}

TEST(RecordingRun, CountsPairedFramesHandsAndPrints)
{
  RecordingRun run("a4_s1_t1", 4, "two hand front clap");
  const HandState open = HandState::kOpen, closed = HandState::kClosed;
  run.addFrame(frame(0, true, { hand(true, 40, open), hand(false, 0, closed) }, " RHANDP i LHAND\n"));
  // A calibration frame lists each hand twice: each side counts once.
  run.addFrame(frame(1, true, { hand(true, 12, closed), hand(false, 30, open), hand(true, 12, closed),
                                hand(false, 30, open) },
                     "HANDSTOGETHER\n"));
  run.addFrame(frame(2, false, {}, ""));                     // not paired
  run.addFrame(frame(3, true, { hand(false, 5, open) }, "LHAND 1"));  // no line end: still counted
  EXPECT_EQ(run.frames(), 4);
  EXPECT_EQ(run.paired(), 3);
  EXPECT_EQ(run.found(0), 2);
  EXPECT_EQ(run.empty(0), 0);
  EXPECT_EQ(run.found(1), 2);
  EXPECT_EQ(run.empty(1), 1);
  EXPECT_EQ(run.open(0), 1);
  EXPECT_EQ(run.closed(0), 1);
  EXPECT_EQ(run.open(1), 2);
  EXPECT_EQ(run.closed(1), 1);
  const DemoTally console = run.console();
  EXPECT_EQ(console.poseReports, 1);
  EXPECT_EQ(console.handsTogether, 1);
  EXPECT_EQ(console.leftHandOn, 1);
  EXPECT_EQ(run.handsTogetherReports(), 1);

  const std::string kv = run.keyValues();
  for (const char* part : { "recording=a4_s1_t1 ", " action=4 ", " frames=4 ", " paired=3 ", " left_found=2 ",
                            " right_empty=1 ", " right_open=2 ", " left_closed=1 ", " touch_reports=1 ",
                            " hands_together_reports=1 ", " hands_together=1 ", " lhand=1 " })
    EXPECT_NE(kv.find(part), std::string::npos) << part << " in " << kv;
  const std::string summary = run.summary();
  EXPECT_NE(summary.find("frames paired: 3 of 4"), std::string::npos) << summary;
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
    std::vector<RecordingFrame> frames(c.frames);
    for (size_t i = 0; i < frames.size(); ++i)
      frames[i].index = int(i);
    for (size_t i : c.printing)
      frames[i].frame.console = " RHANDP i HEAD\n";
    // Blanks alone are not a print.
    if (frames.size() > 1 && frames[1].frame.console.empty())
      frames[1].frame.console = " \t\n";
    EXPECT_EQ(selectSheetFrames(frames, c.limit, c.evenly), c.expected) << c.what;
  }
}

}  // namespace

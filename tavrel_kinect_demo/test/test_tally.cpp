// The run's tally: counting what the detector reported, frame by frame, and
// the summary made of it.
#include <string>

#include <gtest/gtest.h>

#include "tavrel_kinect_demo/tally.h"

#include "frame_reports.h"

using namespace tavrel_kinect_demo;
using test::Event;
using test::FrameReport;

namespace
{
// Replays the reports in order through a RunRecord, timed by each cloud's header stamp, and
// tallies the record's newest frame straight after adding it. The tally therefore sees frames as
// the record keeps them, not raw reports, and counts each one once.
DemoTally tallyOf(const std::vector<FrameReport>& reports)
{
  RunRecord run;
  DemoTally t;
  for (const FrameReport& r : reports)
  {
    run.add(r, r.cloud_header.stamp.toSec());
    t.add(run.frames().back());
  }
  return t;
}
}  // namespace

TEST(Tally, EveryModeAndGestureOfTheFullRunIsCounted)
{
  test::FullRun full;
  // One refused cloud in recognition, and a hand without points.
  full.reports[2].refusal = "the cloud has no field z";
  // Clearing the list takes this frame out of framesWithHands and two hands out of handRecords,
  // which is why N reports are expected to give N - 1 and 2N - 2.
  full.reports[2].hands.clear();
  // A hand with zero points still counts as a hand record but goes to emptyHands. It is built with
  // test::open(), yet the open count must leave it out, just as it leaves out the closed hand in
  // the next line: handRecords - 2.
  full.reports[3].hands[0] = test::hand(true, test::open(), 0);
  full.reports[4].hands[1] = test::hand(false, test::closed());
  const DemoTally t = tallyOf(full.reports);

  EXPECT_EQ(t.framesPaired, long(full.reports.size()));
  EXPECT_EQ(t.framesWithHands, long(full.reports.size()) - 1);
  EXPECT_EQ(t.handRecords, 2 * long(full.reports.size()) - 2);
  EXPECT_EQ(t.emptyHands, 1);
  EXPECT_EQ(t.closedHands, 1);
  EXPECT_EQ(t.openHands, t.handRecords - 2);
  EXPECT_EQ(t.refusedClouds, 1);
  EXPECT_EQ(t.calibrationModeEntered, 1);
  EXPECT_EQ(t.calibrationFrames, 10);
  EXPECT_TRUE(t.calibrationCompleted());
  EXPECT_EQ(t.velocityCommands, 100);
  EXPECT_EQ(t.distanceModeEntered, 1);
  EXPECT_EQ(t.distanceReadouts, 21);
  EXPECT_EQ(t.leftHandOn, 1);
  EXPECT_EQ(t.leftHandOff, 0);
  EXPECT_EQ(t.handsTogether, 1) << "the HANDSTOGETHER notices, not the reports of the hands";
  EXPECT_EQ(t.cleans, 2);
  EXPECT_EQ(t.poseReports, 8);
  EXPECT_EQ(t.handsTogetherReports, 3);
}

TEST(Tally, CalibrationIsCompletedByItsTenthFrame)
{
  // Nine and ten lie on either side of the threshold, so completion must come with the tenth frame
  // exactly.
  for (int frames : { 9, 10 })
  {
    test::Reports reports;
    for (int i = 1; i <= frames; ++i)
      reports.next(".\n").calibration_frame = i;
    const DemoTally t = tallyOf(reports.reports);
    EXPECT_EQ(t.calibrationFrames, frames);
    EXPECT_EQ(t.calibrationCompleted(), frames == 10) << frames << " frames";
  }
  // Ten numbered frames, but not up to the tenth: a second calibration that broke off.
  test::Reports reports;
  // The numbers run 1 to 5 twice. Ten frames are counted but the highest number is 5, so
  // completion depends on the number reached, not on how many frames there were.
  for (int i = 0; i < 10; ++i)
    reports.next(".\n").calibration_frame = 1 + i % 5;
  EXPECT_FALSE(tallyOf(reports.reports).calibrationCompleted());
  // A calibration completed, and a later one that broke off: completed once.
  test::Reports again;
  // The numbers run 1 to 10, then 1 to 3. Completion must survive the restart, although the last
  // number seen is only 3.
  for (int i = 1; i <= 13; ++i)
    again.next(".\n").calibration_frame = i <= 10 ? i : i - 10;
  EXPECT_TRUE(tallyOf(again.reports).calibrationCompleted());
}

TEST(Tally, ReadOutsAreTheFramesThatReportOne)
{
  // Text that looks like a read-out is no read-out; the report's number is.
  test::Reports reports;
  reports.next("\t Distanca||0.30||\n");
  reports.next("\t Distanca||0.30|| ||\n").readout_distance = 0.3f;  // a distance without its number
  // Only this report and the next set readout, so the expected count is 2, whatever their text
  // says; the second has no text at all.
  reports.next("Distanca").readout = 1;
  reports.next("").readout = 2;
  const DemoTally t = tallyOf(reports.reports);
  EXPECT_EQ(t.distanceReadouts, 2);
  EXPECT_EQ(t.distanceModeEntered, 0) << "entered by the gesture's event alone";
}

TEST(Tally, LinesAreCountedAlsoWithoutTheirLastLineEnd)
{
  EXPECT_EQ(lineCount(""), 0);
  EXPECT_EQ(lineCount("LHAND 1"), 1);
  EXPECT_EQ(lineCount("a\nb\n"), 2);
  // The blank line counts as a line, and so does the unfinished "b" after the last line end.
  EXPECT_EQ(lineCount("a\n\nb"), 3);
  test::Reports reports;
  // Two line ends here and one unfinished line in the next report make 2 + 1 = 3.
  reports.next("HANDSTOGETHER \n  RHANDP i LHAND\n");
  reports.next("LHAND 1");
  EXPECT_EQ(tallyOf(reports.reports).consoleLines, 3);
}

TEST(Tally, SummaryNamesTheRulesModesHandsAndPictures)
{
  const test::FullRun full;
  DemoTally t = tallyOf(full.reports);
  // Set by hand, because the frames fed to the tally do not supply this number; the summary prints
  // it beside the paired frames.
  t.skeletonMessages = 300;
  const std::string s = t.summary("pairing newest, touch_rules depth",
                                  parseKeyValues("commands=100 distance=3.2 picture=/some/where.png x=1 y=2"),
                                  { { "contact sheet", "/a/sheet.png" } });
  // Each part is searched for on its own, so the column spacing is tested but not the order of the
  // lines. The elements are all std::string because a braced list in a range-for needs one common
  // element type.
  for (const std::string& part :
       { std::string("rules              pairing newest, touch_rules depth\n"),
         "frames paired      " + std::to_string(full.reports.size()) + " (" + std::to_string(full.reports.size()) +
             " with hands; 300 skeleton messages sent)",
         std::string("velocity commands  100 published, 100 received by the turtle"),
         std::string("calibration x1 (10 calibration frames, completed)"), std::string("turtle drive"),
         std::string("distance x1 (21 read-outs)"), std::string("left hand          switched on x1, off x0"),
         std::string("hands together x1, clean x2, pose reports 8"),
         std::string("turtle picture     /some/where.png"), std::string("contact sheet      /a/sheet.png") })
    EXPECT_NE(s.find(part), std::string::npos) << part << " in\n" << s;
  EXPECT_EQ(s.find("refused"), std::string::npos) << "no refused clouds, no line for them";
}

TEST(Tally, KeyValuesParseBackIntoTheCounts)
{
  const DemoTally t = tallyOf(test::FullRun().reports);
  const auto kv = parseKeyValues(t.keyValues());
  EXPECT_EQ(kv.at("velocity_commands"), "100");
  EXPECT_EQ(kv.at("left_hand_on"), "1");
  EXPECT_EQ(kv.at("calibration_completed"), "1");
  EXPECT_EQ(kv.at("distance_readouts"), "21");
  // Zero counts are written out too; at() would throw if the key were left out.
  EXPECT_EQ(kv.at("empty_hands"), "0");
  // Only the first '=' splits key from value, so "b=x=y" keeps "x=y". Double spaces and line ends
  // both separate pairs.
  EXPECT_EQ(parseKeyValues("a=1  b=x=y\nnovalue =2").at("b"), "x=y");
  // A pair with an empty key and a word without '=' are both dropped rather than stored.
  EXPECT_EQ(parseKeyValues("=1 c").size(), 0u);
}

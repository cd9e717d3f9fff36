// The run's record from the detector's frame reports: what each frame's
// record holds, the modes, the key moments of the contact sheet, the frames
// kept for their tiles, and the rows of the timeline.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tavrel_kinect_demo/frame_record.h"
#include "tavrel_kinect_demo/key_frames.h"
#include "tavrel_kinect_demo/key_moments.h"
#include "tavrel_kinect_demo/run_timeline.h"

#include "frame_reports.h"

using namespace tavrel_kinect_demo;
using test::Event;
using test::FrameReport;

namespace
{
// Adds the reports in their order, with the cloud's stamp in seconds as the time. Tests of the
// timeline call add() themselves where they need times of their own.
RunRecord recordOf(const std::vector<FrameReport>& reports)
{
  RunRecord run;
  for (const FrameReport& r : reports)
    run.add(r, r.cloud_header.stamp.toSec());
  return run;
}

// Moments that share a frame hold several kinds, which are laid out one after another, so a test
// can compare the whole sequence at once.
std::vector<MomentKind> kindsOf(const std::vector<KeyMoment>& moments)
{
  std::vector<MomentKind> out;
  for (const KeyMoment& m : moments)
    out.insert(out.end(), m.kinds.begin(), m.kinds.end());
  return out;
}

// Returns the first moment with this kind, or null if there is none, so callers assert before they
// dereference. The pointer is into the caller's vector and lasts as long as that vector is
// unchanged.
const KeyMoment* momentOf(const std::vector<KeyMoment>& moments, MomentKind kind)
{
  for (const KeyMoment& m : moments)
    for (MomentKind k : m.kinds)
      if (k == kind)
        return &m;
  return nullptr;
}
}  // namespace

// ---- the record ----

TEST(FrameRecord, HoldsWhatTheReportSaysAndAHandWithoutPointsIsEmpty)
{
  test::Reports reports;
  // next() returns a reference to the report in the list, so the edits below also reach
  // recordOf(reports.reports). A further next() may move the list's reports, so the tests finish
  // with one reference before they ask for another.
  FrameReport& r = reports.next("LHAND 1 RHANDP i LEFT_ELBOWPOS\n",
                                { test::event(Event::LEFT_HAND_ON, true, 7, "LEFT_ELBOWPOS") });
  // Three cases of a state: points count before the reported state, a known state with points is
  // kept, and a text that names no known state gives kUnknown.
  r.hands = { test::hand(true, test::open(), 0), test::hand(false, test::closed(), 35, -0.3),
              test::hand(true, "fist", 3) };
  r.command = 7;
  // 0.25 and -1.5 are exact in binary, which lets the float velocities be compared with doubles by
  // plain equality further down.
  r.velocity.linear = 0.25f;
  r.velocity.angular = -1.5f;
  // Paired with an earlier skeleton, as the nearest pairing may pair them.
  r.skeletons_header.stamp -= ros::Duration(0.02);
  r.skeletons_header.seq -= 1;
  const FrameRecord f = frameRecordOf(r, 4.5);
  EXPECT_EQ(f.time, 4.5);
  EXPECT_EQ(f.stamp, r.cloud_header.stamp.toNSec()) << "the cloud's, which the camera's depth is matched by";
  EXPECT_EQ(f.cloudSeq, r.cloud_header.seq);
  EXPECT_EQ(f.console, r.console);
  ASSERT_EQ(f.hands.size(), 3u);
  EXPECT_EQ(f.hands[0].state, HandState::kEmpty) << "no points: empty, whatever the detector called it";
  EXPECT_TRUE(f.hands[0].left);
  EXPECT_EQ(f.hands[1].state, HandState::kClosed);
  EXPECT_FALSE(f.hands[1].left);
  EXPECT_EQ(f.hands[1].points, 35u);
  EXPECT_EQ(f.hands[1].palm[0], -0.3);
  EXPECT_EQ(f.hands[1].palm[2], 2.0);
  EXPECT_EQ(f.hands[2].state, HandState::kUnknown);
  EXPECT_TRUE(f.did(Event::LEFT_HAND_ON));
  EXPECT_FALSE(f.did(Event::LEFT_HAND_OFF));
  EXPECT_EQ(f.command, 7);
  EXPECT_EQ(f.linear, 0.25);
  EXPECT_EQ(f.angular, -1.5);
  // The command makes this a frame of the drive.
  EXPECT_EQ(f.mode, RunMode::kDrive);
  EXPECT_STREQ(handStateName(HandState::kEmpty), "empty");

  const RunRecord run = recordOf(reports.reports);
  // The text names rule and value; the tag joins the values alone with a dash, short enough for a
  // key and value line.
  EXPECT_EQ(rulesText(run.rules()), "pairing newest, touch_rules joints");
  EXPECT_EQ(rulesTag(run.rules()), "newest-joints");
}

TEST(FrameRecord, ModesFollowWhatEachFrameReportsDoing)
{
  const test::FullRun full;
  const RunRecord run = recordOf(full.reports);
  const std::vector<FrameRecord>& f = run.frames();
  // The frames sit on both sides of the changes: the 100th command is still the drive, the frame
  // after it is recognition again, and the same holds around the last read-out.
  struct Case
  {
    const char* name;
    size_t frame;
    RunMode mode;
  };
  const Case cases[] = {
    { "first frame", 0, RunMode::kRecognition },
    { "hands together", full.handsTogether, RunMode::kRecognition },
    { "calibration entered", full.prompt, RunMode::kCalibration },
    { "last calibration frame", full.lastCalibration, RunMode::kCalibration },
    { "first command", full.firstCommand, RunMode::kDrive },
    { "100th command", full.lastCommand, RunMode::kDrive },
    { "after the 100th command", full.lastCommand + 1, RunMode::kRecognition },
    { "first read-out", full.firstReadout, RunMode::kDistance },
    { "last read-out", full.lastReadout, RunMode::kDistance },
    { "after it", full.lastReadout + 1, RunMode::kRecognition },
  };
  // The names are compared instead of the enum values, so a failure prints readable words.
  for (const Case& c : cases)
    EXPECT_STREQ(runModeName(f[c.frame].mode), runModeName(c.mode)) << c.name;
}

// A frame that runs nothing of its mode (its cloud refused, say) shows the
// mode it was in: the drive's in the drive, calibration's before.
TEST(FrameRecord, AFrameThatRanNoStageShowsTheModeItWasIn)
{
  test::Reports reports;
  FrameReport& into = reports.next();
  into.calibration_frame = 1;
  // modeAfter() sets the mode the detector is in once this frame is done, which a later frame
  // falls back on when it runs nothing itself.
  reports.modeAfter(into, FrameReport::CALIBRATION);
  // Refused before any command: still calibration.
  reports.next().refusal = "no z";
  reports.next().command = 1;
  // The same refusal with no modeAfter() in between, yet it must read as the drive: the command
  // one frame earlier makes the difference.
  reports.next().refusal = "no z";
  FrameReport& distance = reports.next();
  reports.modeAfter(distance, FrameReport::DISTANCE);
  distance.readout = 1;
  // No person and no read-out, but the mode stays distance.
  reports.next().person = false;
  const RunRecord run = recordOf(reports.reports);
  const RunMode expected[] = { RunMode::kCalibration, RunMode::kCalibration, RunMode::kDrive, RunMode::kDrive,
                               RunMode::kDistance, RunMode::kDistance };
  ASSERT_EQ(run.frames().size(), 6u);
  for (size_t i = 0; i < 6; ++i)
    EXPECT_STREQ(runModeName(run.frames()[i].mode), runModeName(expected[i])) << "frame " << i;
}

// ---- key moments ----

TEST(KeyMoments, OneTilePerModeAndGestureOfTheFullScript)
{
  const test::FullRun full;
  const std::vector<KeyMoment> moments = selectKeyMoments(recordOf(full.reports));
  // Compared as a sequence, so the order counts as well as that a kind comes once, however many
  // frames of the script would fit it.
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
  // Where a kind has many frames, one is chosen: the last frame of the calibration, the last
  // read-out, and the strongest command of the drive instead of its first.
  const Case cases[] = {
    { MomentKind::kPoseReport, full.poseReport },
    { MomentKind::kHandsTogether, full.handsTogether },  // its report of the hands is no pose report tile
    { MomentKind::kCalibrationPrompt, full.prompt },
    { MomentKind::kCalibrationFrame, full.lastCalibration },
    { MomentKind::kDrive, full.strongest },
    { MomentKind::kLeftHandOn, full.leftHand },
    { MomentKind::kDistance, full.lastReadout },
    { MomentKind::kBackToRecognition, full.backReport },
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
  test::FullRun full;
  // Reported closed, but without points: the caption below has to say empty.
  full.reports[full.poseReport].hands[1] = test::hand(false, test::closed(), 0);
  const std::vector<KeyMoment> moments = selectKeyMoments(recordOf(full.reports));

  const KeyMoment* report = momentOf(moments, MomentKind::kPoseReport);
  ASSERT_NE(report, nullptr);
  // Outside the drive there are two facts, time with mode and the hands. The command is a third
  // line that a drive's tile adds.
  EXPECT_EQ(report->facts, (std::vector<std::string>{ "t 0.0 s, recognition", "left open, right empty" }));
  EXPECT_EQ(report->console, (std::vector<std::string>{ "Clean state machine", "RHANDP i HEAD" }));

  const KeyMoment* drive = momentOf(moments, MomentKind::kDrive);
  ASSERT_NE(drive, nullptr);
  ASSERT_EQ(drive->facts.size(), 3u);
  // Cut at the comma, since the time in front of it depends on the script's length.
  EXPECT_EQ(drive->facts[0].substr(drive->facts[0].find(',')), ", turtle drive");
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
  // The first and the last frame do nothing worth a tile. As the run does not leave recognition,
  // there is no return to it either, which leaves two moments from four frames.
  test::Reports reports;
  reports.next();
  reports.next("HANDSTOGETHER \n", { test::event(Event::HANDS_TOGETHER, true, 100, "LHAND") });
  // The left hand's event is listed first in the report, but the moment names the pose report
  // first: the order is that of the kinds, and the title joins them with a plus in the same order.
  reports.next("LHAND 1 RHANDP i LEFT_ELBOWPOS\n", { test::event(Event::LEFT_HAND_ON, true, 7, "LEFT_ELBOWPOS"),
                                                     test::event(Event::POSE_REPORT, true, 7, "LEFT_ELBOWPOS") });
  const size_t toggle = reports.last();
  reports.next();
  const std::vector<KeyMoment> moments = selectKeyMoments(recordOf(reports.reports));
  ASSERT_EQ(moments.size(), 2u);
  EXPECT_EQ(moments[0].kinds, (std::vector<MomentKind>{ MomentKind::kHandsTogether }));
  EXPECT_EQ(moments[1].frame, toggle);
  EXPECT_EQ(moments[1].kinds, (std::vector<MomentKind>{ MomentKind::kPoseReport, MomentKind::kLeftHandOn }));
  EXPECT_EQ(moments[1].title, "pose report + left hand switched on");

  EXPECT_TRUE(selectKeyMoments(RunRecord()).empty());
}

// Two calibrations, each entered at once (the shoulder's report in the
// switch frame, a calibration frame), the second broken off after the drive:
// the tiles are the first calibration's first and last frames, and a report
// outside recognition mode makes no pose report tile.
TEST(KeyMoments, TheCalibrationTilesAreTheFirstCalibrationsAndOnlyRecognitionReportsAPose)
{
  test::Reports reports;
  reports.next();
  // Set in the first round alone, so the second calibration's frames would be seen as wrong ones.
  size_t prompt = 0, last = 0;
  for (int calibration = 0; calibration < 2; ++calibration)
  {
    // One frame with three roles: it enters calibration, reports a pose and, by the number set
    // below, is calibration frame 1.
    FrameReport& into = reports.next("Usli u calib flag\n RHANDP i LEFT_SHOULDERPOS\n",
                                     { test::event(Event::CALIBRATION_ENTERED, true, 5, "LEFT_SHOULDERPOS"),
                                       test::event(Event::POSE_REPORT, true, 5, "LEFT_SHOULDERPOS") });
    into.calibration_frame = 1;
    reports.modeAfter(into, FrameReport::CALIBRATION);
    if (calibration == 0)
      prompt = reports.last();
    // Frames 2 to 10 in the first round and 2 to 4 in the second. Taking the last calibration
    // frame of the run would pick the short second one.
    for (int i = 2; i <= (calibration == 0 ? 10 : 4); ++i)
      reports.next(".\n").calibration_frame = i;
    if (calibration == 0)
      last = reports.last();
    FrameReport& drive = reports.next();
    drive.command = 1;
    drive.velocity.angular = 0.5f;
    // Ends the drive after one command, so the next frame is recognition again and the second
    // round starts from there.
    reports.modeAfter(drive, FrameReport::RECOGNITION);
    reports.next();
  }
  const std::vector<KeyMoment> moments = selectKeyMoments(recordOf(reports.reports));
  // Two pose reports were made, both in calibration frames, so there is no tile for them.
  EXPECT_EQ(momentOf(moments, MomentKind::kPoseReport), nullptr);
  const KeyMoment* first = momentOf(moments, MomentKind::kCalibrationPrompt);
  const KeyMoment* tenth = momentOf(moments, MomentKind::kCalibrationFrame);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(tenth, nullptr);
  EXPECT_EQ(first->frame, prompt);
  // The frame is also calibration frame 1, but that tile goes to the tenth, so the prompt stays
  // alone on its own.
  EXPECT_EQ(first->kinds, (std::vector<MomentKind>{ MomentKind::kCalibrationPrompt }));
  EXPECT_EQ(tenth->frame, last);
}

TEST(KeyMoments, TheDriveTileIsTheFirstDrivesStrongestAndBackToRecognitionAFrameWithoutReport)
{
  test::Reports reports;
  // Six frames in a row, 0 to 5. The command number going back to 1 is what parts the two drives.
  for (int drive = 0; drive < 2; ++drive)
    for (int i = 1; i <= 3; ++i)
    {
      FrameReport& r = reports.next();
      r.command = i;
      // The turns are 0, 1, 0 and then 0, 6, 0. The strongest of the run would be frame 4; the
      // first drive's is frame 1.
      r.velocity.angular = float(i == 2 ? 1 + 5 * drive : 0);  // the second drive's is stronger
    }
  const size_t after = reports.last() + 1;
  reports.next();
  const std::vector<KeyMoment> moments = selectKeyMoments(recordOf(reports.reports));
  const KeyMoment* drive = momentOf(moments, MomentKind::kDrive);
  ASSERT_NE(drive, nullptr);
  EXPECT_EQ(drive->frame, 1u);
  // The full script has a pose report after its modes, and the tile shows that. Here there is
  // none, so it falls back on the frame that follows the drive.
  const KeyMoment* back = momentOf(moments, MomentKind::kBackToRecognition);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->frame, after);
}

TEST(ConsoleLines, TrimmedWithoutBlankLinesAndCutWithACount)
{
  // A limit of 0 means no limit.
  EXPECT_EQ(consoleLines("  a \n\n\t b\t\n c", 0), (std::vector<std::string>{ "a", "b", "c" }));
  // The count takes one of the three lines allowed, so two are shown and three counted. With
  // exactly three lines, as below, nothing has to be cut.
  EXPECT_EQ(consoleLines("1\n2\n3\n4\n5\n", 3), (std::vector<std::string>{ "1", "2", "... and 3 more lines" }));
  EXPECT_EQ(consoleLines("1\n2\n3\n", 3), (std::vector<std::string>{ "1", "2", "3" }));
  // Blank lines are dropped before the limit is applied, or 50 of them would leave a count of
  // lines with nothing in them.
  EXPECT_TRUE(consoleLines(std::string(50, '\n'), 4).empty());
}

// ---- the frames kept for the tiles ----

TEST(KeyFrames, KeepsTheDepthAndPointsOfTheKeyMomentsAndLetsTheOthersGo)
{
  test::Reports reports;
  RunRecord run;
  // The number is how many depth images are held while their reports are still to come.
  KeyFrames frames(3);
  Pinhole camera;
  // A size other than the default's, so the tile's camera below shows that it came in with the
  // depth.
  camera.width = 320;
  camera.height = 240;
  auto image = [](uint8_t grey) {
    GreyImage g;
    g.width = g.height = 2;
    g.pixels.assign(4, grey);
    return g;
  };
  // The record must have the frame before KeyFrames hears of it, since report() goes by the run it
  // is given. A depthBefore of 0 feeds no depth at all.
  auto feed = [&](FrameReport& r, int depthBefore) {
    if (depthBefore)
      frames.depth(r.cloud_header.stamp.toNSec(), image(uint8_t(depthBefore)), camera);
    run.add(r, r.cloud_header.stamp.toSec());
    frames.report(r, run);
  };
  // A weak command, then a stronger one: the first stops being the drive's tile.
  FrameReport& weak = reports.next();
  weak.command = 1;
  weak.velocity.linear = 0.5f;
  feed(weak, 50);
  EXPECT_EQ(frames.kept(), 1u);
  FrameReport& strong = reports.next();
  strong.command = 2;
  strong.velocity.linear = 1.0f;
  strong.hands = { test::hand(false, test::closed(), 7) };
  // Its depth comes after its report.
  run.add(strong, strong.cloud_header.stamp.toSec());
  frames.report(strong, run);
  // The depth has to find its frame by the stamp in either order: waiting for the report, or
  // coming after it as here.
  frames.depth(strong.cloud_header.stamp.toNSec(), image(90), camera);
  EXPECT_EQ(frames.kept(), 1u) << "the weak command's frame is let go";

  const std::vector<KeyMoment> moments = selectKeyMoments(run);
  ASSERT_EQ(moments.size(), 1u);
  const std::vector<SheetTile> tiles = frames.tiles(run, moments);
  ASSERT_EQ(tiles.size(), 1u);
  ASSERT_FALSE(tiles[0].depth.empty());
  // 90 is the grey given to the strong command's depth; 50 would be the one let go.
  EXPECT_EQ(tiles[0].depth.pixels[0], 90) << "its own frame's depth";
  EXPECT_EQ(tiles[0].camera.width, 320);
  ASSERT_EQ(tiles[0].hands.size(), 1u);
  EXPECT_TRUE(tiles[0].hands[0].hasCloud);
  // Seven points of x, y and z, which makes 21 floats.
  EXPECT_EQ(tiles[0].hands[0].points.size(), 3u * 7);
  EXPECT_EQ(tiles[0].hands[0].state, HandState::kClosed);
  EXPECT_EQ(tiles[0].title, "turtle drive");
}

TEST(KeyFrames, ADepthThatLeftTheRingBeforeItsReportCameGivesATileWithoutDepth)
{
  test::Reports reports;
  RunRecord run;
  KeyFrames frames(2);
  FrameReport& r = reports.next("", { test::event(Event::HANDS_TOGETHER, true, 100, "LHAND") });
  // Room for two and three depths given: the third pushes out the first, the one this frame needs.
  frames.depth(r.cloud_header.stamp.toNSec(), GreyImage{ 1, 1, { 7 } }, Pinhole());
  // The stamps are one and two nanoseconds off. A depth that is merely close must not stand in for
  // the lost one.
  frames.depth(r.cloud_header.stamp.toNSec() + 1, GreyImage{ 1, 1, { 8 } }, Pinhole());
  frames.depth(r.cloud_header.stamp.toNSec() + 2, GreyImage{ 1, 1, { 9 } }, Pinhole());
  // The time given is unrelated to the stamp, so it cannot be what depths are matched by.
  run.add(r, 0.0);
  frames.report(r, run);
  const std::vector<SheetTile> tiles = frames.tiles(run, selectKeyMoments(run));
  ASSERT_EQ(tiles.size(), 1u);
  EXPECT_TRUE(tiles[0].depth.empty());
  // The hands come with the report itself, so the tile keeps them without a depth.
  EXPECT_EQ(tiles[0].hands.size(), 2u);
}

// ---- timeline ----

TEST(Timeline, OnTheFramesOwnClockToTheLastFramePlusOnePeriod)
{
  test::Reports reports;
  for (int i = 0; i < 57; ++i)
    reports.next();
  RunRecord run;
  for (size_t k = 0; k < reports.reports.size(); ++k)
    run.add(reports.reports[k], 7.0 + double(k) / 30.0);  // a recording's frame k at k / 30 s
  const Timeline t = timelineOf(run);
  // The first frame's time becomes begin, and the times within the timeline are counted from
  // there.
  EXPECT_DOUBLE_EQ(t.begin, 7.0);
  // The last frame starts at 56 / 30 s and is given one period of its own, 57 / 30 = 1.9 s in all.
  EXPECT_NEAR(t.duration, 57.0 / 30.0, 1e-9) << "57 frames at 30 Hz";
  ASSERT_EQ(t.modes.size(), 1u);
  EXPECT_NEAR(t.modes[0].end, t.duration, 1e-9);
  EXPECT_TRUE(timelineOf(RunRecord()).modes.empty());
}

TEST(Timeline, HandStatesHoldUntilTheNextFrameButNotLongerThanTheLimitAndEmptyIsAStateOfItsOwn)
{
  test::Reports reports;
  const uint32_t points[] = { 10, 10, 0, 10 };
  // The steps are 0.1, 0.1 and 1.3 s, the last one longer than a hand's state may be held.
  const double times[] = { 5.0, 5.1, 5.2, 6.5 };
  RunRecord run;
  for (int i = 0; i < 4; ++i)
  {
    FrameReport& r = reports.next();
    r.hands = { test::hand(true, test::open(), points[i]) };
    if (i == 3)
      r.hands.push_back(test::hand(false, test::open()));
    run.add(r, times[i]);
  }
  const Timeline t = timelineOf(run);
  const std::vector<Span<HandState>>& left = t.hands[0];
  // The first two open frames make one span from 0 to 0.2 s, the empty one holds up to the limit,
  // and after a gap the hand is open again from 1.5 s.
  ASSERT_EQ(left.size(), 3u);
  EXPECT_EQ(left[0].value, HandState::kOpen);
  EXPECT_NEAR(left[0].end, 0.2, 1e-9);
  EXPECT_EQ(left[1].value, HandState::kEmpty);
  EXPECT_NEAR(left[1].end, 0.2 + kHandHoldLimit, 1e-9) << "held across the gap only up to the limit";
  EXPECT_NEAR(left[2].begin, 1.5, 1e-9);
  ASSERT_EQ(t.hands[1].size(), 1u);
  // The median step is 0.1 s, where the mean, 1.5 / 3 = 0.5 s, would be stretched by the gap.
  EXPECT_NEAR(t.duration, 1.5 + 0.1, 1e-9) << "to the last frame, plus the median step between frames";
}

TEST(Timeline, ModesGesturesCommandsAndReadOutsOfTheFullRun)
{
  const test::FullRun full;
  const RunRecord run = recordOf(full.reports);
  const Timeline t = timelineOf(run);
  std::vector<RunMode> modes;
  for (const Span<RunMode>& m : t.modes)
    modes.push_back(m.value);
  EXPECT_EQ(modes, (std::vector<RunMode>{ RunMode::kRecognition, RunMode::kCalibration, RunMode::kDrive,
                                          RunMode::kRecognition, RunMode::kDistance, RunMode::kRecognition }));
  for (size_t i = 1; i < t.modes.size(); ++i)
    EXPECT_DOUBLE_EQ(t.modes[i].begin, t.modes[i - 1].end) << "modes follow each other without gaps";
  // Frame times are the record's own, so begin is taken off before they are compared with a span.
  EXPECT_NEAR(t.modes[2].begin, run.frames()[full.firstCommand].time - t.begin, 1e-9);

  std::vector<std::string> labels;
  std::vector<bool> switches;
  for (const TimelineEvent& e : t.events)
  {
    labels.push_back(e.label);
    switches.push_back(e.switchesMode);
  }
  // One frame can give several labels, its gesture and the pose report made with it. The letter in
  // front is the hand that made the gesture.
  EXPECT_EQ(labels, (std::vector<std::string>{ "R: clean state machine", "R at HEAD", "R: hands together",
                                               "R at LHAND", "R: calibration", "R at LEFT_SHOULDERPOS", "R at LHAND",
                                               "R: left hand on", "R at LEFT_ELBOWPOS", "R: distance",
                                               "R at LEFT_HIPPOS", "L: clean state machine", "L at HEAD" }))
      << "the report of the hands 0.4 s after the one before is its repeat";
  // True for hands together, calibration, left hand on and distance, in step with the labels
  // above.
  EXPECT_EQ(switches, (std::vector<bool>{ false, false, true, false, true, false, false, true, false, true, false,
                                          false, false }));
  EXPECT_EQ(t.calibrationFrames.size(), 10u);
  ASSERT_EQ(t.commands.size(), 100u);
  // Numbers count from 1, so index 36 holds command 37, the one that the drive's caption names.
  EXPECT_EQ(t.commands[36].number, 37);
  EXPECT_NEAR(t.commands[36].linear, -1.0, 1e-9);
  ASSERT_EQ(t.distances.size(), 21u);
  EXPECT_NEAR(t.distances.back().metres, 0.41, 1e-6);
  EXPECT_EQ(t.distances.back().number, 21);
}

TEST(Timeline, AGestureRepeatedEveryFrameIsOneEventWithItsRepeats)
{
  test::Reports reports;
  RunRecord run;
  double time = 0.0;
  // Adds one frame with these gestures and moves the clock on by 0.1 s, so the number of calls
  // gives the time.
  auto frame = [&](std::vector<Event> gestures) {
    run.add(reports.next("", std::move(gestures)), time);
    time += 0.1;
  };
  const Event clean = test::event(Event::CLEAN_STATE_MACHINE, true, 0, "HEAD");
  // Touches at 0.0 to 0.9 s, which is where the 0.9 s between the event's time and its last comes
  // from.
  for (int i = 0; i < 10; ++i)  // a hand held on the head
    frame({ clean });
  frame({ test::event(Event::POSE_REPORT, true, 8, "TORSOPOS") });
  // Ten silent frames, from 1.1 to 2.0 s. The next touch at 2.1 s is far enough from the last to
  // be a new event, while the full run's repeat after 0.4 s is still joined to the one before.
  for (int i = 0; i < 10; ++i)
    frame({});
  frame({ clean });  // 1.2 s after the last one: a new touch
  const Timeline t = timelineOf(run);
  ASSERT_EQ(t.events.size(), 3u);
  EXPECT_EQ(t.events[0].label, "R: clean state machine");
  EXPECT_EQ(t.events[0].times, 10);
  EXPECT_NEAR(t.events[0].last - t.events[0].time, 0.9, 1e-9);
  EXPECT_EQ(t.events[1].label, "R at TORSOPOS");
  EXPECT_EQ(t.events[2].times, 1);
}

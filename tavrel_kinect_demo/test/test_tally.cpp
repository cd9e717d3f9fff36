// The run's tally: counting the node's console texts and its Hands messages.
#include <string>

#include <gtest/gtest.h>

#include "tavrel_kinect_demo/tally.h"

using namespace tavrel_kinect_demo;

namespace
{
// The state is free text in the message, so the tests must use the exact words the tally compares
// with.
body_msgs::Hand hand(bool left, const char* state)
{
  body_msgs::Hand h;
  h.left = left;
  h.state = state;
  return h;
}
}  // namespace

TEST(Tally, ConsoleTextsOfEveryModeAreCounted)
{
  DemoTally t;
  // As the node prints them, including the texts without a line end.
  t.addConsole("HANDSTOGETHER \n  RHANDP i LHAND\n");
  t.addConsole("Usli u calib flag\n RHANDP i LEFT_SHOULDERPOS\n");
  t.addConsole("Kalibracija u toku,slijedite upute \nPostavite se paralelno sa senzorskim uredajem\nRasirite ruke\n");
  // Ten dots in all: the sixth text carries the raise prompt and a dot, and both have to be
  // counted.
  for (int i = 0; i < 10; ++i)
    t.addConsole(i == 5 ? "Ispruzite ruke u zrak\n.\n" : ".\n");
  t.addConsole("LHAND 1 RHANDP i LEFT_ELBOWPOS\n");
  t.addConsole("Clean state machine \n LHANDP i HEAD\n");
  for (int i = 1; i <= 21; ++i)
    t.addConsole("\t Distanca||0.4" + std::to_string(i % 10) + "|| |" + std::to_string(i) + "|\n");
  // Blank lines must change none of the mode counts checked below.
  t.addConsole(std::string(50, '\n'));
  t.addConsole("LHAND 0 RHANDP i LEFT_ELBOWPOS\n");
  // Completes a line still waiting for its end, so the counts below cover all the text given.
  t.flushConsole();

  EXPECT_EQ(t.handsTogether, 1);
  EXPECT_EQ(t.calibrationModeEntered, 1);
  EXPECT_EQ(t.calibrationStarted, 1);
  EXPECT_EQ(t.raisePrompts, 1);
  EXPECT_EQ(t.calibrationMeasurements, 10);
  EXPECT_TRUE(t.calibrationCompleted());
  EXPECT_EQ(t.leftHandOn, 1);
  EXPECT_EQ(t.leftHandOff, 1);
  EXPECT_EQ(t.cleans, 1);
  EXPECT_EQ(t.distanceReadouts, 21);
  // The 21 read-outs belong to one stay in the mode, so the entry is counted once.
  EXPECT_EQ(t.distanceModeEntered, 1);
  // " RHANDP i LHAND", LEFT_SHOULDERPOS, two LEFT_ELBOWPOS, " LHANDP i HEAD".
  EXPECT_EQ(t.poseReports, 5);
}

TEST(Tally, LinesSplitAcrossPiecesCountOnce)
{
  DemoTally t;
  const std::string text = "Usli u calib flag\n\t Distanca||0.12|| |1|\n";
  // One character per piece is the hardest split. Matching on pieces would find nothing, and
  // matching on the growing line would count it repeatedly.
  for (char c : text)
    t.addConsole(std::string(1, c));
  EXPECT_EQ(t.calibrationModeEntered, 1);
  EXPECT_EQ(t.distanceModeEntered, 1);
  EXPECT_EQ(t.consoleLines, 2);
}

TEST(Tally, UnfinishedCalibrationIsNotCompleted)
{
  DemoTally t;
  // Three measurements after the start are too few; the test above reaches completion with ten.
  t.addConsole("Kalibracija u toku,slijedite upute \n.\n.\n.\n");
  EXPECT_FALSE(t.calibrationCompleted());
}

TEST(Tally, HandsAreCountedByStateAndCalibrationFramesByTheirDoubledHands)
{
  DemoTally t;
  body_msgs::Hands normal;
  normal.hands = { hand(true, "Saka otvorena"), hand(false, "Saka zatvorena") };
  body_msgs::Hands calibration;
  // The right hand appears once open and once closed and still counts as doubled, so the state
  // plays no part in finding a calibration frame.
  calibration.hands = { hand(true, "Saka otvorena"), hand(false, "Saka otvorena"), hand(true, "Saka otvorena"),
                        hand(false, "Saka zatvorena") };
  body_msgs::Hands rightOnly;
  rightOnly.hands = { hand(false, "Saka zatvorena") };
  t.addHands(normal);
  t.addHands(calibration);
  t.addHands(rightOnly);
  EXPECT_EQ(t.handsMessages, 3);
  // Doubled hands count as they come: 2 + 4 + 1 = 7 records, of which 1 + 3 + 0 are open and 1 + 1
  // + 1 closed.
  EXPECT_EQ(t.handRecords, 7);
  EXPECT_EQ(t.openHands, 4);
  EXPECT_EQ(t.closedHands, 3);
  EXPECT_EQ(t.calibrationFrames, 1);
}

TEST(Tally, SummaryNamesTheModesAndThePicture)
{
  DemoTally t;
  t.addConsole("Usli u calib flag\nKalibracija u toku,slijedite upute \n");
  for (int i = 0; i < 10; ++i)
    t.addConsole(".\n");
  t.addConsole("Ispruzite ruke u zrak\n\t Distanca||0.30|| |1|\n");
  for (int i = 0; i < 100; ++i)
    t.addVelocity();
  // The two counts of commands have different sources: published is what the tally saw through
  // addVelocity, received is the turtle's own commands value.
  const std::string s = t.summary(parseKeyValues("commands=100 distance=3.2 picture=/some/where.png x=1 y=2"));
  EXPECT_NE(s.find("velocity commands  100 published, 100 received by the turtle"), std::string::npos) << s;
  EXPECT_NE(s.find("calibration x1 (10 calibration frames, completed)"), std::string::npos) << s;
  EXPECT_NE(s.find("turtle drive"), std::string::npos) << s;
  EXPECT_NE(s.find("distance x1 (1 read-outs)"), std::string::npos) << s;
  EXPECT_NE(s.find("turtle picture     /some/where.png"), std::string::npos) << s;
}

TEST(Tally, KeyValuesParseBackIntoTheCounts)
{
  DemoTally t;
  t.addVelocity();
  t.addVelocity();
  t.addConsole("LHAND 1 RHANDP i LEFT_ELBOWPOS\n");
  // Round trip: what keyValues writes has to be readable by parseKeyValues, with flags written as
  // 0 or 1.
  const auto kv = parseKeyValues(t.keyValues());
  EXPECT_EQ(kv.at("velocity_commands"), "2");
  EXPECT_EQ(kv.at("left_hand_on"), "1");
  EXPECT_EQ(kv.at("calibration_completed"), "0");
  // A pair is split at its first equals sign, so the value may contain more of them. Runs of
  // spaces and line ends both separate pairs.
  EXPECT_EQ(parseKeyValues("a=1  b=x=y\nnovalue =2").at("b"), "x=y");
  // An empty key and a word without an equals sign are both skipped.
  EXPECT_EQ(parseKeyValues("=1 c").size(), 0u);
}

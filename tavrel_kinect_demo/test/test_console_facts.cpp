// The demo's reader of the detector's console, on the detector's own texts.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tavrel_kinect/console_texts.h"
#include "tavrel_kinect_demo/console_facts.h"

using namespace tavrel_kinect_demo;
namespace ct = tavrel_kinect::console_text;

namespace
{
/** The lines of @p text as a reader that splits at line ends gets them (a last piece without one too). */
std::vector<std::string> linesOf(const std::string& text)
{
  std::vector<std::string> lines;
  size_t start = 0, end;
  while ((end = text.find('\n', start)) != std::string::npos)
  {
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (start < text.size())
    lines.push_back(text.substr(start));
  return lines;
}

/** Every fact, as a string of the set ones' names, so that a case names all it expects. */
std::string factsOf(const ConsoleFacts& c)
{
  std::string s;
  auto add = [&s](bool set, const char* name) {
    if (set)
      s += std::string(s.empty() ? "" : " ") + name;
  };
  add(c.cleanStateMachine, "clean");
  add(c.handsTogether, "handsTogether");
  add(c.calibrationEntered, "calibrationEntered");
  add(c.calibrationPrompt, "calibrationPrompt");
  add(c.calibrationPromptGoesOn, "promptGoesOn");
  add(c.raiseArmsPrompt, "raiseArms");
  add(c.calibrationMeasurement, "measurement");
  add(c.poseReport, "poseReport");
  add(c.jointReport, "jointReport");
  add(c.handsTogetherReport, "handsTogetherReport");
  add(c.leftHandSwitchStarts, "switchStarts");
  add(c.leftHandOn > 0, "leftHandOn");
  add(c.leftHandOff > 0, "leftHandOff");
  add(c.readout, "readout");
  add(c.readoutParsed, "readoutParsed");
  add(!c.reportSubject.empty(), ("subject=" + c.reportSubject).c_str());
  return s;
}
}  // namespace

TEST(ConsoleFacts, EachTextAsTheDetectorPrintsItIsReadAsWhatItSays)
{
  const std::string right = ct::kRightHandReport, left = ct::kLeftHandReport;
  struct Case
  {
    std::string printed;              // the detector's console text, line ends and all
    std::vector<std::string> facts;   // per line of it
  };
  const Case cases[] = {
    { ct::kCleanStateMachine, { "clean" } },
    { ct::kHandsTogether, { "handsTogether", "" } },
    { ct::kCalibrationEntered, { "calibrationEntered" } },
    { ct::kCalibrationPrompt, { "calibrationPrompt", "promptGoesOn", "promptGoesOn" } },
    { ct::kRaiseArmsPrompt, { "raiseArms" } },
    { ct::kCalibrationMeasurement, { "measurement" } },
    { right + "HEAD\n", { "poseReport jointReport subject=HEAD" } },
    { left + "LEFT_HIPPOS\n", { "poseReport jointReport subject=LEFT_HIPPOS" } },
    { right + ct::kHandsTogetherSubject + "\n", { "poseReport handsTogetherReport subject=LHAND" } },
    // The switch has no line end: the next text shares its line.
    { std::string(ct::kLeftHandSwitch) + "1" + right + "LEFT_ELBOWPOS\n",
      { "poseReport jointReport switchStarts leftHandOn subject=LEFT_ELBOWPOS" } },
    { std::string(ct::kLeftHandSwitch) + "0", { "switchStarts leftHandOff" } },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.printed);
    const std::vector<std::string> lines = linesOf(c.printed);
    ASSERT_EQ(c.facts.size(), lines.size());
    for (size_t i = 0; i < lines.size(); ++i)
      EXPECT_EQ(c.facts[i], factsOf(readConsoleFacts(lines[i]))) << "line " << i;
  }
}

TEST(ConsoleFacts, ReadoutPrintedWithTheDetectorsFormatReadsBack)
{
  const struct
  {
    float metres;
    int number;
  } cases[] = { { 0.0f, 1 }, { 0.42f, 7 }, { 1.005f, 21 }, { 123.5f, 2 } };
  for (const auto& c : cases)
  {
    char text[128];
    std::snprintf(text, sizeof text, ct::kDistanceReadout, c.metres, c.number);
    SCOPED_TRACE(text);
    const std::vector<std::string> lines = linesOf(text);
    ASSERT_EQ(1u, lines.size());
    const ConsoleFacts f = readConsoleFacts(lines[0]);
    EXPECT_EQ("readout readoutParsed", factsOf(f));
    EXPECT_NEAR(c.metres, f.readoutMetres, 0.0051);
    EXPECT_EQ(c.number, f.readoutNumber);
  }
  // A read-out's start without its numbers is still a read-out line, unread.
  EXPECT_EQ("readout", factsOf(readConsoleFacts(std::string(ct::kDistanceReadoutStart) + "x")));
}

TEST(ConsoleFacts, OtherLinesSayNothing)
{
  for (const char* line : { "", " ", "..", "Clean state", "HANDSTOGETHE", "LHAND", "LHAND1", "RHANDP i" })
  {
    SCOPED_TRACE(line);
    EXPECT_EQ("", factsOf(readConsoleFacts(line)));
  }
}

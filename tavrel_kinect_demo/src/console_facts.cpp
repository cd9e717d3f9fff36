/*
 * Tells what one console line says by comparing it with the detector's own printed texts, taken
 * from console_texts.h. On first use those texts are cut into the form they have in a trimmed line
 * and kept for the rest of the run. readConsoleFacts() then searches the line for them and fills a
 * ConsoleFacts with flags, counts and the distance read-out's numbers. A few texts must equal the
 * whole line, so those tests need a line that has been through trimmedLine().
 */
#include "tavrel_kinect_demo/console_facts.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tavrel_kinect/console_texts.h"

namespace tavrel_kinect_demo
{

namespace ct = tavrel_kinect::console_text;

namespace
{
/** The first line of a printed text, without the blanks around it: how it stands in a console line. */
std::string lineOf(const char* text)
{
  const char* end = std::strchr(text, '\n');
  return trimmedLine(end ? std::string(text, end) : std::string(text));
}

/** A printed text without its leading blanks: how it starts in a console line. */
std::string startOf(const char* text)
{
  const std::string s(text);
  const size_t b = s.find_first_not_of(" \t");
  return b == std::string::npos ? "" : s.substr(b);
}

/** The lines of a printed text after its first, without the blanks around them. */
std::vector<std::string> laterLinesOf(const char* text)
{
  std::vector<std::string> lines;
  const std::string s(text);
  // The bound on `at + 1` drops the empty piece behind a final line end: "a\nb\n" gives just "b".
  for (size_t at = s.find('\n'); at != std::string::npos && at + 1 < s.size();)
  {
    const size_t end = s.find('\n', at + 1);
    lines.push_back(trimmedLine(s.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1)));
    at = end;
  }
  return lines;
}

bool contains(const std::string& line, const std::string& what)
{
  return line.find(what) != std::string::npos;
}

// The last three texts are taken uncut, so each must stand in its constant exactly as it does in a
// console line.
struct Texts
{
  std::string clean = lineOf(ct::kCleanStateMachine);
  std::string handsTogether = lineOf(ct::kHandsTogether);
  std::string calibrationEntered = lineOf(ct::kCalibrationEntered);
  std::string calibrationPrompt = lineOf(ct::kCalibrationPrompt);
  std::vector<std::string> promptGoesOn = laterLinesOf(ct::kCalibrationPrompt);
  std::string raiseArms = lineOf(ct::kRaiseArmsPrompt);
  std::string measurement = lineOf(ct::kCalibrationMeasurement);
  std::string rightReport = startOf(ct::kRightHandReport);
  std::string leftReport = startOf(ct::kLeftHandReport);
  std::string handsSubject = ct::kHandsTogetherSubject;
  std::string leftSwitch = ct::kLeftHandSwitch;
  std::string readout = ct::kDistanceReadoutStart;
};

const Texts& texts()
{
  static const Texts t;  // constant after its first use
  return t;
}
}  // namespace

std::string trimmedLine(const std::string& line)
{
  const size_t b = line.find_first_not_of(" \t");
  if (b == std::string::npos)
    return "";
  const size_t e = line.find_last_not_of(" \t");
  std::string out = line.substr(b, e - b + 1);
  // Inner tabs become blanks one for one, so "\ta\tb " gives "a b"; texts and lines cut here thus
  // compare alike.
  std::replace(out.begin(), out.end(), '\t', ' ');
  return out;
}

ConsoleFacts readConsoleFacts(const std::string& line)
{
  const Texts& t = texts();
  ConsoleFacts c;
  c.cleanStateMachine = contains(line, t.clean);
  c.handsTogether = contains(line, t.handsTogether);
  c.calibrationEntered = contains(line, t.calibrationEntered);
  c.calibrationPrompt = contains(line, t.calibrationPrompt);
  // Equality, not a search: a longer line that merely contains a later line of the prompt does not
  // count.
  c.calibrationPromptGoesOn = std::find(t.promptGoesOn.begin(), t.promptGoesOn.end(), line) != t.promptGoesOn.end();
  c.raiseArmsPrompt = contains(line, t.raiseArms);
  c.calibrationMeasurement = line == t.measurement;

  for (const std::string* prefix : { &t.rightReport, &t.leftReport })
  {
    const size_t at = line.find(*prefix);
    if (at == std::string::npos)
      continue;
    c.poseReport = true;
    c.reportSubject = trimmedLine(line.substr(at + prefix->size()));
    // The hands' own report raises handsTogetherReport under the right-hand prefix alone; under
    // the left-hand one it sets just poseReport.
    const bool ofHands = c.reportSubject == t.handsSubject;
    if (!ofHands)
      c.jointReport = true;
    else if (prefix == &t.rightReport)
      c.handsTogetherReport = true;
  }

  // The switch has no line end: its value is followed by the next text.
  c.leftHandSwitchStarts = line.compare(0, t.leftSwitch.size(), t.leftSwitch) == 0;
  // One line can hold several switches, and each is counted by the character behind it: the switch
  // text with 1 and again with 0 gives one on and one off. A switch at the line's end counts as
  // neither.
  for (size_t at = line.find(t.leftSwitch); at != std::string::npos; at = line.find(t.leftSwitch, at + 1))
  {
    const size_t value = at + t.leftSwitch.size();
    const char v = value < line.size() ? line[value] : '\0';
    if (v == '1')
      ++c.leftHandOn;
    else if (v == '0')
      ++c.leftHandOff;
  }

  const size_t at = line.find(t.readout);
  if (at != std::string::npos)
  {
    c.readout = true;
    float metres = 0.0f;
    int number = 0;
    // Both numbers must scan; otherwise readout stays true while readoutParsed, readoutMetres and
    // readoutNumber keep their defaults.
    if (std::sscanf(line.c_str() + at, ct::kDistanceReadoutScan, &metres, &number) == 2)
    {
      c.readoutParsed = true;
      c.readoutMetres = metres;
      c.readoutNumber = number;
    }
  }
  return c;
}

}  // namespace tavrel_kinect_demo

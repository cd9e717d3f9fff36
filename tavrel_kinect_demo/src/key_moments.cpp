/*
 * Picks the frames of a run that are worth a picture and words them for the contact sheet.
 * selectKeyMoments scans the recorded frames once or more per kind of moment, gathers the hits by
 * frame number, and turns each chosen frame into one KeyMoment with its title, facts and shortened
 * console text. It depends on nothing but the record, so it can be called again after every new
 * frame, and its answer may change as the run grows.
 */
#include "tavrel_kinect_demo/key_moments.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>

namespace tavrel_kinect_demo
{

namespace
{
std::string fixed(double v, int decimals)
{
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

void describe(const RunRecord& run, size_t frame, KeyMoment& m)
{
  const FrameRecord& f = run.frames()[frame];
  m.facts.push_back("t " + fixed(f.time - run.frames().front().time, 1) + " s, " + runModeName(f.mode));
  std::string hands;
  // Two passes over the hands put the left ones first, whatever order the report listed them in.
  for (const bool left : { true, false })
    for (const SeenHand& h : f.hands)
      if (h.left == left)
        hands += std::string(hands.empty() ? "" : ", ") + (left ? "left " : "right ") + handStateName(h.state);
  m.facts.push_back(hands.empty() ? "no hands" : hands);
  if (f.command > 0)
    m.facts.push_back("command " + std::to_string(f.command) + ": linear " + fixed(f.linear, 2) + ", angular " +
                      fixed(f.angular, 2));
  m.console = consoleLines(f.console, 4);
}

}  // namespace

std::vector<std::string> consoleLines(const std::string& text, size_t limit)
{
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
  {
    // Blank lines are dropped before the limit applies, so they don't use up room on a tile.
    const size_t a = line.find_first_not_of(" \t\r"), b = line.find_last_not_of(" \t\r");
    if (a == std::string::npos)
      continue;
    lines.push_back(line.substr(a, b - a + 1));
    std::replace(lines.back().begin(), lines.back().end(), '\t', ' ');
  }
  if (limit > 0 && lines.size() > limit)
  {
    // The last allowed line is given up for the note, so it counts among the hidden ones. With 6
    // lines and a limit of 4, more is 6 - 4 + 1 = 3: three lines stay, then "... and 3 more
    // lines". A limit of 0 keeps everything.
    const size_t more = lines.size() - limit + 1;
    lines.resize(limit);
    lines.back() = "... and " + std::to_string(more) + " more lines";
  }
  return lines;
}

const char* momentTitle(MomentKind kind)
{
  switch (kind)
  {
    case MomentKind::kPoseReport:
      return "pose report";
    case MomentKind::kHandsTogether:
      return "hands together";
    case MomentKind::kCalibrationPrompt:
      return "calibration prompt";
    case MomentKind::kCalibrationFrame:
      return "calibration frame";
    case MomentKind::kDrive:
      return "turtle drive";
    case MomentKind::kLeftHandOn:
      return "left hand switched on";
    case MomentKind::kDistance:
      return "distance read-out";
    case MomentKind::kBackToRecognition:
      return "back to recognition";
  }
  return "?";
}

// These names must stay free of commas, because the monitor joins them with commas in its
// key=value output.
const char* momentName(MomentKind kind)
{
  switch (kind)
  {
    case MomentKind::kPoseReport:
      return "pose_report";
    case MomentKind::kHandsTogether:
      return "hands_together";
    case MomentKind::kCalibrationPrompt:
      return "calibration_prompt";
    case MomentKind::kCalibrationFrame:
      return "calibration_frame";
    case MomentKind::kDrive:
      return "turtle_drive";
    case MomentKind::kLeftHandOn:
      return "left_hand_on";
    case MomentKind::kDistance:
      return "distance";
    case MomentKind::kBackToRecognition:
      return "back_to_recognition";
  }
  return "?";
}

std::vector<KeyMoment> selectKeyMoments(const RunRecord& run)
{
  const std::vector<FrameRecord>& frames = run.frames();
  // The map's order puts the moments in time order, and a frame chosen for several kinds becomes
  // one moment with several kinds.
  std::map<size_t, std::vector<MomentKind>> chosen;  // frame -> kinds
  auto choose = [&](MomentKind kind, size_t frame) {
    // A moment that never happened arrives as kNoFrame and simply leaves no entry.
    if (frame != kNoFrame)
      chosen[frame].push_back(kind);
  };
  auto first = [&](size_t from, auto&& test) {
    for (size_t i = from; i < frames.size(); ++i)
      if (test(frames[i]))
        return i;
    return kNoFrame;
  };

  choose(MomentKind::kPoseReport, first(0, [](const FrameRecord& f) {
           return f.mode == RunMode::kRecognition && f.poseReports(false) > 0;
         }));
  choose(MomentKind::kHandsTogether, first(0, [](const FrameRecord& f) { return f.did(Gesture::HANDS_TOGETHER); }));

  // The calibration's first frame, and its last one (frames numbered up to ten).
  const size_t prompt = first(0, [](const FrameRecord& f) { return f.calibrationFrame == 1; });
  choose(MomentKind::kCalibrationPrompt, prompt);
  if (prompt != kNoFrame)
  {
    // Stays kNoFrame when the calibration has no numbered frame after its prompt, so the prompt
    // isn't shown twice.
    size_t last = kNoFrame;
    for (size_t i = prompt + 1; i < frames.size() && frames[i].mode == RunMode::kCalibration; ++i)
      if (frames[i].calibrationFrame > 0)
        last = i;
    choose(MomentKind::kCalibrationFrame, last);
  }

  // The strongest command of the first drive; the earliest of equals.
  size_t drive = kNoFrame;
  // Below any possible strength, so a command with zero linear and angular speed can still be
  // chosen.
  double strongest = -1.0;
  for (size_t i = 0; i < frames.size(); ++i)
  {
    if (frames[i].command <= 0)
      continue;
    if (drive != kNoFrame && frames[i].command < frames[drive].command)
      break;  // a second drive began
    // The signs don't matter: linear 0.5 with angular -1.0 has strength 1.5 and beats linear 1.2
    // alone.
    const double strength = std::fabs(frames[i].linear) + std::fabs(frames[i].angular);
    if (strength > strongest)
    {
      strongest = strength;
      drive = i;
    }
  }
  choose(MomentKind::kDrive, drive);

  choose(MomentKind::kLeftHandOn, first(0, [](const FrameRecord& f) { return f.did(Gesture::LEFT_HAND_ON); }));

  // The last read-out of the first distance mode.
  const size_t firstReadout = first(0, [](const FrameRecord& f) { return f.readout > 0; });
  if (firstReadout != kNoFrame)
  {
    size_t last = firstReadout;
    // Follows the highest read-out number, so frames of the mode that brought no new read-out
    // don't move the choice.
    for (size_t i = firstReadout + 1; i < frames.size() && frames[i].mode == RunMode::kDistance; ++i)
      if (frames[i].readout > frames[last].readout)
        last = i;
    choose(MomentKind::kDistance, last);
  }

  // After the last mode: its first report, else its first frame.
  size_t lastMode = kNoFrame;
  for (size_t i = 0; i < frames.size(); ++i)
    if (frames[i].mode != RunMode::kRecognition)
      lastMode = i;
  // A run that ends inside a mode has no frame after it, and gets no such moment.
  if (lastMode != kNoFrame && lastMode + 1 < frames.size())
  {
    const size_t back = first(lastMode + 1, [](const FrameRecord& f) { return f.poseReports(false) + f.poseReports(true) > 0; });
    choose(MomentKind::kBackToRecognition, back != kNoFrame ? back : lastMode + 1);
  }

  std::vector<KeyMoment> out;
  for (const auto& entry : chosen)
  {
    KeyMoment m;
    m.frame = entry.first;
    m.kinds = entry.second;
    // Sorting by enum value makes the title independent of the order of the choose calls above.
    std::sort(m.kinds.begin(), m.kinds.end());
    for (MomentKind k : m.kinds)
      m.title += std::string(m.title.empty() ? "" : " + ") + momentTitle(k);
    describe(run, m.frame, m);
    out.push_back(m);
  }
  return out;
}

}  // namespace tavrel_kinect_demo

#include "tavrel_kinect_demo/key_moments.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "tavrel_kinect_demo/console_facts.h"

namespace tavrel_kinect_demo
{

namespace
{
/** Whether a console line of @p f says what @p test asks of its facts. */
template <typename Test>
bool frameSays(const RunRecord& run, const FrameRecord& f, Test&& test)
{
  for (size_t i : f.console)
    if (test(readConsoleFacts(run.console[i].text)))
      return true;
  return false;
}

/** A report of a touched joint in @p f; @p handsTogether: the report of the hands touching counts too. */
bool frameReports(const RunRecord& run, const FrameRecord& f, bool handsTogether)
{
  return frameSays(run, f, [&](const ConsoleFacts& c) { return handsTogether ? c.poseReport : c.jointReport; });
}

const char* stateName(HandState s)
{
  switch (s)
  {
    case HandState::kOpen:
      return "open";
    case HandState::kClosed:
      return "closed";
    default:
      return "state unknown";
  }
}

std::string fixed(double v, int decimals)
{
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

void describe(const RunRecord& run, size_t frame, double begin, KeyMoment& m)
{
  const FrameRecord& f = run.frames[frame];
  m.facts.push_back("t " + fixed(f.time - begin, 1) + " s, " + runModeName(f.mode));
  std::string hands;
  for (const bool left : { true, false })
    for (const SeenHand& h : f.hands)
      if (h.left == left)
        hands += std::string(hands.empty() ? "" : ", ") + (left ? "left " : "right ") + stateName(h.state);
  m.facts.push_back(hands.empty() ? "no hands" : hands);
  if (f.command > 0)
  {
    const VelocityCommand& c = run.commands[size_t(f.command - 1)];
    m.facts.push_back("command " + std::to_string(c.number) + ": linear " + fixed(c.linear, 2) + ", angular " +
                      fixed(c.angular, 2));
  }
  constexpr size_t kMaxLines = 4;
  std::vector<std::string> printed;
  for (size_t i : f.console)
  {
    const std::string t = trimmedLine(run.console[i].text);
    if (!t.empty())
      printed.push_back(t);
  }
  for (size_t i = 0; i < printed.size() && i < kMaxLines; ++i)
    m.console.push_back(printed[i]);
  if (printed.size() > kMaxLines)
    m.console.back() = "... and " + std::to_string(printed.size() - kMaxLines + 1) + " more lines";
}

}  // namespace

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
  const std::vector<FrameRecord>& frames = run.frames;
  std::map<size_t, std::vector<MomentKind>> chosen;  // frame -> kinds, in kind order
  auto choose = [&](MomentKind kind, size_t frame) {
    if (frame != kNoFrame)
      chosen[frame].push_back(kind);
  };
  auto first = [&](size_t from, auto&& test) {
    for (size_t i = from; i < frames.size(); ++i)
      if (test(frames[i]))
        return i;
    return kNoFrame;
  };

  choose(MomentKind::kPoseReport, first(0, [&](const FrameRecord& f) {
           return f.mode == RunMode::kRecognition && frameReports(run, f, false);
         }));
  choose(MomentKind::kHandsTogether, first(0, [&](const FrameRecord& f) { return frameSays(run, f, [](const ConsoleFacts& c) { return c.handsTogether; }); }));

  const size_t prompt = first(0, [&](const FrameRecord& f) { return frameSays(run, f, [](const ConsoleFacts& c) { return c.calibrationPrompt; }); });
  choose(MomentKind::kCalibrationPrompt, prompt);
  if (prompt != kNoFrame)
  {
    // The frame that asks to raise the arms, else the calibration's last frame.
    size_t later = kNoFrame;
    for (size_t i = prompt + 1; i < frames.size() && frames[i].mode == RunMode::kCalibration; ++i)
    {
      if (frameSays(run, frames[i], [](const ConsoleFacts& c) { return c.raiseArmsPrompt; }))
      {
        later = i;
        break;
      }
      later = i;
    }
    choose(MomentKind::kCalibrationFrame, later);
  }

  // The strongest command of the first drive; the earliest of equals.
  size_t drive = kNoFrame;
  double strongest = -1.0;
  for (size_t i = 0; i < frames.size(); ++i)
  {
    if (frames[i].command <= 0 || frames[i].command > RunRecorder::kCommandsPerDrive)
      continue;
    const VelocityCommand& c = run.commands[size_t(frames[i].command - 1)];
    const double strength = std::fabs(c.linear) + std::fabs(c.angular);
    if (strength > strongest)
    {
      strongest = strength;
      drive = i;
    }
  }
  choose(MomentKind::kDrive, drive);

  choose(MomentKind::kLeftHandOn, first(0, [&](const FrameRecord& f) { return frameSays(run, f, [](const ConsoleFacts& c) { return c.leftHandOn > 0; }); }));

  // The last read-out of the first distance mode.
  const size_t firstReadout = first(0, [](const FrameRecord& f) { return f.readout > 0; });
  if (firstReadout != kNoFrame)
  {
    size_t last = firstReadout;
    for (size_t i = firstReadout; i < frames.size() && frames[i].mode == RunMode::kDistance; ++i)
      if (frames[i].readout >= frames[last].readout)
        last = i;
    choose(MomentKind::kDistance, last);
  }

  // After the last mode: its first report, else its first frame.
  size_t lastMode = kNoFrame;
  for (size_t i = 0; i < frames.size(); ++i)
    if (frames[i].mode != RunMode::kRecognition)
      lastMode = i;
  if (lastMode != kNoFrame && lastMode + 1 < frames.size())
  {
    size_t back = first(lastMode + 1, [&](const FrameRecord& f) { return frameReports(run, f, true); });
    choose(MomentKind::kBackToRecognition, back != kNoFrame ? back : lastMode + 1);
  }

  const double begin = runBegin(run);
  std::vector<KeyMoment> out;
  for (const auto& entry : chosen)
  {
    KeyMoment m;
    m.frame = entry.first;
    m.kinds = entry.second;
    std::sort(m.kinds.begin(), m.kinds.end());
    for (MomentKind k : m.kinds)
      m.title += std::string(m.title.empty() ? "" : " + ") + momentTitle(k);
    describe(run, m.frame, begin, m);
    out.push_back(m);
  }
  return out;
}

}  // namespace tavrel_kinect_demo

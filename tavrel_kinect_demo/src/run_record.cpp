#include "tavrel_kinect_demo/run_record.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>

#include "tavrel_kinect_demo/console_facts.h"

namespace tavrel_kinect_demo
{

namespace
{
/** The text without terminal colour sequences (ESC [ ... letter). */
std::string withoutEscapes(const std::string& s)
{
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i)
  {
    if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '[')
    {
      i += 2;
      while (i < s.size() && !std::isalpha(static_cast<unsigned char>(s[i])))
        ++i;
      continue;
    }
    out += s[i];
  }
  return out;
}

/** A line of rosconsole ("[ INFO] [...]: ...") rather than of the detector's own console. */
bool isLogLine(const std::string& s)
{
  static const char* const kLevels[] = { "[ INFO] [", "[ WARN] [", "[ERROR] [", "[DEBUG] [", "[FATAL] [" };
  for (const char* level : kLevels)
    if (s.compare(0, std::char_traits<char>::length(level), level) == 0)
      return true;
  return false;
}

/** The read-out of a distance read-out line. */
bool parseReadout(const std::string& line, double& metres, int& number)
{
  const ConsoleFacts c = readConsoleFacts(line);
  if (!c.readoutParsed)
    return false;
  metres = c.readoutMetres;
  number = c.readoutNumber;
  return true;
}

}  // namespace

const char* runModeName(RunMode mode)
{
  switch (mode)
  {
    case RunMode::kRecognition:
      return "recognition";
    case RunMode::kCalibration:
      return "calibration";
    case RunMode::kDrive:
      return "turtle drive";
    case RunMode::kDistance:
      return "distance";
  }
  return "?";
}

HandState handStateOf(const std::string& state)
{
  if (state == "Saka otvorena")
    return HandState::kOpen;
  if (state == "Saka zatvorena")
    return HandState::kClosed;
  return HandState::kUnknown;
}

void RunRecorder::consoleText(double time, const std::string& text)
{
  size_t start = 0;
  while (start < text.size())
  {
    if (partial_.empty())
      partialTime_ = time;
    const size_t end = text.find('\n', start);
    if (end == std::string::npos)
    {
      partial_.append(text, start, std::string::npos);
      break;
    }
    partial_.append(text, start, end - start);
    addLine(partialTime_, partial_);
    partial_.clear();
    start = end + 1;
  }
}

size_t RunRecorder::frameFor(double time, bool calibration, size_t after) const
{
  const std::vector<FrameRecord>& frames = run_.frames;
  size_t best = kNoFrame;
  double distance = kPairingLimit;
  // Frames after the time win ties: a frame's text comes before its messages.
  for (size_t i = frames.size(); i-- > 0;)
  {
    const double d = std::fabs(frames[i].time - time);
    if (frames[i].time < time - kPairingLimit || (after != kNoFrame && i <= after))
      break;
    if ((!calibration || frames[i].calibrationFrame) && (d < distance || (d == distance && best == kNoFrame)))
    {
      best = i;
      distance = d;
    }
  }
  if (best == kNoFrame && calibration)
    return frameFor(time, false, after);
  return best;
}

void RunRecorder::pairLine(size_t line, size_t frame)
{
  run_.console[line].frame = frame;
  decided_[line] = true;
  if (frame != kNoFrame)
  {
    // In the order they were read.
    std::vector<size_t>& lines = run_.frames[frame].console;
    lines.insert(std::upper_bound(lines.begin(), lines.end(), line), line);
  }
}

void RunRecorder::pairCommand(size_t command, size_t frame)
{
  run_.commands[command].frame = frame;
  if (frame != kNoFrame)
    run_.frames[frame].command = std::max(run_.frames[frame].command, run_.commands[command].number);
}

void RunRecorder::pairPending(bool final)
{
  // A burst of lines is decided once a frame came later than its last line
  // and the burst's gap (or at the end); the bursts wait in the order read.
  const double latest = run_.frames.empty() ? -INFINITY : run_.frames.back().time;
  size_t n = 0;
  while (n < pendingLines_.size())
  {
    const size_t head = burstHead_[pendingLines_[n]];
    size_t end = n;
    bool dot = false;
    // Every line of the burst is stepped over, also after its dot.
    for (; end < pendingLines_.size() && burstHead_[pendingLines_[end]] == head; ++end)
      if (readConsoleFacts(run_.console[pendingLines_[end]].text).calibrationMeasurement)
        dot = true;
    const double last = run_.console[pendingLines_[end - 1]].time;
    if (!final && latest <= last + kBurstGap)
      break;
    // Frames print in order, each at most one burst: a burst goes with a frame
    // after the previous burst's; a calibration dot with a frame that listed
    // every hand twice.
    const size_t frame = frameFor(run_.console[head].time, dot, lastBurstFrame_);
    for (size_t i = n; i < end; ++i)
      pairLine(pendingLines_[i], frame);
    if (frame != kNoFrame)
      lastBurstFrame_ = frame;
    n = end;
  }
  pendingLines_.erase(pendingLines_.begin(), pendingLines_.begin() + long(n));

  std::vector<size_t> waiting;
  for (size_t i : pendingCommands_)
  {
    if (!final && latest <= run_.commands[i].time)
      waiting.push_back(i);  // a frame still to come may be nearer
    else
      pairCommand(i, frameFor(run_.commands[i].time, false, kNoFrame));
  }
  pendingCommands_.swap(waiting);
  settled_ = false;
}

void RunRecorder::addLine(double time, const std::string& raw)
{
  const std::string text = withoutEscapes(raw);
  if (isLogLine(text))
    return;
  ConsoleLine line;
  line.time = time;
  line.text = text;
  const size_t index = run_.console.size();
  // One frame's text is written at one instant: lines read close together
  // are one burst, and a burst goes with one frame. A burst spans at most
  // kBurstGap from its first line: a detector that prints without a pause
  // (frames in lock step) would otherwise chain every line into one burst
  // that no frame can decide, and each new line would scan it again.
  const bool joins = index > 0 && time - run_.console[burstHead_[index - 1]].time <= kBurstGap;
  run_.console.push_back(line);
  burstHead_.push_back(joins ? burstHead_[index - 1] : index);
  decided_.push_back(false);
  if (joins && decided_[burstHead_[index]])
    pairLine(index, run_.console[burstHead_[index]].frame);
  else
    pendingLines_.push_back(index);
  pairPending(false);
}

void RunRecorder::velocity(double time, double linear, double angular)
{
  VelocityCommand c;
  c.time = time;
  c.linear = linear;
  c.angular = angular;
  c.number = int(run_.commands.size()) + 1;
  run_.commands.push_back(c);
  pendingCommands_.push_back(run_.commands.size() - 1);
  pairPending(false);
}

void RunRecorder::frame(double time, uint64_t stamp, const std::vector<SeenHand>& hands)
{
  FrameRecord f;
  f.time = run_.frames.empty() ? time : std::max(time, run_.frames.back().time);
  f.stamp = stamp;
  int count[2] = { 0, 0 };
  for (const SeenHand& h : hands)
  {
    if (count[h.left ? 0 : 1]++ == 0)
      f.hands.push_back(h);
  }
  // A calibration frame lists every hand a second time.
  f.calibrationFrame = (count[0] == 2 || count[1] == 2) && count[0] != 1 && count[1] != 1;
  run_.frames.push_back(f);
  pairPending(false);
}

void RunRecorder::finish()
{
  if (!partial_.empty())
  {
    addLine(partialTime_, partial_);
    partial_.clear();
  }
  pairPending(true);
}

const RunRecord& RunRecorder::record() const
{
  if (!settled_)
    settle();
  return run_;
}

/** Modes and read-outs follow from the lines and commands of each frame, in frame order. */
void RunRecorder::settle() const
{
  std::vector<bool> driveEnds(run_.frames.size(), false);
  for (const VelocityCommand& c : run_.commands)
    if (c.frame != kNoFrame && c.number % kCommandsPerDrive == 0)
      driveEnds[c.frame] = true;

  RunMode carried = RunMode::kRecognition;  // the mode the previous frame left
  for (size_t index = 0; index < run_.frames.size(); ++index)
  {
    FrameRecord& f = run_.frames[index];
    bool calibration = f.calibrationFrame, cleared = false;
    f.readout = 0;
    for (size_t i : f.console)
    {
      const std::string& t = run_.console[i].text;
      double metres;
      int number;
      if (readConsoleFacts(t).belongsToCalibration())
        calibration = true;
      if (parseReadout(t, metres, number))
        f.readout = number;
      else if (t.empty() && (f.readout > 0 || carried == RunMode::kDistance))
        cleared = true;  // the node clears the console after the last read-out
    }
    f.mode = carried;
    if (calibration)
      f.mode = RunMode::kCalibration;
    if (f.command > 0)
      f.mode = RunMode::kDrive;
    if (f.readout > 0)
      f.mode = RunMode::kDistance;
    carried = driveEnds[index] || cleared ? RunMode::kRecognition : f.mode;
  }

  run_.distances.clear();
  for (const ConsoleLine& l : run_.console)
  {
    DistanceReading r;
    if (!parseReadout(l.text, r.metres, r.number))
      continue;
    r.time = l.time;
    r.frame = l.frame;
    run_.distances.push_back(r);
  }
  settled_ = true;
}

double runBegin(const RunRecord& run)
{
  double begin = INFINITY;
  if (!run.frames.empty())
    begin = std::min(begin, run.frames.front().time);
  for (const ConsoleLine& l : run.console)
    begin = std::min(begin, l.time);
  if (!run.commands.empty())
    begin = std::min(begin, run.commands.front().time);
  return std::isfinite(begin) ? begin : 0.0;
}

}  // namespace tavrel_kinect_demo

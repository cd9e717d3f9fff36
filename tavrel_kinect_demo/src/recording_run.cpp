#include "tavrel_kinect_demo/recording_run.h"

#include <cstdio>
#include <sstream>

#include "tavrel_kinect_demo/console_facts.h"

namespace tavrel_kinect_demo
{

namespace
{
std::string share(long part, long whole)
{
  if (whole <= 0)
    return "-";
  char buf[32];
  std::snprintf(buf, sizeof(buf), "%.1f %%", 100.0 * double(part) / double(whole));
  return buf;
}
}  // namespace

AnsweredHand answeredHandOf(const body_msgs::Hand& hand)
{
  AnsweredHand a;
  a.left = hand.left;
  a.state = handStateOf(hand.state);
  a.palm[0] = hand.palm.translation.x;
  a.palm[1] = hand.palm.translation.y;
  a.palm[2] = hand.palm.translation.z;
  a.points = size_t(hand.handcloud.width) * size_t(hand.handcloud.height);
  return a;
}

RecordingRun::RecordingRun(const std::string& name, int action, const std::string& actionName)
  : name_(name), actionName_(actionName), action_(action)
{
}

void RecordingRun::addFrame(const PlayedFrame& frame)
{
  ++frames_;
  if (frame.answered)
  {
    ++paired_;
    // A calibration frame lists each hand twice: a side counts once a frame.
    std::array<bool, 2> seen{ { false, false } };
    for (const AnsweredHand& hand : frame.hands)
    {
      const size_t side = hand.left ? 0 : 1;
      if (seen[side])
        continue;
      seen[side] = true;
      if (hand.points > 0)
        ++found_[side];
      else
        ++empty_[side];
      if (hand.state == HandState::kOpen)
        ++open_[side];
      else if (hand.state == HandState::kClosed)
        ++closed_[side];
    }
  }
  addConsole(frame.console);
}

void RecordingRun::addConsole(const std::string& text)
{
  tally_.addConsole(text);
  text_ += text;
}

long RecordingRun::handsTogetherReports() const
{
  long n = 0;
  for (size_t start = 0, end; (end = text_.find('\n', start)) != std::string::npos; start = end + 1)
    n += readConsoleFacts(text_.substr(start, end - start)).handsTogetherReport;
  return n;
}

DemoTally RecordingRun::console() const
{
  DemoTally counts = tally_;
  counts.flushConsole();  // a last print without a line end counts too
  return counts;
}

std::string RecordingRun::summary() const
{
  const DemoTally counts = console();
  std::ostringstream o;
  o << name_;
  if (action_ > 0)
    o << " (action " << action_ << (actionName_.empty() ? "" : ": " + actionName_) << ")";
  o << "\n  frames paired: " << paired_ << " of " << frames_ << "\n";
  const char* sides[2] = { "left ", "right" };
  for (int s = 0; s < 2; ++s)
    o << "  " << sides[s] << " hand: found in " << found_[size_t(s)] << " (" << share(found_[size_t(s)], paired_)
      << "), empty in " << empty_[size_t(s)] << "; open " << open_[size_t(s)] << ", closed " << closed_[size_t(s)]
      << "\n";
  o << "  printed: " << counts.poseReports << " touch reports (" << handsTogetherReports() << " of the hands together), "
    << counts.handsTogether << " HANDSTOGETHER, "
    << counts.cleans << " Clean state machine, " << counts.leftHandOn + counts.leftHandOff << " LHAND\n";
  o << "  modes entered: calibration " << counts.calibrationModeEntered << ", distance " << counts.distanceModeEntered
    << "\n";
  return o.str();
}

std::string RecordingRun::keyValues() const
{
  const DemoTally counts = console();
  std::ostringstream o;
  o << "recording=" << name_ << " action=" << action_ << " frames=" << frames_ << " paired=" << paired_;
  const char* sides[2] = { "left", "right" };
  for (size_t s = 0; s < 2; ++s)
    o << " " << sides[s] << "_found=" << found_[s] << " " << sides[s] << "_empty=" << empty_[s] << " " << sides[s]
      << "_open=" << open_[s] << " " << sides[s] << "_closed=" << closed_[s];
  o << " touch_reports=" << counts.poseReports << " hands_together_reports=" << handsTogetherReports()
    << " hands_together=" << counts.handsTogether
    << " cleans=" << counts.cleans << " lhand=" << counts.leftHandOn + counts.leftHandOff
    << " calibration_entered=" << counts.calibrationModeEntered << " distance_entered=" << counts.distanceModeEntered
    << " console_lines=" << counts.consoleLines << "\n";
  return o.str();
}

}  // namespace tavrel_kinect_demo

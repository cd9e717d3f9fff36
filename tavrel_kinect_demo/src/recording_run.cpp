/*
 * Matches detector reports to the frames that were played and counts what they say over one
 * recording. FrameAnswers links a frame index to its stamp in sent, files a report under that
 * index in take, and hands both back as a PlayedFrame from played. RecordingRun adds up those
 * frames through addFrame, after which summary and keyValues write the totals for people and for
 * programs. A frame has to be passed to sent before its report can be taken.
 */
#include "tavrel_kinect_demo/recording_run.h"

#include <cstdio>
#include <sstream>

namespace tavrel_kinect_demo
{

namespace
{
// share(45, 60) gives "75.0 %"; with nothing to divide by it gives "-".
std::string share(long part, long whole)
{
  if (whole <= 0)
    return "-";
  char buf[32];
  std::snprintf(buf, sizeof(buf), "%.1f %%", 100.0 * double(part) / double(whole));
  return buf;
}
}  // namespace

// Keeps both directions, stamp to index for arriving reports and index to stamp for played.
void FrameAnswers::sent(int index, uint64_t stamp)
{
  sent_[stamp] = index;
  stamps_[index] = stamp;
}

// The cloud's stamp in nanoseconds is the only key. An unknown stamp or a second report for the
// same frame returns false and changes nothing, so the first report stands.
bool FrameAnswers::take(const tavrel_kinect_msgs::FrameReport& report)
{
  const auto it = sent_.find(report.cloud_header.stamp.toNSec());
  if (it == sent_.end() || reports_.count(it->second))
    return false;
  reports_[it->second] = report;
  return true;
}

// Points into the stored reports, so it must not outlive this object; null means that no report
// was taken for the index.
const tavrel_kinect_msgs::FrameReport* FrameAnswers::report(int index) const
{
  const auto it = reports_.find(index);
  return it == reports_.end() ? nullptr : &it->second;
}

// A frame without a report still gets its index and, if it was sent, its stamp; answered, record
// and rules keep their defaults.
PlayedFrame FrameAnswers::played(int index, double time) const
{
  PlayedFrame p;
  p.index = index;
  const auto stamp = stamps_.find(index);
  if (stamp != stamps_.end())
    p.stamp = stamp->second;
  if (const tavrel_kinect_msgs::FrameReport* r = report(index))
  {
    p.answered = true;
    p.record = frameRecordOf(*r, time);
    for (const tavrel_kinect_msgs::RuleInForce& rule : r->rules)
      p.rules.emplace_back(rule.rule, rule.choice);
  }
  return p;
}

RecordingRun::RecordingRun(const std::string& name, int action, const std::string& actionName)
  : name_(name), actionName_(actionName), action_(action)
{
}

void RecordingRun::addFrame(const PlayedFrame& frame)
{
  ++frames_;
  // An unanswered frame counts in frames_ only, which keeps it out of the hand counts and the
  // tally.
  if (!frame.answered)
    return;
  ++paired_;
  const FrameRecord& f = frame.record;
  // The first reported frame that has rules sets them for the whole recording; later frames do not
  // change them.
  if (rules_.empty())
    rules_ = frame.rules;
  for (const SeenHand& hand : f.hands)
  {
    const size_t side = hand.left ? 0 : 1;
    if (hand.points > 0)
      ++found_[side];
    else
      ++empty_[side];
    // Adds the comparison as 0 or 1; an unknown state raises neither count.
    open_[side] += hand.state == HandState::kOpen;
    closed_[side] += hand.state == HandState::kClosed;
  }
  tally_.add(f);
}

std::string RecordingRun::summary() const
{
  std::ostringstream o;
  o << name_;
  if (action_ > 0)
    o << " (action " << action_ << (actionName_.empty() ? "" : ": " + actionName_) << ")";
  o << "\n  rules: " << (rules_.empty() ? "(no frame reported)" : rulesText(rules_)) << "\n";
  o << "  frames paired: " << paired_ << " of " << frames_ << "\n";
  const char* sides[2] = { "left ", "right" };
  // The share is of paired frames, not played ones: found in 40 with 50 paired of 60 played reads
  // 80.0 %.
  for (int s = 0; s < 2; ++s)
    o << "  " << sides[s] << " hand: found in " << found_[size_t(s)] << " (" << share(found_[size_t(s)], paired_)
      << "), empty in " << empty_[size_t(s)] << "; open " << open_[size_t(s)] << ", closed " << closed_[size_t(s)]
      << "\n";
  o << "  printed: " << tally_.poseReports << " touch reports (" << tally_.handsTogetherReports
    << " of the hands together), " << tally_.handsTogether << " HANDSTOGETHER, " << tally_.cleans
    << " Clean state machine, " << tally_.leftHandOn + tally_.leftHandOff << " LHAND\n";
  o << "  modes entered: calibration " << tally_.calibrationModeEntered << ", distance " << tally_.distanceModeEntered
    << "\n";
  return o.str();
}

// Writes the totals as key=value fields on a single line, with "-" for the rules when no frame
// brought any.
std::string RecordingRun::keyValues() const
{
  std::ostringstream o;
  o << "recording=" << name_ << " action=" << action_ << " frames=" << frames_ << " paired=" << paired_;
  const char* sides[2] = { "left", "right" };
  for (size_t s = 0; s < 2; ++s)
    o << " " << sides[s] << "_found=" << found_[s] << " " << sides[s] << "_empty=" << empty_[s] << " " << sides[s]
      << "_open=" << open_[s] << " " << sides[s] << "_closed=" << closed_[s];
  o << " touch_reports=" << tally_.poseReports << " hands_together_reports=" << tally_.handsTogetherReports
    << " hands_together=" << tally_.handsTogether << " cleans=" << tally_.cleans
    << " lhand=" << tally_.leftHandOn + tally_.leftHandOff << " calibration_entered=" << tally_.calibrationModeEntered
    << " distance_entered=" << tally_.distanceModeEntered << " console_lines=" << tally_.consoleLines
    << " rules=" << (rules_.empty() ? "-" : rulesTag(rules_)) << "\n";
  return o.str();
}

// Puts the hands before the bar and the console text after it, as in "R:0:unknown |text". Line
// ends and tabs become two visible characters each, so a printed newline cannot split the frame's
// line.
std::string frameLine(const PlayedFrame& frame)
{
  std::string out;
  for (const SeenHand& h : frame.record.hands)
    out += std::string(h.left ? "L:" : "R:") + std::to_string(h.points) + ":" +
           (h.state == HandState::kUnknown ? "unknown" : handStateName(h.state)) + " ";
  out += "|";
  for (char c : frame.record.console)
    out += c == '\n' ? std::string("\\n") : c == '\t' ? std::string("\\t") : std::string(1, c);
  return out;
}

}  // namespace tavrel_kinect_demo

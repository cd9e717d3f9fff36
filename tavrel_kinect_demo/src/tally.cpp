/*
 * Adds up a run's frame records into counters and renders them as text, once as key=value lines
 * for programs and once as an aligned summary for people. Each record goes through add() once, and
 * the two renderings only read the totals, so they can be called at any point and show the run so
 * far. The count of skeleton messages is printed here but not raised by add(), so it has to be set
 * separately. The parser reads the same key=value form into a map, the shape in which the summary
 * takes the turtle's status.
 */
#include "tavrel_kinect_demo/tally.h"

#include <algorithm>
#include <sstream>

namespace tavrel_kinect_demo
{

namespace
{
// The fallback stands in for a missing key only; a key present with an empty value yields the
// empty string.
std::string value(const std::map<std::string, std::string>& kv, const std::string& key, const std::string& fallback)
{
  const auto it = kv.find(key);
  return it == kv.end() ? fallback : it->second;
}
}  // namespace

// Words are split at whitespace and then at their first '=', so "a=b=c" gives key "a" with value
// "b=c", and "x=" gives an empty value. Words without '=' or starting with it are skipped, and a
// repeated key keeps its last value. A value cannot contain a space: the rest would be read as
// another word.
std::map<std::string, std::string> parseKeyValues(const std::string& text)
{
  std::map<std::string, std::string> out;
  std::istringstream in(text);
  std::string word;
  while (in >> word)
  {
    const size_t eq = word.find('=');
    if (eq != std::string::npos && eq > 0)
      out[word.substr(0, eq)] = word.substr(eq + 1);
  }
  return out;
}

long lineCount(const std::string& text)
{
  const long ends = long(std::count(text.begin(), text.end(), '\n'));
  // An unfinished last line counts as a line: "a\nb" and "a\nb\n" both give 2, and empty text
  // gives 0.
  return ends + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

// Comparisons are added as 0 or 1. A hand in none of the three states below raises only
// handRecords, so the state counts may sum to less than it.
void DemoTally::add(const FrameRecord& f)
{
  ++framesPaired;
  framesWithHands += !f.hands.empty();
  for (const SeenHand& h : f.hands)
  {
    ++handRecords;
    openHands += h.state == HandState::kOpen;
    closedHands += h.state == HandState::kClosed;
    emptyHands += h.state == HandState::kEmpty;
  }
  refusedClouds += !f.refusal.empty();
  if (f.calibrationFrame > 0)
  {
    ++calibrationFrames;
    // Latches: once a frame numbered 10 has been added, later calibration frames cannot clear it.
    lastCalibrationFrame = lastCalibrationFrame || f.calibrationFrame == 10;
  }
  // Counts frames, not amounts: a frame whose command is 3 adds 1, just as one with 1 does.
  velocityCommands += f.command > 0;
  distanceReadouts += f.readout > 0;
  for (const Gesture& g : f.gestures)
  {
    calibrationModeEntered += g.kind == Gesture::CALIBRATION_ENTERED;
    distanceModeEntered += g.kind == Gesture::DISTANCE_ENTERED;
    leftHandOn += g.kind == Gesture::LEFT_HAND_ON;
    leftHandOff += g.kind == Gesture::LEFT_HAND_OFF;
    handsTogether += g.kind == Gesture::HANDS_TOGETHER;
    cleans += g.kind == Gesture::CLEAN_STATE_MACHINE;
  }
  // The hands-together reports are part of this total and are also counted alone on the next line,
  // so the two must not be added up.
  poseReports += f.poseReports(false) + f.poseReports(true);
  handsTogetherReports += f.poseReports(true);
  consoleLines += lineCount(f.console);
}

std::string DemoTally::keyValues() const
{
  std::ostringstream o;
  o << "skeleton_messages=" << skeletonMessages << "\n"
    << "frames_paired=" << framesPaired << "\n"
    << "frames_with_hands=" << framesWithHands << "\n"
    << "hand_records=" << handRecords << "\n"
    << "open_hands=" << openHands << "\n"
    << "closed_hands=" << closedHands << "\n"
    << "empty_hands=" << emptyHands << "\n"
    << "refused_clouds=" << refusedClouds << "\n"
    << "calibration_frames=" << calibrationFrames << "\n"
    << "velocity_commands=" << velocityCommands << "\n"
    << "calibration_mode_entered=" << calibrationModeEntered << "\n"
    << "calibration_completed=" << (calibrationCompleted() ? 1 : 0) << "\n"
    << "distance_mode_entered=" << distanceModeEntered << "\n"
    << "distance_readouts=" << distanceReadouts << "\n"
    << "left_hand_on=" << leftHandOn << "\n"
    << "left_hand_off=" << leftHandOff << "\n"
    << "hands_together=" << handsTogether << "\n"
    << "cleans=" << cleans << "\n"
    << "pose_reports=" << poseReports << "\n"
    << "hands_together_reports=" << handsTogetherReports << "\n"
    << "console_lines=" << consoleLines << "\n";
  return o.str();
}

// An empty turtle map means no status arrived, and its lines shrink to a single note; a status
// that lacks a key shows "?" for it instead.
std::string DemoTally::summary(const std::string& rules, const std::map<std::string, std::string>& turtle,
                               const std::vector<std::pair<std::string, std::string>>& pictures) const
{
  std::ostringstream o;
  o << "==================== demo summary ====================\n";
  o << "rules              " << (rules.empty() ? "(no frame reported)" : rules) << "\n";
  o << "frames paired      " << framesPaired << " (" << framesWithHands << " with hands; " << skeletonMessages
    << " skeleton messages sent)\n";
  o << "hand records       " << handRecords << ": " << openHands << " open, " << closedHands << " closed, "
    << emptyHands << " empty\n";
  o << "velocity commands  " << velocityCommands << " published";
  if (!turtle.empty())
    o << ", " << value(turtle, "commands", "?") << " received by the turtle";
  o << "\n";
  o << "modes entered      recognition (at start)";
  if (calibrationModeEntered > 0)
    o << ", calibration x" << calibrationModeEntered << " (" << calibrationFrames << " calibration frames, "
      << (calibrationCompleted() ? "completed" : "NOT completed") << ")";
  // Drive has no entry counter in this list, so it is inferred from at least one frame with a
  // velocity command.
  if (velocityCommands > 0)
    o << ", turtle drive";
  if (distanceModeEntered > 0)
    o << ", distance x" << distanceModeEntered << " (" << distanceReadouts << " read-outs)";
  o << "\n";
  o << "left hand          switched on x" << leftHandOn << ", off x" << leftHandOff << "\n";
  o << "gestures           hands together x" << handsTogether << ", clean x" << cleans << ", pose reports "
    << poseReports << "\n";
  if (refusedClouds > 0)
    o << "refused clouds     " << refusedClouds << "\n";
  if (!turtle.empty())
  {
    o << "turtle             drove " << value(turtle, "distance", "?") << " m, turned " << value(turtle, "turned", "?")
      << " rad, now at x " << value(turtle, "x", "?") << " y " << value(turtle, "y", "?") << " heading "
      << value(turtle, "theta", "?") << " rad\n";
    o << "turtle picture     " << value(turtle, "picture", "(none)") << "\n";
  }
  else
  {
    o << "turtle             no status received\n";
  }
  for (const auto& picture : pictures)
  {
    std::string label = picture.first;
    // Pads to the 19 columns of the fixed labels above: a 3-letter label becomes 19 wide, while
    // one of 25 letters becomes 26, so a space always separates it from the value.
    label.resize(std::max<size_t>(label.size() + 1, 19), ' ');
    o << label << picture.second << "\n";
  }
  o << "======================================================\n";
  return o.str();
}

}  // namespace tavrel_kinect_demo

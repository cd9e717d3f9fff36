#include "tavrel_kinect_demo/tally.h"

#include <algorithm>
#include <sstream>

#include "tavrel_kinect_demo/console_facts.h"

namespace tavrel_kinect_demo
{

namespace
{
std::string value(const std::map<std::string, std::string>& kv, const std::string& key, const std::string& fallback)
{
  const auto it = kv.find(key);
  return it == kv.end() ? fallback : it->second;
}
}  // namespace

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

void DemoTally::addHands(const body_msgs::Hands& hands)
{
  ++handsMessages;
  handRecords += long(hands.hands.size());
  int left = 0, right = 0;
  for (const body_msgs::Hand& h : hands.hands)
  {
    if (h.state == "Saka otvorena")
      ++openHands;
    else if (h.state == "Saka zatvorena")
      ++closedHands;
    (h.left ? left : right) += 1;
  }
  // A calibration frame appends the frame's hands a second time.
  if ((left == 2 || right == 2) && left != 1 && right != 1)
    ++calibrationFrames;
}

void DemoTally::addConsole(const std::string& text)
{
  partial_ += text;
  size_t start = 0, end;
  while ((end = partial_.find('\n', start)) != std::string::npos)
  {
    countLine(partial_.substr(start, end - start));
    start = end + 1;
  }
  partial_.erase(0, start);
}

void DemoTally::flushConsole()
{
  if (!partial_.empty())
    countLine(partial_);
  partial_.clear();
}

void DemoTally::countLine(const std::string& line)
{
  ++consoleLines;
  const ConsoleFacts c = readConsoleFacts(line);
  calibrationModeEntered += c.calibrationEntered;
  calibrationStarted += c.calibrationPrompt;
  raisePrompts += c.raiseArmsPrompt;
  calibrationMeasurements += c.calibrationMeasurement;
  handsTogether += c.handsTogether;
  cleans += c.cleanStateMachine;
  poseReports += c.poseReport;
  leftHandOn += c.leftHandOn;
  leftHandOff += c.leftHandOff;
  if (c.readout)
  {
    ++distanceReadouts;
    if (c.readoutParsed && c.readoutNumber == 1)
      ++distanceModeEntered;
  }
}

std::string DemoTally::keyValues() const
{
  std::ostringstream o;
  o << "skeleton_messages=" << skeletonMessages << "\n"
    << "frames_paired=" << handsMessages << "\n"
    << "hand_records=" << handRecords << "\n"
    << "open_hands=" << openHands << "\n"
    << "closed_hands=" << closedHands << "\n"
    << "calibration_frames=" << calibrationFrames << "\n"
    << "velocity_commands=" << velocityCommands << "\n"
    << "calibration_mode_entered=" << calibrationModeEntered << "\n"
    << "calibration_started=" << calibrationStarted << "\n"
    << "calibration_measurements=" << calibrationMeasurements << "\n"
    << "calibration_completed=" << (calibrationCompleted() ? 1 : 0) << "\n"
    << "distance_mode_entered=" << distanceModeEntered << "\n"
    << "distance_readouts=" << distanceReadouts << "\n"
    << "left_hand_on=" << leftHandOn << "\n"
    << "left_hand_off=" << leftHandOff << "\n"
    << "hands_together=" << handsTogether << "\n"
    << "cleans=" << cleans << "\n"
    << "pose_reports=" << poseReports << "\n";
  return o.str();
}

std::string DemoTally::summary(const std::map<std::string, std::string>& turtle,
                               const std::vector<std::pair<std::string, std::string>>& pictures) const
{
  std::ostringstream o;
  o << "==================== demo summary ====================\n";
  o << "frames paired      " << handsMessages << " (one Hands message each; " << skeletonMessages
    << " skeleton messages sent)\n";
  o << "hands published    " << handRecords << " hand records: " << openHands << " open, " << closedHands
    << " closed\n";
  o << "velocity commands  " << velocityCommands << " published";
  if (!turtle.empty())
    o << ", " << value(turtle, "commands", "?") << " received by the turtle";
  o << "\n";
  o << "modes entered      recognition (at start)";
  if (calibrationModeEntered > 0)
    o << ", calibration x" << calibrationModeEntered << " (" << calibrationMeasurements << " calibration frames, "
      << (calibrationCompleted() ? "completed" : "NOT completed") << ")";
  if (velocityCommands > 0)
    o << ", turtle drive";
  if (distanceModeEntered > 0)
    o << ", distance x" << distanceModeEntered << " (" << distanceReadouts << " read-outs)";
  o << "\n";
  o << "left hand          switched on x" << leftHandOn << ", off x" << leftHandOff << "\n";
  o << "gestures           hands together x" << handsTogether << ", clean x" << cleans << ", pose reports "
    << poseReports << "\n";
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
    label.resize(std::max<size_t>(label.size() + 1, 19), ' ');
    o << label << picture.second << "\n";
  }
  o << "======================================================\n";
  return o.str();
}

}  // namespace tavrel_kinect_demo

/*
 * Condenses each frame report into a flat record, gathers the records of a run, and puts modes,
 * hand states and rules into words. A report passes through frameRecordOf, which converts its
 * hands one by one and settles on a single mode. RunRecord::add then appends the record after
 * comparing it with the one before, so frames must be added in the order they ran.
 */
#include "tavrel_kinect_demo/frame_record.h"

namespace tavrel_kinect_demo
{

using tavrel_kinect_msgs::FrameReport;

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

const char* handStateName(HandState state)
{
  switch (state)
  {
    case HandState::kOpen:
      return "open";
    case HandState::kClosed:
      return "closed";
    case HandState::kEmpty:
      return "empty";
    case HandState::kUnknown:
      break;
  }
  return "state unknown";
}

HandState handStateOf(const body_msgs::Hand& hand)
{
  // Widened before multiplying, so that a large width times height cannot wrap to 0 in 32 bits. A
  // hand without points is empty whatever its state text says.
  if (size_t(hand.handcloud.width) * hand.handcloud.height == 0)
    return HandState::kEmpty;
  if (hand.state == "Saka otvorena")
    return HandState::kOpen;
  if (hand.state == "Saka zatvorena")
    return HandState::kClosed;
  return HandState::kUnknown;
}

SeenHand seenHandOf(const body_msgs::Hand& hand)
{
  SeenHand s;
  s.left = hand.left;
  s.state = handStateOf(hand);
  s.points = size_t(hand.handcloud.width) * hand.handcloud.height;
  s.palm[0] = hand.palm.translation.x;
  s.palm[1] = hand.palm.translation.y;
  s.palm[2] = hand.palm.translation.z;
  return s;
}

bool FrameRecord::did(uint8_t kind) const
{
  for (const Gesture& g : gestures)
    if (g.kind == kind)
      return true;
  return false;
}

int FrameRecord::poseReports(bool ofHands) const
{
  constexpr int kOtherHand = 100;  // the pose code of the other hand
  int n = 0;
  for (const Gesture& g : gestures)
    n += g.kind == Gesture::POSE_REPORT && (g.pose == kOtherHand) == ofHands;
  return n;
}

// Readout outranks command, and command outranks calibrationFrame; mode_after decides only when
// all three are 0 or less. A frame with command 2 that ended in CALIBRATION is thus recorded as
// kDrive.
FrameRecord frameRecordOf(const FrameReport& report, double time)
{
  FrameRecord f;
  f.time = time;
  f.stamp = report.cloud_header.stamp.toNSec();
  f.cloudSeq = report.cloud_header.seq;
  f.person = report.person;
  f.refusal = report.refusal;
  for (const body_msgs::Hand& h : report.hands)
    f.hands.push_back(seenHandOf(h));
  f.console = report.console;
  f.gestures = report.gestures;
  f.calibrationFrame = report.calibration_frame;
  f.command = report.command;
  f.linear = report.velocity.linear;
  f.angular = report.velocity.angular;
  f.readout = report.readout;
  f.distance = report.readout_distance;

  // What the frame did; a frame that ran nothing of its mode (a refused
  // cloud, no person) shows the mode it was in.
  if (f.readout > 0)
    f.mode = RunMode::kDistance;
  else if (f.command > 0)
    f.mode = RunMode::kDrive;
  else if (f.calibrationFrame > 0)
    f.mode = RunMode::kCalibration;
  else if (report.mode_after == FrameReport::CALIBRATION)
    f.mode = RunMode::kCalibration;
  else if (report.mode_after == FrameReport::DISTANCE)
    f.mode = RunMode::kDistance;
  else
    f.mode = RunMode::kRecognition;
  return f;
}

std::string rulesText(const std::vector<Rule>& rules)
{
  std::string out;
  for (const Rule& r : rules)
    out += (out.empty() ? "" : ", ") + r.first + " " + r.second;
  return out;
}

std::string rulesTag(const std::vector<Rule>& rules)
{
  std::string out;
  for (const Rule& r : rules)
    out += (out.empty() ? "" : "-") + r.second;
  return out;
}

void RunRecord::add(const FrameReport& report, double time)
{
  std::vector<Rule> rules;
  for (const tavrel_kinect_msgs::RuleInForce& r : report.rules)
    rules.emplace_back(r.rule, r.choice);
  add(frameRecordOf(report, time), rules);
}

void RunRecord::add(FrameRecord frame, const std::vector<Rule>& rules)
{
  // The rules of the first frame stand for the whole run; those passed with later frames are
  // ignored.
  if (frames_.empty())
    rules_ = rules;
  // An idle calibration frame right after a drive frame counts as drive. The changed mode is what
  // the next frame is compared with, so a streak of idle frames stays drive until a frame with
  // another mode or a calibration count.
  const bool ranNothing = frame.calibrationFrame == 0 && frame.command == 0;
  if (frame.mode == RunMode::kCalibration && ranNothing && !frames_.empty() && frames_.back().mode == RunMode::kDrive)
    frame.mode = RunMode::kDrive;
  frames_.push_back(std::move(frame));
}

}  // namespace tavrel_kinect_demo

/*
 * Counts what a demo run shows: the node's outputs on its topics and the
 * texts on its console, and turns them into the run's summary.
 */
#ifndef TAVREL_KINECT_DEMO_TALLY_H
#define TAVREL_KINECT_DEMO_TALLY_H

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <body_msgs/Hands.h>

namespace tavrel_kinect_demo
{

/** "key=value" pairs separated by blanks or line ends (values without blanks). */
std::map<std::string, std::string> parseKeyValues(const std::string& text);

class DemoTally
{
public:
  // ---- from the topics ----
  long skeletonMessages = 0;   ///< messages on "/skeletons" (with at least one person)
  long handsMessages = 0;      ///< messages on "hands": one per paired frame that has a tracked hand
  long handRecords = 0;        ///< hand records in them
  long openHands = 0;          ///< records whose state is "Saka otvorena"
  long closedHands = 0;        ///< records whose state is "Saka zatvorena"
  long calibrationFrames = 0;  ///< Hands messages with every hand twice (the node's calibration frames)
  long velocityCommands = 0;   ///< messages on "turtle1/command_velocity"

  // ---- from the node's console ----
  long calibrationModeEntered = 0;  ///< "Usli u calib flag"
  long calibrationStarted = 0;      ///< "Kalibracija u toku,..." (first prompt)
  long raisePrompts = 0;            ///< "Ispruzite ruke u zrak"
  long calibrationMeasurements = 0; ///< "." lines, one per calibration frame
  long distanceModeEntered = 0;     ///< read-outs numbered 1
  long distanceReadouts = 0;        ///< "Distanca" lines
  long leftHandOn = 0, leftHandOff = 0;  ///< "LHAND 1" / "LHAND 0"
  long handsTogether = 0;           ///< "HANDSTOGETHER"
  long cleans = 0;                  ///< "Clean state machine"
  long poseReports = 0;             ///< " RHANDP i ..." / " LHANDP i ..." reports
  long consoleLines = 0;

  void addHands(const body_msgs::Hands& hands);
  void addVelocity() { ++velocityCommands; }
  void addSkeletons(size_t persons)
  {
    if (persons > 0)
      ++skeletonMessages;
  }
  /** Console text as it comes, in pieces of any size; only complete lines are counted. */
  void addConsole(const std::string& text);
  /** Counts a last line that has no line end. */
  void flushConsole();

  /** Ten calibration measurements after the first prompt, the raise prompt among them. */
  bool calibrationCompleted() const { return calibrationStarted > 0 && calibrationMeasurements >= 10 && raisePrompts > 0; }

  /** Every count, as "key=value" lines. */
  std::string keyValues() const;

  /**
   * The summary for a person: frames paired, hands (open, closed), velocity
   * commands, modes entered, and the turtle's state from @p turtleStatus
   * (the turtle's key=value status; may be empty), and the paths of the
   * run's other @p pictures (label, path) after the turtle's.
   */
  std::string summary(const std::map<std::string, std::string>& turtleStatus,
                      const std::vector<std::pair<std::string, std::string>>& pictures = {}) const;

private:
  void countLine(const std::string& line);
  std::string partial_;
};

}  // namespace tavrel_kinect_demo

#endif  // TAVREL_KINECT_DEMO_TALLY_H

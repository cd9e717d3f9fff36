/*
 * Counts what a run shows, frame report by frame report (FrameRecord), and
 * turns the counts into the run's summary.
 */
#ifndef TAVREL_KINECT_DEMO_TALLY_H
#define TAVREL_KINECT_DEMO_TALLY_H

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tavrel_kinect_demo/frame_record.h"

namespace tavrel_kinect_demo
{

/** "key=value" pairs separated by blanks or line ends (values without blanks). */
std::map<std::string, std::string> parseKeyValues(const std::string& text);

class DemoTally
{
public:
  long skeletonMessages = 0;   ///< messages on "/skeletons" with a person (counted by the caller)
  long framesPaired = 0;       ///< frame reports: one per pair the detector took
  long framesWithHands = 0;    ///< of them, frames with a hand record
  long handRecords = 0;        ///< each hand of each frame once
  long openHands = 0, closedHands = 0, emptyHands = 0;  ///< by HandState (empty: without points)
  long refusedClouds = 0;
  long calibrationFrames = 0;   ///< frames numbered as calibration frames
  bool lastCalibrationFrame = false;  ///< the tenth was among them
  long velocityCommands = 0;    ///< frames that sent one
  long calibrationModeEntered = 0, distanceModeEntered = 0;
  long distanceReadouts = 0;
  long leftHandOn = 0, leftHandOff = 0;
  long handsTogether = 0;       ///< HANDSTOGETHER notices
  long cleans = 0;              ///< "Clean state machine" notices
  long poseReports = 0;         ///< every pose report, the hands' own included
  long handsTogetherReports = 0;  ///< pose reports of the hands touching each other
  long consoleLines = 0;        ///< lines printed (a last piece without a line end counts)

  void add(const FrameRecord& frame);

  /** The ten calibration frames, the last one included. */
  bool calibrationCompleted() const { return calibrationFrames >= 10 && lastCalibrationFrame; }

  /** Every count, as "key=value" lines. */
  std::string keyValues() const;

  /**
   * The summary for a person: the rules, frames paired, hands (open,
   * closed, empty), velocity commands, modes entered, gestures, the turtle's
   * state from @p turtleStatus (its key=value status; may be empty) and the
   * paths of the run's @p pictures (label, path) after the turtle's.
   */
  std::string summary(const std::string& rules, const std::map<std::string, std::string>& turtleStatus,
                      const std::vector<std::pair<std::string, std::string>>& pictures = {}) const;
};

/** Lines of @p text: each line end ends one, and so does the end of a text that has none. */
long lineCount(const std::string& text);

}  // namespace tavrel_kinect_demo

#endif  // TAVREL_KINECT_DEMO_TALLY_H

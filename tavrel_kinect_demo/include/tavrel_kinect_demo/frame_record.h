/*
 * A run as the hand detector reported it: one FrameRecord for each of its
 * frame reports (tavrel_kinect_msgs/FrameReport), on the run's own clock.
 * Nothing here is guessed: the record holds what each report says, and the
 * mode of a frame follows from the report alone (and, for a frame that ran
 * no stage of its mode, such as one whose cloud was refused, from the frame
 * before). Plain C++ over message types: the monitor, the recording player
 * and the touch study feed it reports; tests feed it by hand.
 */
#ifndef TAVREL_KINECT_DEMO_FRAME_RECORD_H
#define TAVREL_KINECT_DEMO_FRAME_RECORD_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <body_msgs/Hand.h>
#include <tavrel_kinect_msgs/FrameReport.h>

namespace tavrel_kinect_demo
{

/** What the detector did in a frame. */
enum class RunMode
{
  kRecognition,  ///< at start, and after every other mode
  kCalibration,  ///< the ten calibration frames
  kDrive,        ///< a velocity command (calibration mode once calibrated)
  kDistance      ///< a distance read-out
};

/** "recognition", "calibration", "turtle drive", "distance". */
const char* runModeName(RunMode mode);

enum class HandState
{
  kUnknown,  ///< a state the detector does not publish
  kOpen,     ///< "Saka otvorena"
  kClosed,   ///< "Saka zatvorena"
  kEmpty     ///< no points: whatever its `state`, nothing was classified
};

/** "open", "closed", "empty", "state unknown". */
const char* handStateName(HandState state);

/** The state of a published hand record: kEmpty when its cloud has no points, else by its `state`. */
HandState handStateOf(const body_msgs::Hand& hand);

/** One hand record of a frame. */
struct SeenHand
{
  bool left = false;
  HandState state = HandState::kUnknown;
  size_t points = 0;                   ///< of its hand cloud
  double palm[3] = { 0.0, 0.0, 0.0 };  ///< the published palm translation, camera frame, metres
};

/** The side, state, points and palm of @p hand. */
SeenHand seenHandOf(const body_msgs::Hand& hand);

using Gesture = tavrel_kinect_msgs::GestureEvent;

struct FrameRecord
{
  double time = 0.0;   ///< seconds on the run's clock (the caller's: a cloud stamp, a recording's frame time)
  uint64_t stamp = 0;  ///< the cloud's stamp, nanoseconds
  uint32_t cloudSeq = 0;
  bool person = false;  ///< the skeleton message held a person
  std::string refusal;  ///< why the cloud was refused, empty if it was not
  std::vector<SeenHand> hands;  ///< each hand record once, left first
  RunMode mode = RunMode::kRecognition;
  std::string console;            ///< exactly what the frame printed
  std::vector<Gesture> gestures;  ///< what recognition did, in order
  int calibrationFrame = 0;       ///< 1 to 10 in a calibration frame
  int command = 0;                ///< the velocity command's number in its drive, 0: none
  double linear = 0.0, angular = 0.0;
  int readout = 0;         ///< the distance read-out's number, 0: none
  double distance = 0.0;   ///< its distance, metres

  /** Whether recognition did @p kind (GestureEvent's constants) in this frame. */
  bool did(uint8_t kind) const;
  /** Pose reports of a joint or the head (of the hands touching each other when @p ofHands). */
  int poseReports(bool ofHands) const;
};

/** A rule and its choice, as the report names them ("touch_rules", "depth"). */
using Rule = std::pair<std::string, std::string>;

/**
 * The record of @p report, at @p time on the run's clock. A frame in
 * calibration mode that ran no stage of it (its cloud refused, say) counts
 * as calibration here; RunRecord::add() makes it a drive frame after one.
 */
FrameRecord frameRecordOf(const tavrel_kinect_msgs::FrameReport& report, double time);

/** "pairing newest, touch_rules joints": the rules for a person to read ("" for none). */
std::string rulesText(const std::vector<Rule>& rules);
/** "newest-joints": the choices, for file names ("" for none). */
std::string rulesTag(const std::vector<Rule>& rules);

/** The frames of a run in the order the detector reported them, and the rules it ran with. */
class RunRecord
{
public:
  /** The report of the run's next frame, at @p time seconds on the run's clock. */
  void add(const tavrel_kinect_msgs::FrameReport& report, double time);
  /** The run's next frame, and the rules its report named. */
  void add(FrameRecord frame, const std::vector<Rule>& rules);

  const std::vector<FrameRecord>& frames() const { return frames_; }
  /** The rules of the first report (a run keeps its rules). */
  const std::vector<Rule>& rules() const { return rules_; }

private:
  std::vector<FrameRecord> frames_;
  std::vector<Rule> rules_;
};

}  // namespace tavrel_kinect_demo

#endif  // TAVREL_KINECT_DEMO_FRAME_RECORD_H

/*
 * A demo run as the hand detector showed it: its frames (one per Hands
 * message), its console lines paired with those frames, its velocity
 * commands, and what follows from them: the mode of each frame, the key
 * moments (key_moments.h) and the rows of the run's timeline (run_timeline.h).
 * Plain C++ (message-free): the monitor feeds it, tests feed it by hand.
 */
#ifndef TAVREL_KINECT_DEMO_RUN_RECORD_H
#define TAVREL_KINECT_DEMO_RUN_RECORD_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tavrel_kinect_demo
{

/** What the detector does, as its outputs show it. */
enum class RunMode
{
  kRecognition,  ///< at start, and after every other mode
  kCalibration,  ///< from "Usli u calib flag" through the calibration frames
  kDrive,        ///< velocity commands (the second half of the calibration mode)
  kDistance      ///< "Distanca" read-outs
};

/** "recognition", "calibration", "turtle drive", "distance". */
const char* runModeName(RunMode mode);

enum class HandState
{
  kUnknown,  ///< a state the detector does not print
  kOpen,     ///< "Saka otvorena"
  kClosed    ///< "Saka zatvorena"
};

/** The hand state for the text of a hand record's `state`. */
HandState handStateOf(const std::string& state);

/** One hand of a Hands message. */
struct SeenHand
{
  bool left = false;
  HandState state = HandState::kUnknown;
  double palm[3] = { 0.0, 0.0, 0.0 };  ///< the published palm translation, camera frame, metres
};

constexpr size_t kNoFrame = size_t(-1);

/** A complete line of the detector's console (ROS log lines are left out). */
struct ConsoleLine
{
  double time = 0.0;       ///< when the monitor read it, seconds
  std::string text;        ///< without its line end
  size_t frame = kNoFrame; ///< the frame it was printed in (see RunRecorder)
};

struct VelocityCommand
{
  double time = 0.0;  ///< arrival at the monitor, seconds
  double linear = 0.0, angular = 0.0;
  int number = 0;  ///< 1 for the run's first command
  size_t frame = kNoFrame;
};

struct DistanceReading
{
  double time = 0.0;
  double metres = 0.0;
  int number = 0;  ///< the read-out's number as printed (1 ... 21)
  size_t frame = kNoFrame;
};

struct FrameRecord
{
  double time = 0.0;   ///< arrival of the Hands message at the monitor, seconds
  uint64_t stamp = 0;  ///< the camera cloud's stamp in nanoseconds (the hands' own stamp)
  std::vector<SeenHand> hands;  ///< one per hand: a calibration frame's second listing is dropped
  bool calibrationFrame = false; ///< every hand was listed twice
  RunMode mode = RunMode::kRecognition;
  std::vector<size_t> console;  ///< its console lines (indices into RunRecord::console)
  int command = 0;              ///< number of the velocity command it published, 0: none
  int readout = 0;              ///< number of its distance read-out, 0: none
};

struct RunRecord
{
  std::vector<FrameRecord> frames;
  std::vector<ConsoleLine> console;
  std::vector<VelocityCommand> commands;
  std::vector<DistanceReading> distances;
};

/**
 * Builds a RunRecord from the monitor's observations.
 *
 * Pairing: the console has no stamps, so lines and commands are matched to
 * frames by the time the monitor saw them. Within one frame the detector
 * writes its console text first (all of it within microseconds) and then
 * publishes the frame's velocity command, hand clouds and Hands message.
 * The monitor reads the console file as it grows (a line's time: when its
 * first piece was read) and takes the time each message was received from
 * the network (before any queue). Lines read within kBurstGap of the
 * previous one are one burst (one frame's text, read in one or more
 * pieces). A burst goes with the frame whose Hands message was received
 * nearest to its first line, among the frames after the previous burst's
 * (frames print in order, each at most one burst); a burst with a
 * calibration dot (".") with the nearest such frame that listed every hand
 * twice, as only calibration frames do. A command goes with the nearest
 * frame. Nothing goes with a frame
 * farther than kPairingLimit. Text of frames that published no Hands
 * message (no hand found) goes with the nearest frame that did.
 *
 * How exact: a burst is put with a neighbouring frame when it is seen more
 * than half the time between two frames away from its own frame's message,
 * and when the monitor receives several Hands messages at once after a
 * pause (then the order of the bursts and the dots' calibration frames
 * still help). In a
 * short demo run on a loaded machine, lines were seen from 16 ms before to
 * 6 ms after their frame's message, one 59 ms before after a pause of
 * 140 ms, while frames came 10 ms or more apart except after such pauses.
 *
 * Lines and commands may come in any order with the frames; frames must
 * come in the order they were received.
 */
class RunRecorder
{
public:
  /** The drive ends with the detector's 100th command. */
  static constexpr int kCommandsPerDrive = 100;
  /** A line or command seen farther than this from every frame belongs to none, seconds. */
  static constexpr double kPairingLimit = 0.25;
  /** Lines read at most this long after a burst's first line join it, seconds. */
  static constexpr double kBurstGap = 0.003;

  /** Console text as read, in pieces of any size, at @p time. */
  void consoleText(double time, const std::string& text);
  /** A velocity command received at @p time. */
  void velocity(double time, double linear, double angular);
  /**
   * A Hands message received at @p time: its hands in the published order
   * (a calibration frame's second listing included) and the camera stamp.
   */
  void frame(double time, uint64_t stamp, const std::vector<SeenHand>& hands);
  /** The run is over: a last unfinished line counts as a line. */
  void finish();

  /** The record, with each frame's mode and read-out and the run's read-outs brought up to date. */
  const RunRecord& record() const;

private:
  void addLine(double time, const std::string& text);
  /**
   * The frame received nearest to @p time among those after @p after (all
   * when kNoFrame), one that listed every hand twice when @p calibration
   * and there is one; kNoFrame when none was within kPairingLimit.
   */
  size_t frameFor(double time, bool calibration, size_t after) const;
  void pairLine(size_t line, size_t frame);
  void pairCommand(size_t command, size_t frame);
  /** Pairs what waits, as far as the frames so far decide it. */
  void pairPending(bool final);
  void settle() const;

  mutable RunRecord run_;
  mutable bool settled_ = true;
  std::vector<size_t> pendingLines_;     ///< lines that wait for their frame
  std::vector<size_t> burstHead_;        ///< for each line, the first line of its burst
  std::vector<bool> decided_;            ///< for each line, whether its frame is decided
  size_t lastBurstFrame_ = kNoFrame;     ///< the frame of the last burst that went with one
  std::vector<size_t> pendingCommands_;  ///< commands that wait for their frame
  std::string partial_;                  ///< text after the last line end
  double partialTime_ = 0.0;
};

/** The time of the run's first frame, console line or command (absolute seconds); 0 for an empty run. */
double runBegin(const RunRecord& run);

}  // namespace tavrel_kinect_demo

#endif  // TAVREL_KINECT_DEMO_RUN_RECORD_H

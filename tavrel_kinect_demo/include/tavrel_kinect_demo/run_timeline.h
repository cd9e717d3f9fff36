/*
 * The rows of a run's timeline, from its record: the modes, the hands'
 * states, what gesture recognition did, the calibration frames, the velocity
 * commands and the distance read-outs, on the frames' own clock (seconds
 * since the run's first frame).
 */
#ifndef TAVREL_KINECT_DEMO_RUN_TIMELINE_H
#define TAVREL_KINECT_DEMO_RUN_TIMELINE_H

#include <string>
#include <vector>

#include "tavrel_kinect_demo/frame_record.h"

namespace tavrel_kinect_demo
{

/** A stretch of time with one value. */
template <typename T>
struct Span
{
  double begin = 0.0, end = 0.0;
  T value{};
};

struct TimelineEvent
{
  double time = 0.0;  ///< the first time
  double last = 0.0;  ///< the last repeat
  std::string label;  ///< gestureLabel()
  int times = 1;      ///< the same label again within kRepeatGap of the last counts here
  bool switchesMode = false;  ///< arms an arm, enters a mode or switches the left hand
};

/** Seconds within which the same event again counts as a repeat. */
constexpr double kRepeatGap = 0.5;
/** A hand's state holds until the next frame, but not longer than this (seconds). */
constexpr double kHandHoldLimit = 0.5;

struct TimedCommand
{
  double time = 0.0;
  double linear = 0.0, angular = 0.0;
  int number = 0;
};

struct TimedReadout
{
  double time = 0.0;
  double metres = 0.0;
  int number = 0;
};

struct Timeline
{
  double begin = 0.0;     ///< the run's first frame, on the run's clock
  double duration = 0.0;  ///< to its last frame, plus one frame period (the median step between frames)
  std::string clock = "seconds since the first frame, by the frames' own stamps";  ///< what the axis counts
  std::vector<Span<RunMode>> modes;
  std::vector<Span<HandState>> hands[2];  ///< [0] left, [1] right; gaps: no record
  std::vector<TimelineEvent> events;      ///< by first time
  std::vector<double> calibrationFrames;
  std::vector<TimedCommand> commands;
  std::vector<TimedReadout> distances;
};

/** "R at HEAD", "L: clean state machine", "R: calibration", ...: a short label of what @p g did. */
std::string gestureLabel(const Gesture& g);

/** The rows of @p run; times in seconds since its first frame. */
Timeline timelineOf(const RunRecord& run);

}  // namespace tavrel_kinect_demo

#endif  // TAVREL_KINECT_DEMO_RUN_TIMELINE_H

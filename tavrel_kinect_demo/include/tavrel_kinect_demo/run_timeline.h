/*
 * The rows of a demo run's timeline, from its record: the modes, the hands'
 * states, the gestures and reports, the calibration frames, the velocity
 * commands and the distance read-outs, in seconds since the run began.
 */
#ifndef TAVREL_KINECT_DEMO_RUN_TIMELINE_H
#define TAVREL_KINECT_DEMO_RUN_TIMELINE_H

#include <string>
#include <vector>

#include "tavrel_kinect_demo/run_record.h"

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
  double time = 0.0;  ///< the first print
  double last = 0.0;  ///< the last repeat
  std::string label;  ///< what the console said, trimmed
  int prints = 1;     ///< the same text again within kRepeatGap of the last print counts here
};

/** Seconds within which a line printed again counts as a repeat of the same event. */
constexpr double kRepeatGap = 0.5;

/** The rows of the run's timeline; times in seconds since begin. */
struct Timeline
{
  double begin = 0.0;     ///< the first frame, line or command (absolute)
  double duration = 0.0;  ///< to the last one, plus a frame's hold
  std::vector<Span<RunMode>> modes;
  std::vector<Span<HandState>> hands[2];  ///< [0] left, [1] right; gaps: not published
  std::vector<TimelineEvent> events;      ///< gestures, pose reports, prompts, left hand; by first print
  std::vector<double> calibrationFrames;  ///< times of the "." lines
  std::vector<VelocityCommand> commands;  ///< times relative
  std::vector<DistanceReading> distances; ///< times relative
};

/** A hand's state holds until the next Hands message, but not longer than this (seconds). */
constexpr double kHandHoldLimit = 0.5;

Timeline timelineOf(const RunRecord& run);

}  // namespace tavrel_kinect_demo

#endif  // TAVREL_KINECT_DEMO_RUN_TIMELINE_H

/*
 * What the hand detector made of one recording played through it: per frame
 * whether it answered (paired the frame), each hand it published (side,
 * points, state, palm) and what it printed; summed up for a person and as
 * one key=value line per recording, which the baseline over many recordings
 * reads. Plain C++: the player feeds it, tests feed it by hand.
 */
#ifndef TAVREL_KINECT_DEMO_RECORDING_RUN_H
#define TAVREL_KINECT_DEMO_RECORDING_RUN_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <body_msgs/Hand.h>

#include "tavrel_kinect_demo/run_record.h"
#include "tavrel_kinect_demo/tally.h"

namespace tavrel_kinect_demo
{

/** One hand record as the detector published it. */
struct AnsweredHand
{
  bool left = false;
  size_t points = 0;  ///< of its hand cloud
  HandState state = HandState::kUnknown;
  double palm[3] = { 0.0, 0.0, 0.0 };
};

/** The record of @p hand as published: side, state, palm and the size of its hand cloud. */
AnsweredHand answeredHandOf(const body_msgs::Hand& hand);

/** One frame of a recording after the detector's answer. */
struct PlayedFrame
{
  int index = 0;              ///< the recording's frame number
  uint64_t stamp = 0;         ///< the stamp it was published with, nanoseconds
  bool answered = false;      ///< the detector paired it
  std::vector<AnsweredHand> hands;  ///< as published (a calibration frame lists each hand twice)
  std::string console;        ///< what the detector printed in it
};

class RecordingRun
{
public:
  RecordingRun(const std::string& name, int action, const std::string& actionName);

  void addFrame(const PlayedFrame& frame);
  /** Console text that belongs to the recording but to no known frame. */
  void addConsole(const std::string& text);

  const std::string& name() const { return name_; }
  int action() const { return action_; }
  long frames() const { return frames_; }
  long paired() const { return paired_; }
  /** Frames whose hand of @p side (0 left, 1 right) came with points / came without any. */
  long found(int side) const { return found_[size_t(side)]; }
  long empty(int side) const { return empty_[size_t(side)]; }
  long open(int side) const { return open_[size_t(side)]; }
  long closed(int side) const { return closed_[size_t(side)]; }
  /** The console's counts (pose reports, gestures, modes entered). */
  DemoTally console() const;
  /** Pose reports of the two hands touching each other (" RHANDP i LHAND"). */
  long handsTogetherReports() const;

  /** A few lines for a person. */
  std::string summary() const;
  /** One line of key=value pairs, values without blanks. */
  std::string keyValues() const;

private:
  std::string name_, actionName_;
  int action_ = 0;
  long frames_ = 0, paired_ = 0;
  std::array<long, 2> found_{ { 0, 0 } }, empty_{ { 0, 0 } }, open_{ { 0, 0 } }, closed_{ { 0, 0 } };
  DemoTally tally_;
  std::string text_;  ///< everything printed
};

}  // namespace tavrel_kinect_demo

#endif  // TAVREL_KINECT_DEMO_RECORDING_RUN_H

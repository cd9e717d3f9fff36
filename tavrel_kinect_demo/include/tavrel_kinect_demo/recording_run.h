/*
 * What the hand detector made of one recording played through it, from its
 * frame reports: per frame whether it answered (reported the frame), each
 * hand record (side, points, state, palm) and what it printed and did;
 * summed up for a person and as one key=value line per recording, which the
 * baseline over many recordings reads. Plain C++ over message types: the
 * player and the touch study feed it, tests feed it by hand.
 */
#ifndef TAVREL_KINECT_DEMO_RECORDING_RUN_H
#define TAVREL_KINECT_DEMO_RECORDING_RUN_H

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <tavrel_kinect_msgs/FrameReport.h>

#include "tavrel_kinect_demo/frame_record.h"
#include "tavrel_kinect_demo/tally.h"

namespace tavrel_kinect_demo
{

/** One frame of a recording after the detector's answer. */
struct PlayedFrame
{
  int index = 0;          ///< the recording's frame number
  uint64_t stamp = 0;     ///< the stamp its cloud and skeleton went out with, nanoseconds
  bool answered = false;  ///< the detector reported the frame
  FrameRecord record;     ///< what the report said (when answered)
  std::vector<Rule> rules;  ///< the rules the report named (when answered)
};

/**
 * The detector's answers to the frames a player sends, matched to them by
 * the stamp of their clouds (each frame goes out with a stamp of its own).
 * A report that names no frame sent, or a frame answered already, is left
 * out: a late report of an earlier recording is no answer to this one.
 */
class FrameAnswers
{
public:
  /** Frame @p index went out, its cloud stamped @p stamp (nanoseconds). */
  void sent(int index, uint64_t stamp);
  /** A report came; whether it answered a frame sent (and was kept). */
  bool take(const tavrel_kinect_msgs::FrameReport& report);

  bool answered(int index) const { return reports_.count(index) > 0; }
  /** The report of frame @p index, nullptr when none came. */
  const tavrel_kinect_msgs::FrameReport* report(int index) const;
  /** Frame @p index as played: its stamp and, when answered, its record at @p time on the recording's clock. */
  PlayedFrame played(int index, double time) const;

private:
  std::map<uint64_t, int> sent_;  ///< stamp -> frame
  std::map<int, uint64_t> stamps_;
  std::map<int, tavrel_kinect_msgs::FrameReport> reports_;
};

class RecordingRun
{
public:
  RecordingRun(const std::string& name, int action, const std::string& actionName);

  void addFrame(const PlayedFrame& frame);

  const std::string& name() const { return name_; }
  int action() const { return action_; }
  long frames() const { return frames_; }
  long paired() const { return paired_; }
  /** Frames whose hand of @p side (0 left, 1 right) came with points / came without any. */
  long found(int side) const { return found_[size_t(side)]; }
  long empty(int side) const { return empty_[size_t(side)]; }
  /** Of the frames it came with points, those it was open / closed. */
  long open(int side) const { return open_[size_t(side)]; }
  long closed(int side) const { return closed_[size_t(side)]; }
  /** The counts of what the detector printed and did (pose reports, gestures, modes entered). */
  const DemoTally& tally() const { return tally_; }
  /** The rules of the first answered frame. */
  const std::vector<Rule>& rules() const { return rules_; }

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
  std::vector<Rule> rules_;
};

/** "L:152:open R:0:empty |text": a played frame's hands and its console text, line ends and tabs escaped. */
std::string frameLine(const PlayedFrame& frame);

}  // namespace tavrel_kinect_demo

#endif  // TAVREL_KINECT_DEMO_RECORDING_RUN_H

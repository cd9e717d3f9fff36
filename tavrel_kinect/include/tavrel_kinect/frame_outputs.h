/*
 * Everything the detector puts out, in the order it puts it out: the
 * seam between the frame logic and whatever carries it (the ROS node, a
 * nodelet, a test).
 */
#ifndef TAVREL_KINECT_FRAME_OUTPUTS_H
#define TAVREL_KINECT_FRAME_OUTPUTS_H

#include <cstddef>
#include <string>

#include <body_msgs/Hands.h>
#include <sensor_msgs/PointCloud2.h>
#include <std_msgs/Header.h>
#include <tavrel_kinect_msgs/FrameReport.h>
#include <turtlesim/Velocity.h>

#include "tavrel_kinect/mode.h"

namespace tavrel_kinect
{

enum class HandSide
{
  kLeft,  ///< "hand0_fullcloud"
  kRight  ///< "hand1_fullcloud"
};

/**
 * What one frame found, for an output that shows it (rviz markers, say): the
 * cloud's header, each hand record once (left first; a calibration frame's
 * Hands message lists them twice) and the mode after the frame. It refers to
 * the frame's own data, nothing is copied: valid only during the call.
 */
class FrameSummary
{
public:
  FrameSummary(const std_msgs::Header& header, const body_msgs::Hand* hands, size_t hand_count, Mode mode)
    : header_(&header), hands_(hands), hand_count_(hand_count), mode_(mode)
  {
  }

  /** The header of the frame's cloud: its frame and stamp. */
  const std_msgs::Header& header() const { return *header_; }
  /** Hands found: 0, 1 or 2. */
  size_t handCount() const { return hand_count_; }
  /** Hand record @p i (< handCount()), as published in "hands". */
  const body_msgs::Hand& hand(size_t i) const { return hands_[i]; }
  Mode mode() const { return mode_; }

private:
  const std_msgs::Header* header_;
  const body_msgs::Hand* hands_;
  size_t hand_count_;
  Mode mode_;
};

class FrameOutputs
{
public:
  virtual ~FrameOutputs() = default;
  /** One hand's own points. */
  virtual void publishHandCloud(HandSide side, const sensor_msgs::PointCloud2& cloud) = 0;
  /** The frame's hand records, for "hands". */
  virtual void publishHands(const body_msgs::Hands& hands) = 0;
  /** A turtle command, for "turtle1/command_velocity". */
  virtual void publishVelocity(const turtlesim::Velocity& command) = 0;
  /** Text for the user's console, exactly as it must appear (line ends included or not). */
  virtual void writeConsole(const std::string& text) = 0;
  /**
   * The frame's cloud cannot be read safely (checkCloudLayout()), so the
   * frame ended where it would first have read it; @p defect says why.
   */
  virtual void cloudRefused(const std::string& defect) = 0;
  /**
   * Called once at the end of every frame that ran (a pair was accepted),
   * after the frame's other outputs, also when the skeleton list was empty
   * or the cloud was refused (then without hands). Does nothing unless
   * overridden.
   */
  virtual void frameFinished(const FrameSummary& summary) { (void)summary; }

  /**
   * Asked once as each frame begins: whether that frame's report is wanted.
   * Only then does the detector build it (and hand it to
   * publishFrameReport()); a detector that is never asked for one does no
   * work for reports. No, unless overridden.
   */
  virtual bool wantsFrameReport() { return false; }
  /**
   * The report of a frame for which wantsFrameReport() said yes: what the
   * frame did (tavrel_kinect_msgs/FrameReport), after all its other outputs,
   * frameFinished() included. Valid during the call only.
   */
  virtual void publishFrameReport(const tavrel_kinect_msgs::FrameReport& report) { (void)report; }
};

}  // namespace tavrel_kinect

#endif  // TAVREL_KINECT_FRAME_OUTPUTS_H

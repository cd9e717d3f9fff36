/*
 * Everything the detector puts out, in the order it puts it out: the
 * seam between the frame logic and whatever carries it (the ROS node, a
 * nodelet, a test).
 */
#ifndef TAVREL_KINECT_FRAME_OUTPUTS_H
#define TAVREL_KINECT_FRAME_OUTPUTS_H

#include <string>

#include <body_msgs/Hands.h>
#include <sensor_msgs/PointCloud2.h>
#include <turtlesim/Velocity.h>

namespace tavrel_kinect
{

enum class HandSide
{
  kLeft,  ///< "hand0_fullcloud"
  kRight  ///< "hand1_fullcloud"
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
  /** An incoming cloud was refused before use; @p defect says why. */
  virtual void cloudRefused(const std::string& defect) = 0;
};

}  // namespace tavrel_kinect

#endif  // TAVREL_KINECT_FRAME_OUTPUTS_H

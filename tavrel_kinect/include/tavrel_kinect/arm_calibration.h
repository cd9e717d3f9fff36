/*
 * The one-time calibration of the user's arm reach: ten calibration frames
 * with prompts on the console, each measuring how far the hands reach from
 * the shoulders, then the maxima over those measurements.
 */
#ifndef TAVREL_KINECT_ARM_CALIBRATION_H
#define TAVREL_KINECT_ARM_CALIBRATION_H

#include <string>
#include <vector>

#include <body_msgs/Hand.h>
#include <body_msgs/Skeleton.h>
#include <pcl/point_types.h>

namespace tavrel_kinect
{

/** How far the hands reach from the shoulders, in the skeleton's units (metres); never negative. */
struct ArmReach
{
  float right = 0.0f;  ///< right hand to right shoulder, along x
  float left = 0.0f;   ///< left hand to left shoulder, along x
  float up = 0.0f;     ///< left hand to left shoulder, along y
};

/** |a - b|, as the square root of (a - b)^2. */
float coordinateDistance(float a, float b);

class ArmCalibration
{
public:
  /** Calibration frames before the maxima are taken. */
  static constexpr int kFrames = 10;

  /** Whether the next calibration-mode frame is a calibration frame (fewer than kFrames done). */
  bool measuring() const { return frames_done_ < kFrames; }
  /** Calibration frames done so far, 0 to kFrames. */
  int framesDone() const { return frames_done_; }
  /** Whether the maxima have been taken: the turtle drive can use reach(). */
  bool calibrated() const { return calibrated_; }

  /**
   * One calibration frame. Takes the refined palm position of each hand in
   * @p hands (this frame's records) and the position of each tracked
   * shoulder of @p skeleton; a hand or shoulder not seen keeps its last
   * position (the origin before that). Appends the prompts due at this
   * frame, then ".\n", to @p console, and measures the reach.
   */
  void measureFrame(const body_msgs::Skeleton& skeleton, const std::vector<body_msgs::Hand>& hands,
                    std::string& console);

  /**
   * Once all calibration frames are done, and only once: reach() becomes the
   * maxima, each taken over the measurements on its own.
   */
  void takeMaximaIfComplete();

  /** The latest measurement while calibrating; the maxima once calibrated(). */
  const ArmReach& reach() const { return reach_; }
  /** The measurements of the calibration frames so far, in order. */
  const std::vector<ArmReach>& measurements() const { return measurements_; }

private:
  pcl::PointXYZ left_hand_, right_hand_;          ///< last refined palm positions
  pcl::PointXYZ left_shoulder_, right_shoulder_;  ///< last tracked shoulder positions
  std::vector<ArmReach> measurements_;
  ArmReach reach_;
  int frames_done_ = 0;
  bool calibrated_ = false;
};

}  // namespace tavrel_kinect

#endif  // TAVREL_KINECT_ARM_CALIBRATION_H

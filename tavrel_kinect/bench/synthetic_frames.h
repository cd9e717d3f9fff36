/*
 * Synthetic depth-camera frames for the benchmarks: the synthetic person of
 * tavrel_kinect_synthetic (capsules, spheres and boxes, the arms placed by
 * its two-bone solver) in a random pose, in front of a wall and above a
 * floor, seen by a 640 x 480 pinhole camera (fx = fy = 525, cx = 319.5,
 * cy = 239.5), with the matching skeleton a tracker would report.
 *
 * Points are in the camera's optical frame (x right, y down, z forward,
 * metres) and laid out as a camera driver sends them: x, y, z at 0, 4, 8,
 * packed colour (FLOAT32 "rgb") at 16, 32 bytes a point, organised row by
 * row, NaN where the camera has no depth, is_dense false. Holes come from
 * the projector's shadow beside near edges, speckle, dull patches on the
 * wall and the floor, and the invalid columns at the left border.
 *
 * Every frame is a pure function of (seed, index), so runs are repeatable.
 */
#ifndef TAVREL_KINECT_BENCH_SYNTHETIC_FRAMES_H
#define TAVREL_KINECT_BENCH_SYNTHETIC_FRAMES_H

#include <cstdint>
#include <string>

#include <body_msgs/Skeletons.h>
#include <sensor_msgs/PointCloud2.h>

namespace tavrel_kinect_bench
{

const uint32_t kWidth = 640;
const uint32_t kHeight = 480;
const double kFx = 525.0;
const double kFy = 525.0;
const double kCx = 319.5;
const double kCy = 239.5;
const uint32_t kPointStep = 32;

/** What a frame was made to show. */
enum class Scenario
{
  Plain,       ///< both hands in view
  Border,      ///< one hand cut by the image border
  LostHand,    ///< one hand's depth is missing (dropout): the tracker reports it where no point is
  OutOfView,   ///< one hand beyond the image border: the tracker extrapolates it
};

const char* scenarioName(Scenario s);

struct Frame
{
  sensor_msgs::PointCloud2Ptr cloud;
  body_msgs::SkeletonsPtr skeletons;  ///< one skeleton, both hands tracked
  Scenario scenario = Scenario::Plain;
  double distance = 0.0;    ///< torso depth, metres
  bool left_open = false;   ///< shape of the left hand as built
  bool right_open = false;  ///< shape of the right hand as built
  uint32_t valid_points = 0;
};

/**
 * Builds frame @p index of the sequence of @p seed. The cloud's header has
 * seq index + 1, a stamp of index / 30 s and frame "camera_rgb_optical_frame";
 * the skeleton message the same seq and stamp.
 */
Frame makeFrame(uint32_t seed, uint32_t index);

}  // namespace tavrel_kinect_bench

#endif  // TAVREL_KINECT_BENCH_SYNTHETIC_FRAMES_H

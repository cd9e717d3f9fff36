/*
 * The detector's operating mode.
 */
#ifndef TAVREL_KINECT_MODE_H
#define TAVREL_KINECT_MODE_H

namespace tavrel_kinect
{

/**
 * What the detector does with each frame besides extracting the hands. It
 * starts in recognition; gestures switch it into calibration (which after
 * the one-time calibration drives the turtle) or distance, and both return
 * to recognition on their own.
 */
enum class Mode
{
  kRecognition,  ///< pose reports and gestures
  kCalibration,  ///< arm calibration, then the turtle drive
  kDistance      ///< distance between the hands, read out on the console
};

}  // namespace tavrel_kinect

#endif  // TAVREL_KINECT_MODE_H

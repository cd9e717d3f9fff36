/*
 * Types, joint indices, process-wide mode flags and the console shared by
 * every part of the hand detector.
 */
#ifndef TAVREL_KINECT_COMMON_H
#define TAVREL_KINECT_COMMON_H

#include <cstdint>
#include <cstdio>
#include <utility>

#include <pcl/point_types.h>

namespace tavrel_kinect
{

/** A left/right pair of points: `first` is the left side, `second` the right side. */
typedef std::pair<pcl::PointXYZ, pcl::PointXYZ> PointPair;

/** Number of entries of the joint table (`skelpos` / `isJoint`). */
const int kJointCount = 15;

/** Index of each joint in the joint table. Index 3 is never valid. */
enum JointIndex
{
  HEAD = 0,
  LEFT_HAND = 1,
  RIGHT_HAND = 2,
  UNUSED_JOINT = 3,
  RIGHT_SHOULDER = 4,
  LEFT_SHOULDER = 5,
  RIGHT_ELBOW = 6,
  LEFT_ELBOW = 7,
  TORSO = 8,
  LEFT_HIP = 9,
  RIGHT_HIP = 10,
  LEFT_KNEE = 11,
  RIGHT_KNEE = 12,
  LEFT_FOOT = 13,
  RIGHT_FOOT = 14
};

/** Pose code (and arm event) of the two hands touching each other. */
const unsigned kHandsTogether = 100;

/**
 * Gesture record of one arm. `state1` is 0 at start, 99 when idle and 100
 * when armed (the hands have been brought together). The other fields are
 * only ever set by cleanState().
 */
struct stateMachine
{
  uint32_t state1;
  uint32_t state2;
  uint32_t state3;
  uint32_t state4;
  uint32_t state5;
  uint32_t state6;
  uint32_t state7;
  uint32_t state8;
  uint32_t state9;
  uint32_t state10;
  uint32_t full;
};

// Process-wide mode flags and counters. They are touched only by the one
// thread that runs the frame cycle. Exactly one of RECOG_FLAG, CALIB_FLAG and
// DIST_FLAG is 1 between frames.
extern int32_t RECOG_FLAG;        ///< recognition mode (1 at start)
extern int32_t CALIB_FLAG;        ///< calibration / turtle drive mode
extern int32_t DIST_FLAG;         ///< distance read-out mode
extern int32_t LHAND_FLAG;        ///< the left hand takes part in recognition
extern int32_t tRecogCounter;     ///< recognition passes so far, saturating at 2
extern int32_t STATE_BEFORE;      ///< pose code of the last pose report printed
extern int32_t turtlePubCounter;  ///< velocity commands in the current turtle drive
extern int32_t distCounter;       ///< read-outs in the current stay in distance mode
extern stateMachine rightState;   ///< gesture record of the right arm
extern stateMachine leftState;    ///< gesture record of the left arm

/** Puts every process-wide flag, counter and gesture record back to its start value. */
void resetProcessState();

/**
 * printf-style output to the node's console (standard output unless
 * redirected), flushed at once so that a user sees each line as it happens.
 */
void consolePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

/** Redirects the console; nullptr restores standard output. Returns the previous stream. */
std::FILE* setConsoleStream(std::FILE* stream);

}  // namespace tavrel_kinect

#endif  // TAVREL_KINECT_COMMON_H

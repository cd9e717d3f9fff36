// Arm poses for the tests that take a running detector from the gesture to
// the turtle: a person 2 m in front of the camera whose hands alone move,
// the gesture into calibration mode, ten calibration frames with known
// maxima, and drive poses with the commands they must produce. Each pose is
// sent as a skeleton message and a cloud with one point on each hand.
#ifndef TAVREL_KINECT_TEST_ARM_POSES_H
#define TAVREL_KINECT_TEST_ARM_POSES_H

#include <cstdint>

#include <body_msgs/Skeletons.h>
#include <pcl/point_types.h>
#include <ros/time.h>
#include <sensor_msgs/PointCloud2.h>

#include "cloud_builders.h"
#include "skeleton_builders.h"

namespace tavrel_kinect
{
namespace test
{

/** Depth of every joint, metres. */
const double kBodyDepth = 2.0;

/**
 * x and y of the joints the teleoperation reads, all at kBodyDepth: the
 * hands, and the shoulders and hips, which stay where they start unless a
 * test moves them.
 */
struct Body
{
  double lh[2], rh[2];  ///< left, right hand
  double ls[2] = { -0.25, 0.0 }, rs[2] = { 0.25, 0.0 };        ///< left, right shoulder
  double lhip[2] = { -0.125, 0.5 }, rhip[2] = { 0.125, 0.5 };  ///< left, right hip
};

/**
 * Hands, shoulders and hips tracked. The elbows sit on the hands untracked:
 * no forearm offset in the hand search, and no part in recognition. Head,
 * torso, knees and feet untracked.
 */
inline body_msgs::Skeleton skeletonOf(const Body& b)
{
  body_msgs::Skeleton s;
  setJoint(s.left_hand, b.lh[0], b.lh[1], kBodyDepth);
  setJoint(s.right_hand, b.rh[0], b.rh[1], kBodyDepth);
  setJoint(s.left_shoulder, b.ls[0], b.ls[1], kBodyDepth);
  setJoint(s.right_shoulder, b.rs[0], b.rs[1], kBodyDepth);
  setJoint(s.left_hip, b.lhip[0], b.lhip[1], kBodyDepth);
  setJoint(s.right_hip, b.rhip[0], b.rhip[1], kBodyDepth);
  setJoint(s.left_elbow, b.lh[0], b.lh[1], kBodyDepth, 0.0f);
  setJoint(s.right_elbow, b.rh[0], b.rh[1], kBodyDepth, 0.0f);
  return s;
}

inline body_msgs::Skeletons skeletonsOf(const Body& b, uint32_t seq, const ros::Time& stamp)
{
  return skeletonsMessage(seq, stamp, { skeletonOf(b) });
}

/** A cloud with one point on each hand, so that each refined palm is that point. */
inline sensor_msgs::PointCloud2 handPoints(const Body& b)
{
  return makeCloud({ pcl::PointXYZ(float(b.lh[0]), float(b.lh[1]), float(kBodyDepth)),
                     pcl::PointXYZ(float(b.rh[0]), float(b.rh[1]), float(kBodyDepth)) });
}

/** The same with a header. */
inline sensor_msgs::PointCloud2 cloudOf(const Body& b, uint32_t seq, const ros::Time& stamp)
{
  return withHeader(handPoints(b), seq, stamp);
}

/** Arms down at the sides: touches nothing. */
const Body kNeutral = { { -0.5, 0.0 }, { 0.5, 0.0 } };
/** The hands 0.03125 apart: arms the right arm's gesture record. */
const Body kHandsTogether = { { 0.0, -0.25 }, { 0.03125, -0.25 } };
/** After kHandsTogether, switches calibration mode on. */
const Body kRightHandOnLeftShoulder = { { -0.75, -0.25 }, { -0.25, 0.0 } };

/** Calibration frames that are measured. */
const int kCalibrationFrames = 10;

/**
 * Calibration frame @p i (0 to 9): arms spread for five frames (left reach
 * up to 0.5, right up to 0.25), then raised (up to 0.5 above the left
 * shoulder). The maxima: right 0.25, left 0.5, up 0.5.
 */
inline Body calibrationBody(int i)
{
  const double left_reach[5] = { 0.375, 0.5, 0.4375, 0.25, 0.5 };
  const double right_reach[5] = { 0.125, 0.25, 0.1875, 0.25, 0.0625 };
  const double rise[5] = { 0.25, 0.5, 0.375, 0.5, 0.4375 };
  return i < 5 ? Body{ { -0.25 - left_reach[i], 0.0 }, { 0.25 + right_reach[i], 0.0 } }
               : Body{ { -0.25, -rise[i - 5] }, { 0.25, -rise[i - 5] } };
}

/** A pose of the drive and the command it must produce after calibrationBody(). */
struct DrivePose
{
  const char* name;
  Body body;
  float angular, linear;
};

// The left reading is taken against the right maximum and the right one
// against the left maximum. Scales: linear 0.5, angular 2.0 (the default).
const DrivePose kDrive[] = {
  { "left arm steers: 0.125 / 0.25 against 0.0625 / 0.5", { { -0.375, 0.0 }, { 0.3125, 0.0 } }, 1.0f, 0.0f },
  { "right arm steers, left hand raised 0.25 / 0.5", { { -0.25, -0.25 }, { 0.5, 0.0 } }, -1.0f, 0.25f },
  { "left reach capped at 1, left hand lowered", { { -0.5, 0.25 }, { 0.375, 0.0 } }, 2.0f, -0.25f },
  { "both hands lower than the hips", { { -0.25, 0.75 }, { 0.25, 0.75 } }, 0.0f, 0.0f },
  { "height 0.0625 in the dead band", { { -0.25, -0.03125 }, { 0.25, 0.0 } }, 0.0f, 0.0f },
};
const int kDrivePoses = 5;

}  // namespace test
}  // namespace tavrel_kinect

#endif  // TAVREL_KINECT_TEST_ARM_POSES_H

/*
 * The hand detector's frame logic: intake and pairing of skeleton and cloud
 * messages, the frame cycle, gesture recognition, arm calibration, the turtle
 * drive and the distance read-out. It needs no ROS master: everything that
 * goes out passes through a FrameOutputs, and console text through
 * consolePrintf().
 */
#ifndef TAVREL_KINECT_HAND_DETECTOR_H
#define TAVREL_KINECT_HAND_DETECTOR_H

#include <string>
#include <vector>

#include <body_msgs/Hands.h>
#include <body_msgs/Skeleton.h>
#include <body_msgs/Skeletons.h>
#include <pcl/point_types.h>
#include <sensor_msgs/PointCloud2.h>
#include <turtlesim/Velocity.h>

#include "tavrel_kinect/common.h"
#include "tavrel_kinect/hand_search.h"

namespace tavrel_kinect
{

/** Receives what the frame cycle publishes, in the order it publishes it. */
class FrameOutputs
{
public:
  virtual ~FrameOutputs() = default;
  /** A hand's cloud: @p index 0 for "hand0_fullcloud" (left), 1 for "hand1_fullcloud" (right). */
  virtual void publishHandCloud(int index, const sensor_msgs::PointCloud2& cloud) = 0;
  /** The frame's hands, for "hands". */
  virtual void publishHands(const body_msgs::Hands& hands) = 0;
  /** A turtle command, for "turtle1/command_velocity". */
  virtual void publishVelocity(const turtlesim::Velocity& vel) = 0;
  /** An incoming cloud was refused before use; @p defect says why. */
  virtual void cloudRejected(const std::string& defect) = 0;
};

class HandDetector
{
public:
  /** Calibrated reach of the user's arms, in the units of the skeleton (metres). */
  struct calibrationBundle
  {
    bool isCalibrated = false;  ///< carried along, never set
    float maxRight = 0.0f;      ///< right hand to right shoulder, along x
    float maxLeft = 0.0f;       ///< left hand to left shoulder, along x
    float maxHands = 0.0f;      ///< left hand to left shoulder, along y
  };

  /**
   * @param outputs       receives every publication; must outlive the detector
   * @param linear_scale  factor of the turtle's linear speed ("scale_linear")
   * @param angular_scale factor of the turtle's angular speed ("scale_angular")
   */
  HandDetector(FrameOutputs& outputs, double linear_scale = 2.0, double angular_scale = 2.0);
  HandDetector(const HandDetector&) = delete;
  HandDetector& operator=(const HandDetector&) = delete;

  // ---- intake and pairing (hand_detector.cpp) ----
  /** Keeps @p skels as the newest skeleton message and tries to pair. */
  void skelcb(const body_msgs::SkeletonsConstPtr& skels);
  /** Keeps @p scan as the newest cloud message and tries to pair; a malformed cloud is refused. */
  void cloudcb(const sensor_msgs::PointCloud2ConstPtr& scan);
  /** Runs the frame cycle on the stored messages if they form a new pair within 0.15 s. */
  void messageSync();
  /** One frame cycle on the first skeleton of @p skels and @p cloud. */
  void processData(const body_msgs::Skeletons& skels, const sensor_msgs::PointCloud2& cloud,
                   calibrationBundle& c);

  // ---- gesture interpretation (gesture.cpp) ----
  /** Refreshes the joint table from @p skel; @p handsmsg is not read. */
  void getInfoStateMachine(const body_msgs::Skeleton& skel, const body_msgs::Hands& handsmsg,
                           pcl::PointXYZ* skelpos, bool* isJoint);
  /** One recognition pass over the joint table @p p / @p a. */
  void tRecognition(const pcl::PointXYZ* p, const bool* a);
  /** Prints the pose report of @p state for hand @p LR (2 right, else left) unless repeated. */
  void printRecog(int state, int LR);

  // ---- arm teleoperation (teleop.cpp) ----
  /** |a - b|, as the square root of (a - b)^2. */
  float calcDist(float a, float b);
  /** Measures one calibration frame into @p c from the hands and shoulders (left first). */
  void armCalibration(calibrationBundle& c, PointPair hands, PointPair shoulders);
  /** Replaces the maxima in `calib` by those over `calibData`; calibNum becomes 11. */
  void armCalibrationDataProcessing();
  /** a / b, capped at 1. */
  float calcPercVal(float a, float b);
  /** The left, right and height readings from the joint table and `calib`. */
  void armCalculationTurtlePub(float& l, float& r, float& h);
  /** One distance read-out between the hands of joint table @p p. */
  void distancDataProcessing(const pcl::PointXYZ* p);
  /** Clears the console with 50 newlines. */
  void cls();
  /** Builds and publishes one turtle command from the readings; ends the drive after the 100th. */
  void publishTurtleCommand();

  // ---- state ----
  FrameOutputs& outputs_;
  double linear_ = 0.0, angular_ = 0.0;  ///< unscaled turtle command
  double l_scale_, a_scale_;             ///< speed scales
  turtlesim::Velocity vel;               ///< the command being built
  float left_pub = 0.0f, right_pub = 0.0f, height_pub = 0.0f;  ///< arm readings
  body_msgs::SkeletonsConstPtr skelmsg;      ///< newest skeleton message (null: none yet)
  sensor_msgs::PointCloud2ConstPtr pcloudmsg;  ///< newest cloud message (null: none yet)
  int lastskelseq = 0, lastcloudseq = 0;  ///< header seq of the last accepted pair
  int calibNum = 0;                       ///< calibration frames done; 11 once aggregated
  std::vector<calibrationBundle> calibData;  ///< measurements of the calibration frames
  calibrationBundle calib;                   ///< working record, then the maxima
  pcl::PointXYZ skelpos[kJointCount];        ///< joint table: positions
  bool isJoint[kJointCount] = {};            ///< joint table: tracked in the latest fill
  PointPair ruke;                            ///< hands captured for calibration (left, right)
  PointPair ramena;                          ///< shoulders captured for calibration (left, right)
  HandExtractor extractor_;                  ///< frame path of the hand extraction, buffers kept across frames
};

/**
 * Signed difference a - b of two stamps in seconds, as the middleware forms
 * it (whole seconds and nanoseconds each as signed 32-bit numbers), but in
 * 64-bit arithmetic, so that no pair of stamps overflows or throws.
 */
double stampDifference(const ros::Time& a, const ros::Time& b);

}  // namespace tavrel_kinect

#endif  // TAVREL_KINECT_HAND_DETECTOR_H

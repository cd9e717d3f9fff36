/*
 * The hand detector: pairs skeleton and cloud messages and runs the frame
 * cycle on every pair. Everything it puts out goes through a FrameOutputs;
 * it needs no ROS master, and any number of detectors can live side by side.
 *
 * One frame, on the first person of the skeleton message:
 *   1. hands: a record per tracked hand, with its points and open/closed state;
 *   2. recognition mode: gesture recognition on the joint table, which may
 *      switch the mode (taking effect in this same frame); the touch rules
 *      chosen at construction decide the touches;
 *   3. distance mode: one read-out of the distance between the hands;
 *   4. calibration mode, first ten frames: a calibration frame, which also
 *      lists each hand a second time; otherwise the joint table takes this
 *      frame's skeleton (and the touch rules this frame's evidence) and, in
 *      calibration mode, one turtle command goes out;
 *   5. each record's cloud, then the hand records (if any);
 *   6. what the frame found, to FrameOutputs::frameFinished() (also after
 *      an empty skeleton list, which ends the frame at once);
 *   7. when the outputs asked for it as the frame began, the frame's report
 *      (tavrel_kinect_msgs/FrameReport): the pair's headers, the rules in
 *      force, the mode before and after, what the frame printed and did,
 *      its hands, or why its cloud was refused.
 * Gesture recognition and the distance read-out therefore see the joint
 * table of the previous non-calibration frame.
 */
#ifndef TAVREL_KINECT_HAND_DETECTOR_H
#define TAVREL_KINECT_HAND_DETECTOR_H

#include <string>
#include <vector>

#include <body_msgs/Skeletons.h>
#include <sensor_msgs/PointCloud2.h>
#include <tavrel_kinect_msgs/FrameReport.h>

#include "tavrel_kinect/arm_calibration.h"
#include "tavrel_kinect/arm_teleop.h"
#include "tavrel_kinect/cloned.h"
#include "tavrel_kinect/depth_touch.h"
#include "tavrel_kinect/frame_outputs.h"
#include "tavrel_kinect/gestures.h"
#include "tavrel_kinect/hand_extractor.h"
#include "tavrel_kinect/joint_table.h"
#include "tavrel_kinect/mode.h"
#include "tavrel_kinect/pairing.h"
#include "tavrel_kinect/touch_rules.h"

namespace tavrel_kinect
{

/** What a detector is configured with, fixed at its construction; the defaults are the standard behaviour. */
struct DetectorSettings
{
  SpeedScales scales;                             ///< the turtle's speed scales
  PairingRule pairing = PairingRule::kNewest;     ///< which skeleton and cloud messages form a frame (Pairing)
  TouchRules touch_rules = TouchRules::kJoints;   ///< what decides the touches of gesture recognition
  DepthTouchSettings depth_touch;                 ///< the thresholds of TouchRules::kDepth
  HandPointsRule hand_points = HandPointsRule::kSphere;  ///< which points a hand record keeps
  HandStateRule hand_state = HandStateRule::kRatio;      ///< what calls a hand open or closed
  HandCutSettings hand_cut;                       ///< the thresholds of HandPointsRule::kHand
  HandShapeSettings hand_shape;                   ///< the thresholds of HandStateRule::kShape

  /** The hand rules of these settings. */
  HandRules handRules() const;
};

/** One rule of a detector and the choice made for it, named as the node's parameters name them. */
struct RuleChoice
{
  const char* rule;    ///< "pairing", "touch_rules", ...
  const char* choice;  ///< "newest", "joints", ...
};

/** Every rule that @p settings choose, with its choice, in a fixed order: what a frame report lists. */
std::vector<RuleChoice> rulesInForce(const DetectorSettings& settings);

class HandDetector
{
public:
  /**
   * @param outputs receives everything the detector puts out; it must outlive the detector.
   * @param settings the rules and scales it runs with; the rule objects
   *        (the touch rules) are made from it here, once.
   */
  explicit HandDetector(FrameOutputs& outputs, const DetectorSettings& settings = DetectorSettings());

  /** A copy carries the whole state on (its own rule objects included) and puts out through the same outputs. */
  HandDetector(const HandDetector&) = default;
  HandDetector& operator=(const HandDetector&) = delete;

  /** Skeleton message from the tracker: taken by the pairing, then a frame runs if it pairs. */
  void onSkeletons(const body_msgs::SkeletonsConstPtr& msg);
  /**
   * Cloud message from the camera: taken by the pairing, then a frame runs if
   * it pairs. A frame whose cloud cannot be read safely (checkCloudLayout())
   * ends where it would first read it, at the first tracked hand: the defect
   * goes to FrameOutputs::cloudRefused() and nothing else of the frame runs.
   * A frame without a tracked hand never reads its cloud.
   */
  void onCloud(const sensor_msgs::PointCloud2ConstPtr& msg);

  Mode mode() const { return mode_; }
  const Pairing& pairing() const { return pairing_; }
  const JointTable& joints() const { return joints_; }
  const GestureRecognizer& gestures() const { return gestures_; }
  const ArmCalibration& calibration() const { return calibration_; }
  const TurtleDrive& drive() const { return drive_; }
  const DistanceReadout& readout() const { return readout_; }
  const HandExtractor& extractor() const { return extractor_; }
  const DetectorSettings& settings() const { return settings_; }
  TouchRules touchRules() const { return settings_.touch_rules; }
  HandPointsRule handPoints() const { return settings_.hand_points; }
  HandStateRule handState() const { return settings_.hand_state; }
  /** The depth rules' evidence, for studies of their thresholds; nullptr unless they are the rules in force. */
  const DepthTouch* depthTouch() const { return dynamic_cast<const DepthTouch*>(touch_rules_.get()); }

private:
  void afterOffer(Pairing::Outcome outcome);
  void runFrame(const body_msgs::Skeletons& skeletons, const sensor_msgs::PointCloud2& cloud);
  /** The frame's last outputs: frameFinished() and, when it is wanted, the report. */
  void finishFrame(const std_msgs::Header& cloud_header, const body_msgs::Hand* hands, size_t hand_count);
  void beginReport(const std_msgs::Header& skeletons_header, const std_msgs::Header& cloud_header);
  void reportGestures();
  void flushConsole();

  FrameOutputs& outputs_;
  Pairing pairing_;
  HandExtractor extractor_;
  JointTable joints_;
  GestureRecognizer gestures_;
  ArmCalibration calibration_;
  TurtleDrive drive_;
  DistanceReadout readout_;
  DetectorSettings settings_;
  Cloned<TouchRuleSet> touch_rules_;
  Mode mode_ = Mode::kRecognition;
  std::string console_;  ///< text of the stage that is running, not yet written out
  bool reporting_ = false;                  ///< the running frame's report is wanted
  tavrel_kinect_msgs::FrameReport report_;  ///< the running frame's report; its rules set once
};

}  // namespace tavrel_kinect

#endif  // TAVREL_KINECT_HAND_DETECTOR_H

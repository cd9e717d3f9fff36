/*
 * The scripted motion of the synthetic person: a list of steps, each moving
 * the hands to new goals and holding them there, sampled frame by frame.
 */
#ifndef TAVREL_KINECT_SYNTHETIC_SCRIPT_H
#define TAVREL_KINECT_SYNTHETIC_SCRIPT_H

#include <string>
#include <vector>

#include "tavrel_kinect_synthetic/body.h"

namespace tavrel_kinect_synthetic
{

/** What a hand goal is measured from. */
enum class Anchor
{
  Body,  ///< the body frame itself (offset is a position)
  Head,
  Torso,
  LeftShoulder,
  RightShoulder,
  LeftElbow,  ///< follows the left arm: only for the right hand
  RightElbow, ///< follows the right arm: only for the left hand
  LeftHip,
  RightHip
};

/** Where one hand goes, how the elbow bends and what the hand looks like. */
struct ArmGoal
{
  Anchor anchor = Anchor::Body;
  Vec3 offset = Vec3::Zero();        ///< from the anchor, body frame, metres
  Vec3 elbowHint = Vec3(0, -1, 0.3); ///< the elbow bends towards this direction
  HandPose hand;
};

/** One step of the script: move both hands to their goals, then hold them. */
struct Step
{
  std::string name;      ///< what the person does, for logs and tests
  int moveFrames = 1;    ///< frames to reach the goals; the last of them shows the goals reached
  int holdFrames = 0;    ///< further frames at the goals
  ArmGoal left, right;
  bool tracked = true;   ///< whether the skeleton tracker reports the person in this step
  /// a gesture of a few frames that the detector must take: a live scene may hold the last frame until it has
  bool mustBeSeen = false;
};

/** A script sampled at a fixed frame rate. */
class Script
{
public:
  Script(const BodyShape& shape, std::vector<Step> steps);

  /** Number of frames of the whole script. */
  int frames() const { return frames_; }
  const std::vector<Step>& steps() const { return steps_; }
  const BodyShape& shape() const { return shape_; }

  /** Index of the step that frame @p frame belongs to (frames past the end: the last step). */
  size_t stepAt(int frame) const;
  /** The person's pose in frame @p frame. */
  BodyPose poseAt(int frame) const;
  /** Whether the tracker reports the person in frame @p frame. */
  bool trackedAt(int frame) const { return steps_[stepAt(frame)].tracked; }

private:
  BodyShape shape_;
  std::vector<Step> steps_;
  std::vector<int> starts_;
  int frames_ = 0;
};

/**
 * The built-in scripts at @p rate frames per second:
 * - "full": about a minute; touches of the head, torso, right hip, left
 *   shoulder and left elbow, then every mode: calibration and the turtle
 *   drive, the left hand switched on, the distance read-out.
 * - "short": the mode gestures only, about 20 seconds.
 * @throws std::invalid_argument for another name.
 */
Script makeScript(const std::string& name, double rate, const BodyShape& shape = BodyShape());

}  // namespace tavrel_kinect_synthetic

#endif  // TAVREL_KINECT_SYNTHETIC_SCRIPT_H

#include "tavrel_kinect_synthetic/script.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace tavrel_kinect_synthetic
{

namespace
{
Vec3 anchorPosition(const BodyPose& pose, Anchor anchor)
{
  switch (anchor)
  {
    case Anchor::Body:
      return Vec3::Zero();
    case Anchor::Head:
      return pose.joints[J_HEAD];
    case Anchor::Torso:
      return pose.joints[J_TORSO];
    case Anchor::LeftShoulder:
      return pose.joints[J_LEFT_SHOULDER];
    case Anchor::RightShoulder:
      return pose.joints[J_RIGHT_SHOULDER];
    case Anchor::LeftElbow:
      return pose.joints[J_LEFT_ELBOW];
    case Anchor::RightElbow:
      return pose.joints[J_RIGHT_ELBOW];
    case Anchor::LeftHip:
      return pose.joints[J_LEFT_HIP];
    case Anchor::RightHip:
      return pose.joints[J_RIGHT_HIP];
  }
  return Vec3::Zero();
}

/** How far a moving hand swings out towards the camera half way, metres. */
const double kSwing = 0.12;

Vec3 blendDirection(const Vec3& a, const Vec3& b, double s)
{
  const Vec3 d = (1.0 - s) * a.normalized() + s * b.normalized();
  return d.norm() > 1e-6 ? Vec3(d.normalized()) : b.normalized();
}

/** Places one arm of @p pose between goal @p from and goal @p to, @p s of the way (0 to 1). */
void placeArm(const BodyShape& shape, bool left, const ArmGoal& from, const ArmGoal& to, double s, BodyPose& pose)
{
  const double w = s * s * (3.0 - 2.0 * s);  // eases in and out
  const Vec3 a = anchorPosition(pose, from.anchor) + from.offset;
  const Vec3 b = anchorPosition(pose, to.anchor) + to.offset;
  // On the way the hand swings out in front of the body instead of through it.
  const Vec3 target = (1.0 - w) * a + w * b + Vec3(0, 0, -kSwing * std::sin(M_PI * w));
  const Vec3 hint = blendDirection(from.elbowHint, to.elbowHint, w);
  const Vec3& shoulder = pose.joints[left ? J_LEFT_SHOULDER : J_RIGHT_SHOULDER];
  solveArm(shape, shoulder, target, hint, pose.joints[left ? J_LEFT_ELBOW : J_RIGHT_ELBOW],
           pose.joints[left ? J_LEFT_HAND : J_RIGHT_HAND]);
  HandPose& hand = left ? pose.leftHand : pose.rightHand;
  hand.shape = s < 0.5 ? from.hand.shape : to.hand.shape;
  hand.palmNormal = blendDirection(from.hand.palmNormal, to.hand.palmNormal, w);
  // A bent wrist straightens (or bends) along the way.
  const bool fromBent = from.hand.pointing.norm() > 1e-9, toBent = to.hand.pointing.norm() > 1e-9;
  const Vec3& elbow = pose.joints[left ? J_LEFT_ELBOW : J_RIGHT_ELBOW];
  const Vec3& at = pose.joints[left ? J_LEFT_HAND : J_RIGHT_HAND];
  if (fromBent || toBent)
  {
    const Vec3 forearm = (at - elbow).normalized();
    hand.pointing = blendDirection(fromBent ? from.hand.pointing : forearm, toBent ? to.hand.pointing : forearm, w);
  }
  else
  {
    hand.pointing = Vec3::Zero();
  }
}

// ---- the poses the scripts are made of; side: +1 left, -1 right ----

HandPose handOf(HandShape shape, const Vec3& palmNormal = Vec3(0, 0, -1), const Vec3& pointing = Vec3::Zero())
{
  HandPose h;
  h.shape = shape;
  h.palmNormal = palmNormal;
  h.pointing = pointing;
  return h;
}

const Vec3 kUp(0, 1, 0);

ArmGoal goal(Anchor anchor, const Vec3& offset, const Vec3& hint, const HandPose& hand)
{
  ArmGoal g;
  g.anchor = anchor;
  g.offset = offset;
  g.elbowHint = hint;
  g.hand = hand;
  return g;
}

Anchor shoulderOf(int side)
{
  return side > 0 ? Anchor::LeftShoulder : Anchor::RightShoulder;
}

/** Arm hanging straight, the hand well away from the hip so that hands rising pass it by. */
ArmGoal hanging(int side, HandShape shape = HandShape::Open)
{
  return goal(shoulderOf(side), Vec3(side * 0.08, -0.7, -0.02), Vec3(0, 0, 1), handOf(shape));
}

/** Upper arm out sideways, forearm up: the pose a tracker waits for. */
ArmGoal psi(int side)
{
  return goal(shoulderOf(side), Vec3(side * 0.30, 0.32, 0.0), Vec3(side, -1, 0), handOf(HandShape::Open));
}

/** Arm stretched out sideways at shoulder height. */
ArmGoal spread(int side, HandShape shape = HandShape::Open)
{
  return goal(shoulderOf(side), Vec3(side * 0.8, 0.0, 0.0), Vec3(0, -1, 0), handOf(shape));
}

/** Arm stretched straight up. */
ArmGoal raised(int side, HandShape shape = HandShape::Open)
{
  return goal(shoulderOf(side), Vec3(side * 0.03, 0.8, 0.0), Vec3(side, 0, 0), handOf(shape));
}

/** Hand in front of the chest, touching the other hand. */
ArmGoal together(const BodyShape& b, int side, HandShape shape)
{
  return goal(Anchor::Body, Vec3(b.standX + side * 0.035, 1.30, b.standZ - 0.30), Vec3(side, -1, 0.2),
              handOf(shape, Vec3(0, 0, -1), kUp));
}

/** Fists in front of the chest, the right one on top of the left. */
ArmGoal stackedFist(const BodyShape& b, int side)
{
  return goal(Anchor::Body, Vec3(b.standX, side > 0 ? 1.28 : 1.35, b.standZ - 0.30), Vec3(side, -1, 0.2),
              handOf(HandShape::Closed, Vec3(0, 0, -1), kUp));
}

/** Hand in front of the chest, @p half metres from the body's centre line. */
ArmGoal inFront(const BodyShape& b, int side, double half, HandShape shape = HandShape::Open)
{
  return goal(Anchor::Body, Vec3(b.standX + side * half, 1.25, b.standZ - 0.30), Vec3(side, -1, 0.2),
              handOf(shape, Vec3(0, 0, -1), kUp));
}

ArmGoal onHead(const BodyShape& b, int side)
{
  return goal(Anchor::Head, Vec3(side * 0.035, 0.04, -(b.headRadius + 0.03)), Vec3(side, 0, 0.3),
              handOf(HandShape::Open, Vec3(0, 0, 1)));
}

ArmGoal onTorso(const BodyShape& b, int side)
{
  return goal(Anchor::Torso, Vec3(0, 0, -(b.trunkHalfDepth + 0.03)), Vec3(side, -0.5, 0.2),
              handOf(HandShape::Open, Vec3(0, 0, 1)));
}

ArmGoal onOwnHip(const BodyShape& b, int side)
{
  return goal(side > 0 ? Anchor::LeftHip : Anchor::RightHip,
              Vec3(side * 0.02, 0.02, -(b.trunkHalfDepth + 0.03)), Vec3(side, 0, 0.6),
              handOf(HandShape::Open, Vec3(0, 0, 1)));
}

/** The right hand on (or @p dx, @p dy beside) the left shoulder. */
ArmGoal rightOnLeftShoulder(double dx = -0.02, double dy = 0.0)
{
  return goal(Anchor::LeftShoulder, Vec3(dx, dy, -0.11), Vec3(0, -1, -0.2), handOf(HandShape::Open, Vec3(0, 0, 1)));
}

ArmGoal rightOnLeftElbow(HandShape shape)
{
  return goal(Anchor::LeftElbow, Vec3(0, 0, -0.08), Vec3(0, -1, 0), handOf(shape, Vec3(0, 0, 1)));
}

ArmGoal rightOnLeftHip(const BodyShape& b)
{
  return goal(Anchor::LeftHip, Vec3(0.0, 0.02, -(b.trunkHalfDepth + 0.03)), Vec3(-1, -0.3, 0),
              handOf(HandShape::Open, Vec3(0, 0, 1)));
}

/** Left hand held in front of the left shoulder, at its height: no speed, no left turn. */
ArmGoal leftBeforeShoulder()
{
  return goal(Anchor::LeftShoulder, Vec3(0, 0, -0.30), Vec3(0, -1, 0.2), handOf(HandShape::Open, Vec3(0, 0, -1), kUp));
}

/** Left hand low in front of the belly: below the camera's axis, so the turtle backs up. */
ArmGoal leftLow()
{
  return goal(Anchor::LeftShoulder, Vec3(0, -0.37, -0.25), Vec3(0.2, -1, 0.5), handOf(HandShape::Closed));
}

class Builder
{
public:
  Builder(const BodyShape& b, double rate) : b_(b), rate_(rate) {}

  int frames(double seconds) const { return std::max(1, int(std::lround(seconds * rate_))); }

  /** Adds a step timed in seconds. */
  void add(const std::string& name, double move, double hold, const ArmGoal& left, const ArmGoal& right,
           bool tracked = true)
  {
    addFrames(name, frames(move), hold > 0 ? frames(hold) : 0, left, right, tracked);
  }

  /** Adds a step timed in frames. */
  void addFrames(const std::string& name, int move, int hold, const ArmGoal& left, const ArmGoal& right,
                 bool tracked = true)
  {
    Step s;
    s.name = name;
    s.moveFrames = move;
    s.holdFrames = hold;
    s.left = left;
    s.right = right;
    s.tracked = tracked;
    steps_.push_back(s);
  }

  const ArmGoal& lastLeft() const { return steps_.back().left; }
  const ArmGoal& lastRight() const { return steps_.back().right; }

  /**
   * Hands together, right hand onto the left shoulder, then the two poses
   * the calibration prompts ask for. Timed in frames: the node measures the
   * ten frames that follow the one in which it sees the touch, so the
   * touch, the spread arms and the raised arms each last a few frames.
   */
  void calibration(double togetherHold)
  {
    add("hands together", 0.6, togetherHold, together(b_, +1, HandShape::Open), together(b_, -1, HandShape::Open));
    add("right hand next to the left shoulder", 0.4, 0, lastLeft(), rightOnLeftShoulder(-0.10, -0.05));
    addFrames("right hand on the left shoulder: calibration mode", 1, 2, lastLeft(), rightOnLeftShoulder());
    steps_.back().mustBeSeen = true;  // three frames only: a detector that misses them never calibrates
    addFrames("arms spread (first calibration prompt)", 2, 3, spread(+1), spread(-1));
    addFrames("arms raised (second calibration prompt)", 2, frames(0.5), raised(+1), raised(-1));
  }

  /** Arm poses that steer the turtle: left, forward, right, back, @p cycles times. */
  void drive(int cycles)
  {
    for (int i = 0; i < cycles; ++i)
    {
      add("turn left: left arm out", 0.2, 0.4, spread(+1), hanging(-1));
      add("drive forward: left arm up", 0.2, 0.4, raised(+1, HandShape::Closed), hanging(-1));
      add("turn right: right arm out", 0.2, 0.4, leftBeforeShoulder(), spread(-1, HandShape::Closed));
      add("drive back: left hand low", 0.2, 0.4, leftLow(), hanging(-1));
    }
    add("arms down: the turtle stops", 0.5, 1.0, hanging(+1), hanging(-1));
  }

  /** Hands together, left arm down, right hand on the left elbow: the left hand is switched on or off. */
  void leftHandToggle()
  {
    add("hands together, fists", 0.6, 0.6, stackedFist(b_, +1), stackedFist(b_, -1));
    add("left arm down", 0.5, 0.2, hanging(+1), lastRight());
    add("right hand on the left elbow: left hand on", 0.5, 0.6, lastLeft(), rightOnLeftElbow(HandShape::Open));
    rightHandDownFromLeftElbow();
  }

  /** The right hand leaves the left elbow low across the belly, clear of the left hip and the torso. */
  void rightHandDownFromLeftElbow()
  {
    add("right hand away from the left arm", 0.4, 0.0, lastLeft(),
        goal(Anchor::Body, Vec3(b_.standX - 0.10, 1.05, b_.standZ - 0.25), Vec3(-1, -1, 0), handOf(HandShape::Open)));
    add("arms down", 0.4, 0.5, hanging(+1), hanging(-1));
  }

  /** Hands together, right hand on the left hip, then the hands move apart while the distance is read out. */
  void distance()
  {
    add("hands together", 0.6, 0.6, together(b_, +1, HandShape::Open), together(b_, -1, HandShape::Open));
    add("right hand on the left hip: distance mode", 0.6, 0.3, lastLeft(), rightOnLeftHip(b_));
    add("hands in front", 0.5, 0.0, inFront(b_, +1, 0.10), inFront(b_, -1, 0.10));
    add("hands move apart", 1.5, 0.5, inFront(b_, +1, 0.28), inFront(b_, -1, 0.28));
  }

  std::vector<Step> take() { return std::move(steps_); }

  const BodyShape& b_;
  double rate_;

private:
  std::vector<Step> steps_;
};

/** Turtle drive cycles: long enough for 100 commands even when the node pairs only every other frame. */
const int kDriveCycles = 2;
}  // namespace

Script::Script(const BodyShape& shape, std::vector<Step> steps) : shape_(shape), steps_(std::move(steps))
{
  if (steps_.empty())
    throw std::invalid_argument("a script needs at least one step");
  for (const Step& s : steps_)
  {
    if (s.moveFrames < 1 || s.holdFrames < 0)
      throw std::invalid_argument("step '" + s.name + "': a move takes at least one frame");
    starts_.push_back(frames_);
    frames_ += s.moveFrames + s.holdFrames;
  }
}

size_t Script::stepAt(int frame) const
{
  const auto it = std::upper_bound(starts_.begin(), starts_.end(), frame);
  return it == starts_.begin() ? 0 : size_t(it - starts_.begin()) - 1;
}

BodyPose Script::poseAt(int frame) const
{
  const size_t i = stepAt(frame);
  const Step& step = steps_[i];
  const Step& prev = steps_[i == 0 ? 0 : i - 1];
  const int k = std::max(0, frame - starts_[i]);
  const double s = k < step.moveFrames ? double(k + 1) / step.moveFrames : 1.0;

  BodyPose pose = restingTrunk(shape_);
  // An arm whose goal follows the other arm's elbow is placed second.
  const bool rightFirst = step.left.anchor == Anchor::RightElbow || prev.left.anchor == Anchor::RightElbow;
  if (rightFirst)
  {
    placeArm(shape_, false, prev.right, step.right, s, pose);
    placeArm(shape_, true, prev.left, step.left, s, pose);
  }
  else
  {
    placeArm(shape_, true, prev.left, step.left, s, pose);
    placeArm(shape_, false, prev.right, step.right, s, pose);
  }
  return pose;
}

Script makeScript(const std::string& name, double rate, const BodyShape& shape)
{
  if (!(rate > 0.0))
    throw std::invalid_argument("the frame rate must be positive");
  Builder s(shape, rate);
  const BodyShape& b = shape;
  if (name == "full")
  {
    s.add("psi pose while the tracker finds the person", 0.5, 1.2, psi(+1), psi(-1), false);
    s.add("arms down", 0.6, 1.5, hanging(+1), hanging(-1));
    s.add("right hand on the head", 0.8, 1.5, hanging(+1), onHead(b, -1));
    s.add("arm down", 0.7, 0.8, hanging(+1), hanging(-1));
    s.add("right hand on the torso", 0.8, 1.5, hanging(+1), onTorso(b, -1));
    s.add("right hand on the right hip", 0.8, 1.5, hanging(+1), onOwnHip(b, -1));
    s.add("arm down", 0.7, 0.8, hanging(+1), hanging(-1));
    s.add("right hand on the left shoulder (hands were not together: only a report)", 0.8, 1.5, hanging(+1),
          rightOnLeftShoulder());
    s.add("right hand on the left elbow (only a report)", 0.8, 1.5, hanging(+1), rightOnLeftElbow(HandShape::Open));
    s.rightHandDownFromLeftElbow();
    s.calibration(1.5);
    s.drive(kDriveCycles + 1);
    s.leftHandToggle();
    s.add("left hand on the head", 0.8, 1.5, onHead(b, +1), hanging(-1));
    s.add("left hand on the torso", 0.8, 1.5, onTorso(b, +1), hanging(-1));
    s.distance();
    s.add("arms down", 0.6, 0.5, hanging(+1), hanging(-1));
    s.add("left hand on the head", 0.8, 1.5, onHead(b, +1), hanging(-1));
    s.add("arms down", 0.8, 2.5, hanging(+1), hanging(-1));
  }
  else if (name == "short")
  {
    s.add("psi pose while the tracker finds the person", 0.3, 0.5, psi(+1), psi(-1), false);
    s.add("arms down", 0.4, 0.4, hanging(+1), hanging(-1));
    s.calibration(0.4);
    s.drive(kDriveCycles);
    s.leftHandToggle();
    s.distance();
    s.add("arms down", 0.6, 1.0, hanging(+1), hanging(-1));
  }
  else
  {
    throw std::invalid_argument("unknown script '" + name + "' (known: full, short)");
  }
  return Script(shape, s.take());
}

}  // namespace tavrel_kinect_synthetic

/*
 * What decides the touches of gesture recognition: a rule set chosen once,
 * when the detector is made (DetectorSettings::touch_rules), behind one small
 * interface that the gestures ask. Two rule sets implement it:
 *
 *   JointTouchRules  the tracker's joints alone (the default): a hand
 *                    touches a joint, the head or the other hand when their
 *                    joints are close (touchesJoint(), touchesHead(),
 *                    handsTouch());
 *   DepthTouch       the joint test confirmed by the hands' own points and
 *                    the cloud around the joint (depth_touch.h).
 *
 * A rule set may keep evidence from frame to frame: takeFrame() runs beside
 * every update of the joint table, with that frame's hands and cloud, and
 * the questions of the next recognition pass are answered from it.
 */
#ifndef TAVREL_KINECT_TOUCH_RULES_H
#define TAVREL_KINECT_TOUCH_RULES_H

#include <cstddef>
#include <memory>
#include <string>

#include <body_msgs/Hand.h>
#include <pcl/point_types.h>
#include <sensor_msgs/PointCloud2.h>

#include "tavrel_kinect/joint_table.h"

namespace tavrel_kinect
{

class HandExtractor;

/** Which rules decide the touches of gesture recognition. */
enum class TouchRules
{
  kJoints,  ///< the tracker's joints alone (the default)
  kDepth    ///< the hands' points and the cloud around the joint (DepthTouch)
};

/** "joints" or "depth" into @p rules; false (and @p rules unchanged) for any other name. */
bool parseTouchRules(const std::string& name, TouchRules& rules);
const char* touchRulesName(TouchRules rules);

/** Whether a hand's touch of @p joint is a pose: the head, or a joint from the right shoulder to the right foot. */
constexpr bool isPoseJoint(Joint joint)
{
  return joint == Joint::kHead || (joint >= Joint::kRightShoulder && joint <= Joint::kRightFoot);
}

/** A hand touches a joint: their distance in the x-y plane is below 0.06 m (z is ignored). */
bool touchesJoint(const pcl::PointXYZ& hand, const pcl::PointXYZ& joint);

/** A hand touches the head: their distance in the x-y plane is below 0.09 m (z is ignored). */
bool touchesHead(const pcl::PointXYZ& hand, const pcl::PointXYZ& head);

/** The hands touch each other: their distance in space is below 0.09 m. */
bool handsTouch(const pcl::PointXYZ& right, const pcl::PointXYZ& left);

/** The rules that decide the touches of gesture recognition. */
class TouchRuleSet
{
public:
  virtual ~TouchRuleSet() = default;

  /** A rule set of the same kind with the same evidence, for a copy of its detector. */
  virtual std::unique_ptr<TouchRuleSet> clone() const = 0;

  /**
   * One frame's evidence, beside JointTable::update(): @p joints just
   * updated from the frame's skeleton, @p hands its first @p hand_count
   * hand records (left first, as extracted) and @p cloud, which has passed
   * checkCloudLayout() when any record has points; @p extractor made
   * @p hands from @p cloud just now.
   */
  virtual void takeFrame(const JointTable& joints, const body_msgs::Hand* hands, size_t hand_count,
                         const sensor_msgs::PointCloud2& cloud, const HandExtractor& extractor) = 0;

  /** Whether the hands are together; @p joints is the table recognition reads (both hands tracked). */
  virtual bool handsTogether(const JointTable& joints) const = 0;

  /**
   * Whether the right (or left) hand touches @p joint (isPoseJoint(), tracked
   * in @p joints, as is the hand).
   */
  virtual bool touches(const JointTable& joints, bool right_hand, Joint joint) const = 0;
};

/** The tracker's joints alone: no evidence kept, every answer from the table. */
class JointTouchRules : public TouchRuleSet
{
public:
  std::unique_ptr<TouchRuleSet> clone() const override { return std::make_unique<JointTouchRules>(*this); }
  void takeFrame(const JointTable&, const body_msgs::Hand*, size_t, const sensor_msgs::PointCloud2&,
                 const HandExtractor&) override
  {
  }
  bool handsTogether(const JointTable& joints) const override
  {
    return handsTouch(joints.position(Joint::kRightHand), joints.position(Joint::kLeftHand));
  }
  bool touches(const JointTable& joints, bool right_hand, Joint joint) const override
  {
    const pcl::PointXYZ& hand = joints.position(right_hand ? Joint::kRightHand : Joint::kLeftHand);
    return joint == Joint::kHead ? touchesHead(hand, joints.position(joint)) : touchesJoint(hand, joints.position(joint));
  }
};

}  // namespace tavrel_kinect

#endif  // TAVREL_KINECT_TOUCH_RULES_H

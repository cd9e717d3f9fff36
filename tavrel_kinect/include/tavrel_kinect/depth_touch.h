/*
 * Touches that the depth confirms: an opt-in set of touch rules
 * (TouchRuleSet) with which gesture recognition decides "hands together" and
 * every touch of a hand on a joint from what the cloud shows instead of from
 * the tracker's joints alone, which drift off the body on real people.
 *
 *   hands together  both hands' refined palms (the hand records' palm
 *                   translations) lie closer than handsApart in space, in
 *                   at least handsFrames consecutive table updates;
 *   a touch         in at least touchFrames consecutive table updates,
 *                   the joint test finds the touch (touchesJoint(),
 *                   touchesHead() on the table's hand and joint) and the
 *                   cloud confirms it: the hand's own points come within contactGap of the
 *                   cloud's surface around the target joint: some cloud
 *                   point outside the hand's search sphere (0.1 m around its
 *                   palm) lies within contactGap of one of the hand's points
 *                   and within jointReach of the joint. The shoulder and
 *                   elbow of the other arm (a hand resting along that arm,
 *                   as in crossed arms) are also found with the wider x-y
 *                   gate armGate when the contact is strong: at least
 *                   armContacts contact points within jointReach of the
 *                   joint.
 *
 * A hand without a record, or whose record has no points, touches nothing
 * and is never together with the other hand: its joint alone is what the
 * rules are there to overrule. The joint itself must be tracked, as with the
 * joint rules.
 *
 * The evidence is taken together with the joint table (update() beside
 * JointTable::update(), from the same frame's skeleton, hands and cloud), so
 * that recognition, which reads the table of the previous table update, reads
 * the evidence of that same frame.
 */
#ifndef TAVREL_KINECT_DEPTH_TOUCH_H
#define TAVREL_KINECT_DEPTH_TOUCH_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <body_msgs/Hand.h>
#include <pcl/point_types.h>
#include <sensor_msgs/PointCloud2.h>

#include "tavrel_kinect/hand_extractor.h"
#include "tavrel_kinect/joint_table.h"
#include "tavrel_kinect/touch_rules.h"

namespace tavrel_kinect
{

/** The thresholds of the depth rules, metres and frames. */
struct DepthTouchSettings
{
  double handsApart = 0.08;   ///< palms closer than this are together
  int handsFrames = 3;        ///< in this many consecutive table updates
  double contactGap = 0.03;   ///< a hand point this close to a cloud point touches it
  double jointReach = 0.13;   ///< cloud points this close to a joint are its surface
  int touchFrames = 2;        ///< a touch holds in this many consecutive table updates
  double forearmWidth = 0.06;  ///< cloud points this close to the hand's own forearm are not a touch
  double armGate = 0.12;      ///< x-y gate for the other arm's shoulder and elbow where the contact is strong
  int armContacts = 30;       ///< contact points within jointReach of such a joint that make the contact strong
};

class DepthTouch : public TouchRuleSet
{
public:
  explicit DepthTouch(const DepthTouchSettings& settings = DepthTouchSettings()) : settings_(settings)
  {
    for (auto& side : reach_)
      side.fill(-1.0);
  }

  std::unique_ptr<TouchRuleSet> clone() const override { return std::make_unique<DepthTouch>(*this); }
  /** update(), with the extractor's points. */
  void takeFrame(const JointTable& joints, const body_msgs::Hand* hands, size_t hand_count,
                 const sensor_msgs::PointCloud2& cloud, const HandExtractor& extractor) override
  {
    update(joints, hands, hand_count, cloud, &extractor);
  }
  /** handsTogether() of the latest update; the table is not read. */
  bool handsTogether(const JointTable&) const override { return handsTogether(); }
  /** touches() of the latest update; the table is not read. */
  bool touches(const JointTable&, bool right_hand, Joint joint) const override { return touches(right_hand, joint); }

  /**
   * Takes the evidence of one frame: @p joints just updated from its
   * skeleton, @p hands its first @p hand_count hand records (left first, as
   * extracted) and @p cloud, which must have passed checkCloudLayout() when
   * any record has points (it is read only then). With @p extractor, the
   * one that made @p hands from @p cloud just now, the points it kept near
   * each hand stand in for the cloud wherever they hold everything the
   * rules look at, and the cloud is read only where they do not.
   */
  void update(const JointTable& joints, const body_msgs::Hand* hands, size_t hand_count,
              const sensor_msgs::PointCloud2& cloud, const HandExtractor* extractor = nullptr);

  /** Whether the hands were together at the latest update. */
  bool handsTogether() const { return together_run_ >= settings_.handsFrames; }
  /** Whether the right (or left) hand touched @p joint at the latest update. */
  bool touches(bool right_hand, Joint joint) const
  {
    return touch_run_[right_hand ? 1 : 0][static_cast<int>(joint)] >= settings_.touchFrames;
  }

  /**
   * Distance from @p joint to the nearest contact point of the right (or
   * left) hand at the latest update, or a negative value where there was
   * none within reach; for a study of the thresholds.
   */
  double reach(bool right_hand, Joint joint) const { return reach_[right_hand ? 1 : 0][static_cast<int>(joint)]; }
  /** Distance of the palms at the latest update, negative without both hands' points. */
  double palmDistance() const { return palm_distance_; }

  const DepthTouchSettings& settings() const { return settings_; }
  /** Updates that had to read the whole frame's cloud (a joint test found a touch near a hand, and no
   *  extractor's points held what the rules look at). */
  uint64_t cloudPasses() const { return cloud_passes_; }

private:
  /** How a joint became a candidate of a hand: not, by the joint test, or only by the other arm's wider gate. */
  enum Gate : uint8_t
  {
    kNoGate = 0,
    kJointGate,
    kArmGate
  };
  using Candidates = std::array<std::array<uint8_t, kJointCount>, 2>;

  void findContacts(const JointTable& joints, const body_msgs::Hand* const record[2], const Candidates& candidate,
                    const sensor_msgs::PointCloud2& cloud, const CandidateList* const near[2],
                    std::array<std::array<bool, kJointCount>, 2>& touch);
  void takeContact(int side, const body_msgs::Hand& record, const pcl::PointXYZ& p, bool has_forearm);

  DepthTouchSettings settings_;
  int together_run_ = 0;
  uint64_t cloud_passes_ = 0;
  double palm_distance_ = -1.0;
  std::array<std::array<int, kJointCount>, 2> touch_run_{};
  std::array<std::array<double, kJointCount>, 2> reach_{};
  // Scratch kept between frames so that a frame allocates nothing new.
  std::array<std::vector<pcl::PointXYZ>, 2> hand_points_;
  std::array<std::vector<pcl::PointXYZ>, 2> contacts_;
};

}  // namespace tavrel_kinect

#endif  // TAVREL_KINECT_DEPTH_TOUCH_H

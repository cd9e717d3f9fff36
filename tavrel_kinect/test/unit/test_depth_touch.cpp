// The depth touch rules on small synthetic scenes: a hand record (palm,
// elbow, a few points of its own), the frame's cloud and the joint table.
// The right hand's palm (and its joint) sits at (0, 0, 2) with one point of
// its own 0.09 m to its right; a "probe" cloud point just outside the hand's
// sphere, past that point, is what the hand touches, and the right hip is put
// over the hand in the image (0.03 m off in x-y, as the joint test wants it)
// and behind it, within reach of the probe, as a tracker's joint lies inside
// the body. Edge cases: thresholds on either side, no points near the joint,
// NaN points, an empty hand cloud, the hand's own forearm, untracked joints,
// and the frames a touch or the hands' meeting must hold; a hand lying
// along the other arm, whose shoulder and elbow a strong contact finds
// beyond the joint test.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tavrel_kinect/depth_touch.h"
#include "tavrel_kinect/gestures.h"
#include "tavrel_kinect/hand_extractor.h"

#include "cloud_builders.h"
#include "skeleton_builders.h"

namespace tavrel_kinect
{
namespace
{

using test::makeCloud;
using test::setJoint;

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const pcl::PointXYZ kPalm(0.0f, 0.0f, 2.0f);
/** The hand's own point nearest the probe. */
const pcl::PointXYZ kHandEdge(0.09f, 0.0f, 2.0f);

body_msgs::Hand handRecord(bool left, const pcl::PointXYZ& palm, const std::vector<pcl::PointXYZ>& points,
                           const pcl::PointXYZ& elbow)
{
  body_msgs::Hand h;
  h.left = left;
  h.palm.translation.x = palm.x;
  h.palm.translation.y = palm.y;
  h.palm.translation.z = palm.z;
  h.arm.x = elbow.x;
  h.arm.y = elbow.y;
  h.arm.z = elbow.z;
  h.handcloud = makeCloud(points);
  return h;
}

/** The right hand at kPalm, its elbow 0.3 m to its left (the forearm lies along -x). */
body_msgs::Hand rightHand(const std::vector<pcl::PointXYZ>& points = { kPalm, kHandEdge })
{
  return handRecord(false, kPalm, points, pcl::PointXYZ(-0.3f, 0.0f, 2.0f));
}

/** A joint table with both hands and @p joint tracked; every other joint untracked. */
JointTable table(Joint joint, const pcl::PointXYZ& at, float confidence = 1.0f,
                 const pcl::PointXYZ& leftHand = pcl::PointXYZ(-0.5f, 0.0f, 2.0f))
{
  body_msgs::Skeleton s;
  setJoint(s, Joint::kRightHand, kPalm.x, kPalm.y, kPalm.z);
  setJoint(s, Joint::kLeftHand, leftHand.x, leftHand.y, leftHand.z);
  setJoint(s, joint, at.x, at.y, at.z, confidence);
  JointTable t;
  t.update(s);
  return t;
}

/** The frame's cloud: the hand's own points and @p others. */
sensor_msgs::PointCloud2 frameCloud(const std::vector<pcl::PointXYZ>& others,
                                    const std::vector<pcl::PointXYZ>& hand = { kPalm, kHandEdge })
{
  std::vector<pcl::PointXYZ> all = hand;
  all.insert(all.end(), others.begin(), others.end());
  return makeCloud(all);
}

pcl::PointXYZ along(float x) { return pcl::PointXYZ(x, 0.0f, 2.0f); }

/** A joint @p planar from the palm in x-y (towards @p probe) and @p reach from @p probe, behind it. */
pcl::PointXYZ jointBehind(const pcl::PointXYZ& probe, float planar, float reach)
{
  const float dx = probe.x - planar;
  return pcl::PointXYZ(planar, 0.0f, 2.0f + std::sqrt(reach * reach - dx * dx));
}

/** The right hip over the hand and behind the probe at 0.11 m: a touch for every rule. */
const pcl::PointXYZ kProbe(0.11f, 0.0f, 2.0f);
const pcl::PointXYZ kHip(0.03f, 0.0f, 2.05f);

/** Runs @p frames identical updates and returns the detector of touches. */
DepthTouch run(const JointTable& joints, const std::vector<body_msgs::Hand>& hands,
               const sensor_msgs::PointCloud2& cloud, int frames, const DepthTouchSettings& s = DepthTouchSettings())
{
  DepthTouch d(s);
  for (int i = 0; i < frames; ++i)
    d.update(joints, hands.data(), hands.size(), cloud);
  return d;
}

TEST(DepthTouchRules, NamesOfTheRules)
{
  TouchRules r = TouchRules::kDepth;
  EXPECT_TRUE(parseTouchRules("joints", r));
  EXPECT_EQ(r, TouchRules::kJoints);
  EXPECT_TRUE(parseTouchRules("depth", r));
  EXPECT_EQ(r, TouchRules::kDepth);
  for (const char* bad : { "", "Depth", "joint", "depth " })
  {
    EXPECT_FALSE(parseTouchRules(bad, r)) << bad;
    EXPECT_EQ(r, TouchRules::kDepth) << bad;
  }
  EXPECT_STREQ(touchRulesName(TouchRules::kJoints), "joints");
  EXPECT_STREQ(touchRulesName(TouchRules::kDepth), "depth");
}

struct EdgeCase
{
  const char* name;
  float probeGap;  ///< probe beyond the hand's edge point, along +x
  float planar;    ///< the hip's distance from the hand's joint in x-y
  float reach;     ///< the hip's distance from the probe
  bool touch;
};

// The defaults: the joint test (0.06 m in x-y), a contact within 0.03 m of
// the hand's points, within 0.13 m of the joint.
const EdgeCase kEdges[] = {
  { "close contact, joint close", 0.02f, 0.03f, 0.09f, true },
  { "contact just inside the gap", 0.029f, 0.03f, 0.09f, true },
  { "contact just beyond the gap", 0.031f, 0.03f, 0.09f, false },
  { "joint just inside the reach", 0.02f, 0.03f, 0.129f, true },
  { "joint just beyond the reach", 0.02f, 0.03f, 0.131f, false },
  { "joint test just inside", 0.02f, 0.059f, 0.07f, true },
  { "joint test just beyond", 0.02f, 0.061f, 0.07f, false },
};

TEST(DepthTouchRules, ThresholdsOnEitherSide)
{
  for (const EdgeCase& c : kEdges)
  {
    const pcl::PointXYZ probe = along(kHandEdge.x + c.probeGap);
    const JointTable joints = table(Joint::kRightHip, jointBehind(probe, c.planar, c.reach));
    const DepthTouch d = run(joints, { rightHand() }, frameCloud({ probe }), 2);
    EXPECT_EQ(d.touches(true, Joint::kRightHip), c.touch) << c.name;
    EXPECT_FALSE(d.touches(false, Joint::kRightHip)) << c.name;
    if (c.touch)
    {
      EXPECT_NEAR(d.reach(true, Joint::kRightHip), c.reach, 1e-5) << c.name;
    }
  }
}

TEST(DepthTouchRules, AJointAsFarBehindThePalmAsAContactReachesIsLookedAt)
{
  // A contact reaches 0.1 + 0.03 + 0.13 = 0.26 m from the palm: the hip
  // 0.25 m behind it (over the hand in the image), the hand's points and the
  // contact on the line from the palm to the hip, the contact 0.124 m from
  // the hip.
  const float apart = 0.25f;
  const float dz = std::sqrt(apart * apart - 0.03f * 0.03f);
  auto towardsHip = [&](float d) { return pcl::PointXYZ(0.03f * d / apart, 0.0f, 2.0f + dz * d / apart); };
  const std::vector<pcl::PointXYZ> hand = { kPalm, towardsHip(0.098f) };
  const JointTable joints = table(Joint::kRightHip, towardsHip(apart));
  const DepthTouch d = run(joints, { rightHand(hand) }, frameCloud({ towardsHip(0.126f) }, hand), 2);
  EXPECT_TRUE(d.touches(true, Joint::kRightHip));
  EXPECT_NEAR(d.reach(true, Joint::kRightHip), apart - 0.126f, 1e-5);
}

TEST(DepthTouchRules, TheJointTestAloneIsNoTouch)
{
  // The hand right over the hip in the image, but 0.3 m in front of the body:
  // no cloud point near the hip comes near the hand.
  const JointTable joints = table(Joint::kRightHip, pcl::PointXYZ(0.02f, 0.0f, 2.3f));
  ASSERT_TRUE(touchesJoint(joints.position(Joint::kRightHand), joints.position(Joint::kRightHip)));
  const std::vector<pcl::PointXYZ> body = { pcl::PointXYZ(0.02f, 0.0f, 2.25f), pcl::PointXYZ(0.0f, 0.05f, 2.25f) };
  const DepthTouch d = run(joints, { rightHand() }, frameCloud(body), 3);
  EXPECT_FALSE(d.touches(true, Joint::kRightHip));
  EXPECT_LT(d.reach(true, Joint::kRightHip), 0.0);
}

TEST(DepthTouchRules, ATouchMustHoldForTwoUpdates)
{
  const pcl::PointXYZ probe = kProbe;
  const JointTable near = table(Joint::kRightHip, kHip);
  const JointTable far = table(Joint::kRightHip, along(0.5f));
  const std::vector<body_msgs::Hand> hands = { rightHand() };
  const sensor_msgs::PointCloud2 cloud = frameCloud({ probe });
  DepthTouch d;
  d.update(near, hands.data(), 1, cloud);
  EXPECT_FALSE(d.touches(true, Joint::kRightHip)) << "one update";
  EXPECT_GE(d.reach(true, Joint::kRightHip), 0.0);
  d.update(near, hands.data(), 1, cloud);
  EXPECT_TRUE(d.touches(true, Joint::kRightHip)) << "two updates";
  d.update(far, hands.data(), 1, cloud);
  EXPECT_FALSE(d.touches(true, Joint::kRightHip)) << "the hand left";
  d.update(near, hands.data(), 1, cloud);
  EXPECT_FALSE(d.touches(true, Joint::kRightHip)) << "one update after leaving";
}

TEST(DepthTouchRules, NoCloudNearTheJointTouchesNothing)
{
  // The joint where the joint rule would call it a touch (on the palm), but
  // the cloud holds nothing but the hand.
  const JointTable joints = table(Joint::kRightHip, along(0.03f));
  ASSERT_TRUE(touchesJoint(joints.position(Joint::kRightHand), joints.position(Joint::kRightHip)));
  const DepthTouch d = run(joints, { rightHand() }, frameCloud({}), 3);
  EXPECT_FALSE(d.touches(true, Joint::kRightHip));
  EXPECT_LT(d.reach(true, Joint::kRightHip), 0.0);
}

TEST(DepthTouchRules, NaNPointsAreNoContactAndNoHandPoint)
{
  const pcl::PointXYZ nan(kNaN, kNaN, kNaN);
  const pcl::PointXYZ halfNaN(0.11f, kNaN, 2.0f);
  const JointTable joints = table(Joint::kRightHip, kHip);
  // NaN points in the frame's cloud, where the probe would be.
  DepthTouch d = run(joints, { rightHand() }, frameCloud({ nan, halfNaN, nan }), 3);
  EXPECT_FALSE(d.touches(true, Joint::kRightHip));
  // NaN points among the hand's own points: the rest still count.
  d = run(joints, { rightHand({ nan, kPalm, halfNaN, kHandEdge }) }, frameCloud({ along(0.11f), nan }), 2);
  EXPECT_TRUE(d.touches(true, Joint::kRightHip));
  // A hand of NaN points only has no points.
  d = run(joints, { rightHand({ nan, halfNaN }) }, frameCloud({ along(0.11f) }), 3);
  EXPECT_FALSE(d.touches(true, Joint::kRightHip));
  // A palm with a NaN coordinate: the record is not usable.
  body_msgs::Hand badPalm = rightHand();
  badPalm.palm.translation.y = std::numeric_limits<double>::quiet_NaN();
  d = run(joints, { badPalm }, frameCloud({ along(0.11f) }), 3);
  EXPECT_FALSE(d.touches(true, Joint::kRightHip));
}

TEST(DepthTouchRules, AnEmptyHandCloudTouchesNothingAndIsNeverTogether)
{
  // Joints and palms on top of one another, a cloud full of contacts: a
  // hand without points of its own still touches nothing.
  const JointTable joints = table(Joint::kRightHip, kHip);
  const body_msgs::Hand right = rightHand({});
  const body_msgs::Hand left = handRecord(true, kPalm, {}, pcl::PointXYZ(0.3f, 0.0f, 2.0f));
  const std::vector<body_msgs::Hand> hands = { left, right };
  const DepthTouch d = run(joints, hands, frameCloud({ along(0.11f), along(0.115f) }), 4);
  EXPECT_FALSE(d.touches(true, Joint::kRightHip));
  EXPECT_FALSE(d.handsTogether());
  EXPECT_LT(d.palmDistance(), 0.0);
  // No records at all.
  DepthTouch none;
  for (int i = 0; i < 4; ++i)
    none.update(joints, nullptr, 0, frameCloud({ along(0.11f) }));
  EXPECT_FALSE(none.touches(true, Joint::kRightHip));
  EXPECT_FALSE(none.handsTogether());
}

TEST(DepthTouchRules, TheHandsOwnForearmIsNoTouch)
{
  // The probe on the forearm, just outside the hand's sphere towards the
  // elbow, with the joint right next to it.
  const pcl::PointXYZ wrist = along(-0.11f);
  const std::vector<pcl::PointXYZ> hand = { kPalm, along(-0.09f) };
  const JointTable joints = table(Joint::kRightHip, pcl::PointXYZ(-0.03f, 0.0f, 2.05f));
  EXPECT_FALSE(run(joints, { rightHand(hand) }, frameCloud({ wrist }, hand), 3).touches(true, Joint::kRightHip));
  DepthTouchSettings noForearm;
  noForearm.forearmWidth = 0.0;
  EXPECT_TRUE(
      run(joints, { rightHand(hand) }, frameCloud({ wrist }, hand), 3, noForearm).touches(true, Joint::kRightHip));
}

TEST(DepthTouchRules, AnUntrackedJointIsNeverTouched)
{
  const JointTable joints = table(Joint::kRightHip, kHip, 0.2f);
  EXPECT_FALSE(run(joints, { rightHand() }, frameCloud({ along(0.11f) }), 3).touches(true, Joint::kRightHip));
}

TEST(DepthTouchRules, TheLeftHandTouchesOnItsOwnSide)
{
  // The same scene mirrored for the left hand (its forearm along +x).
  const pcl::PointXYZ probe(-0.11f, 0.0f, 2.0f);
  const std::vector<pcl::PointXYZ> hand = { kPalm, pcl::PointXYZ(-0.09f, 0.0f, 2.0f) };
  const body_msgs::Hand left = handRecord(true, kPalm, hand, pcl::PointXYZ(0.3f, 0.0f, 2.0f));
  const JointTable joints = table(Joint::kLeftElbow, pcl::PointXYZ(-0.03f, 0.0f, 2.05f), 1.0f, kPalm);
  const DepthTouch d = run(joints, { left }, frameCloud({ probe }, hand), 2);
  EXPECT_TRUE(d.touches(false, Joint::kLeftElbow));
  EXPECT_FALSE(d.touches(true, Joint::kLeftElbow));
}

/**
 * A hand lying along the other arm: @p contacts cloud points at x = 0.11,
 * each 0.02 m past one of the right hand's own points at x = 0.09, all just
 * outside its sphere; the right hand's record with those points.
 */
struct ArmScene
{
  std::vector<pcl::PointXYZ> hand;
  std::vector<pcl::PointXYZ> contacts;
};

ArmScene armScene(int contacts, float side = 1.0f)
{
  ArmScene s;
  s.hand.push_back(kPalm);
  for (int i = 0; i < contacts; ++i)
  {
    const float y = contacts > 1 ? -0.04f + 0.08f * float(i) / float(contacts - 1) : 0.0f;
    s.hand.push_back(pcl::PointXYZ(side * 0.09f, y, 2.0f));
    s.contacts.push_back(pcl::PointXYZ(side * 0.11f, y, 2.0f));
  }
  return s;
}

struct ArmCase
{
  const char* name;
  Joint joint;
  float planar;  ///< the joint's distance from the hand's joint in x-y
  int contacts;
  bool lookedAt;  ///< the cloud is searched for the joint's contact (reach() measured)
  bool touch;
  float behind = 0.05f;  ///< the joint's depth behind the contacts
};

// The joint 0.05 m behind the contacts, so that every contact lies within
// the 0.13 m reach; the other arm's shoulder and elbow are found up to
// 0.12 m away in x-y with at least 30 contact points, every other joint
// only by the joint test. Only contacts within reach count: 0.128 m behind,
// the joint has the 20 or so nearest of the 40 within reach.
const ArmCase kArmCases[] = {
  { "other shoulder, strong contact", Joint::kLeftShoulder, 0.10f, 30, true, true },
  { "other elbow, strong contact", Joint::kLeftElbow, 0.10f, 40, true, true },
  { "other shoulder, one contact short", Joint::kLeftShoulder, 0.10f, 29, true, false },
  { "other shoulder, 40 contacts, half of them beyond reach", Joint::kLeftShoulder, 0.10f, 40, true, false, 0.128f },
  { "other shoulder just inside the gate", Joint::kLeftShoulder, 0.119f, 30, true, true },
  { "other shoulder just beyond the gate", Joint::kLeftShoulder, 0.121f, 40, false, false },
  { "own shoulder, strong contact", Joint::kRightShoulder, 0.10f, 40, false, false },
  { "own elbow, strong contact", Joint::kRightElbow, 0.10f, 40, false, false },
  { "hip, strong contact", Joint::kLeftHip, 0.10f, 40, false, false },
  { "own shoulder by the joint test, one contact", Joint::kRightShoulder, 0.05f, 1, true, true },
  { "other shoulder by the joint test, one contact", Joint::kLeftShoulder, 0.05f, 1, true, true },
};

TEST(DepthTouchRules, AlongTheOtherArmAStrongContactWidensTheGate)
{
  for (const ArmCase& c : kArmCases)
  {
    const ArmScene scene = armScene(c.contacts);
    const JointTable joints = table(c.joint, pcl::PointXYZ(c.planar, 0.0f, 2.0f + c.behind));
    ASSERT_EQ(touchesJoint(joints.position(Joint::kRightHand), joints.position(c.joint)), c.planar < 0.06f)
        << c.name;
    const std::vector<body_msgs::Hand> hands = { rightHand(scene.hand) };
    const sensor_msgs::PointCloud2 cloud = frameCloud(scene.contacts, scene.hand);
    EXPECT_FALSE(run(joints, hands, cloud, 1).touches(true, c.joint)) << c.name << ": one update";
    const DepthTouch d = run(joints, hands, cloud, 2);
    EXPECT_EQ(d.touches(true, c.joint), c.touch) << c.name;
    EXPECT_EQ(d.reach(true, c.joint) >= 0.0, c.lookedAt) << c.name;
  }
  // With the gate at zero only the joint test finds a touch.
  DepthTouchSettings narrow;
  narrow.armGate = 0.0;
  const ArmScene scene = armScene(40);
  const JointTable joints = table(Joint::kLeftShoulder, pcl::PointXYZ(0.10f, 0.0f, 2.05f));
  EXPECT_FALSE(run(joints, { rightHand(scene.hand) }, frameCloud(scene.contacts, scene.hand), 3, narrow)
                   .touches(true, Joint::kLeftShoulder));
}

TEST(DepthTouchRules, TheLeftHandLiesAlongTheRightArm)
{
  // The scene mirrored: the left hand's contacts at x = -0.11, its forearm along +x.
  const ArmScene scene = armScene(35, -1.0f);
  const body_msgs::Hand left = handRecord(true, kPalm, scene.hand, pcl::PointXYZ(0.3f, 0.0f, 2.0f));
  for (Joint joint : { Joint::kRightShoulder, Joint::kRightElbow, Joint::kLeftShoulder, Joint::kLeftElbow })
  {
    const JointTable joints = table(joint, pcl::PointXYZ(-0.10f, 0.0f, 2.05f), 1.0f, kPalm);
    const bool other = joint == Joint::kRightShoulder || joint == Joint::kRightElbow;
    const DepthTouch d = run(joints, { left }, frameCloud(scene.contacts, scene.hand), 2);
    EXPECT_EQ(d.touches(false, joint), other) << static_cast<int>(joint);
    EXPECT_FALSE(d.touches(true, joint)) << static_cast<int>(joint);
  }
}

// The points the extractor kept near the hand (a box 0.21 m around the
// tracker's hand joint) stand in for the cloud only where they hold the
// whole shell the contacts lie in, 0.13 m around the refined palm. The
// tracker's right hand at (0, 0, 2) in front of the hand's points, the
// elbow 0.3 m in front of it; nine of the hand's points @p cluster behind
// the joint and one 0.113 m behind those, which pulls the refined palm
// further back; the contact, on the body, 0.027 m behind that point; the
// right hip over the hand in the image, 0.05 m behind the contact.
TEST(DepthTouchRules, TheExtractorsPointsStandInOnlyWhereTheyHoldTheShell)
{
  const struct
  {
    const char* name;
    float cluster;      ///< depth of the nine points behind the tracker's joint
    double palmOffset;  ///< where the refined palm comes to lie behind the joint
    bool listsHold;     ///< the extractor's points hold the shell
  } cases[] = {
    { "palm near the joint", 0.02f, 0.046, true },
    { "palm 0.10 m off the joint: the contact lies outside the extractor's box", 0.075f, 0.1013, false },
  };
  for (const auto& c : cases)
  {
    const float back = 2.0f + c.cluster + 0.113f, contact = back + 0.027f;
    body_msgs::Skeleton s;
    test::setJoint(s, Joint::kRightHand, 0.0, 0.0, 2.0);
    test::setJoint(s, Joint::kRightElbow, 0.0, 0.0, 1.7);
    test::setJoint(s, Joint::kRightHip, 0.03, 0.0, contact + 0.05);
    std::vector<pcl::PointXYZ> points(9, pcl::PointXYZ(0.0f, 0.0f, 2.0f + c.cluster));
    points.push_back(pcl::PointXYZ(0.0f, 0.0f, back));
    points.push_back(pcl::PointXYZ(0.0f, 0.0f, contact));
    const sensor_msgs::PointCloud2 cloud = makeCloud(points);
    HandExtractor extractor;
    std::vector<body_msgs::Hand> hands;
    extractor.extract(s, cloud, hands);
    ASSERT_EQ(hands.size(), 1u) << c.name;
    ASSERT_NEAR(hands[0].palm.translation.z - 2.0, c.palmOffset, 1e-3) << c.name;
    ASSERT_EQ(hands[0].handcloud.width * hands[0].handcloud.height, 10u) << c.name << ": the contact is no hand point";
    JointTable joints;
    joints.update(s);
    DepthTouch byLists, byCloud;
    for (int i = 0; i < 2; ++i)
    {
      byLists.update(joints, hands.data(), hands.size(), cloud, &extractor);
      byCloud.update(joints, hands.data(), hands.size(), cloud);
    }
    EXPECT_TRUE(byCloud.touches(true, Joint::kRightHip)) << c.name;
    EXPECT_TRUE(byLists.touches(true, Joint::kRightHip)) << c.name;
    EXPECT_EQ(byLists.reach(true, Joint::kRightHip), byCloud.reach(true, Joint::kRightHip)) << c.name;
    EXPECT_EQ(byLists.cloudPasses(), c.listsHold ? 0u : 2u) << c.name;
  }
}

struct PalmCase
{
  const char* name;
  float apart;
  int frames;
  bool together;
};

const PalmCase kPalms[] = {
  { "just inside, three updates", 0.079f, 3, true },
  { "just beyond, many updates", 0.081f, 6, false },
  { "inside, two updates only", 0.02f, 2, false },
  { "touching, many updates", 0.0f, 8, true },
};

TEST(DepthTouchRules, HandsTogetherByThePalmsForThreeUpdates)
{
  const JointTable joints = table(Joint::kRightHip, along(3.0f));
  for (const PalmCase& c : kPalms)
  {
    const pcl::PointXYZ leftPalm(kPalm.x + c.apart, kPalm.y, kPalm.z);
    const std::vector<body_msgs::Hand> hands = {
      handRecord(true, leftPalm, { leftPalm }, pcl::PointXYZ(0.4f, 0.0f, 2.0f)),
      rightHand({ kPalm }),
    };
    const DepthTouch d = run(joints, hands, frameCloud({ leftPalm }, { kPalm }), c.frames);
    EXPECT_EQ(d.handsTogether(), c.together) << c.name;
    EXPECT_NEAR(d.palmDistance(), c.apart, 1e-6) << c.name;
  }
}

TEST(DepthTouchRules, AGapInTheMeetingStartsTheCountAgain)
{
  const JointTable joints = table(Joint::kRightHip, along(3.0f));
  const pcl::PointXYZ near(0.05f, 0.0f, 2.0f), far(0.3f, 0.0f, 2.0f);
  auto hands = [](const pcl::PointXYZ& l) {
    return std::vector<body_msgs::Hand>{ handRecord(true, l, { l }, pcl::PointXYZ(0.6f, 0.0f, 2.0f)),
                                         rightHand({ kPalm }) };
  };
  const std::vector<body_msgs::Hand> together = hands(near), apart = hands(far);
  const std::vector<body_msgs::Hand> rightOnly = { rightHand({ kPalm }) };
  const sensor_msgs::PointCloud2 cloud = frameCloud({ near, far }, { kPalm });
  DepthTouch d;
  const std::vector<const std::vector<body_msgs::Hand>*> frames = { &together, &together, &apart,     &together,
                                                                      &together, &rightOnly, &together, &together,
                                                                      &together };
  const bool expected[] = { false, false, false, false, false, false, false, false, true };
  for (size_t i = 0; i < frames.size(); ++i)
  {
    d.update(joints, frames[i]->data(), frames[i]->size(), cloud);
    EXPECT_EQ(d.handsTogether(), expected[i]) << "update " << i;
  }
}

}  // namespace
}  // namespace tavrel_kinect

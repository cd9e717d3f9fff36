// The frame cycle through HandDetector: which hand clouds and Hands messages
// go out for a paired skeleton and cloud, and in which order; what a
// calibration frame adds; that each detector keeps its own state; and the
// summary every frame ends with.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tavrel_kinect/hand_classifier.h"
#include "tavrel_kinect/hand_detector.h"

#include "cloud_builders.h"
#include "frame_feeder.h"
#include "recording_outputs.h"
#include "reference_hand_extraction.h"
#include "skeleton_builders.h"

namespace tavrel_kinect
{
namespace
{

using test::kNaN;

const ros::Time kT0(200, 123456789);

/**
 * The left hand in a compact patch, the right hand at the end of a long
 * line of points along y (each re-centring moves its palm 2 cm further). With
 * @p lostLeft the left hand is instead at a lone point with a far elbow: its
 * second search finds nothing and the third starts again from the origin.
 */
body_msgs::Skeleton person(float left, float right, bool lostLeft = false)
{
  body_msgs::Skeleton s;
  if (lostLeft)
  {
    test::setJoint(s.left_hand, 0.5, 0.0, 1.0, left);
    test::setJoint(s.left_elbow, 0.5, -4.0, 1.0);
  }
  else
  {
    test::setJoint(s.left_hand, -0.3, 0.1, 1.5, left);
    test::setJoint(s.left_elbow, -0.35, -0.3, 1.5);
  }
  test::setJoint(s.right_hand, 0.3, 0.1, 1.5, right);
  test::setJoint(s.right_elbow, 0.3, -0.3, 1.5);
  test::setJoint(s.left_shoulder, -0.2, 0.4, 1.6);
  test::setJoint(s.right_shoulder, 0.2, 0.4, 1.6);
  return s;
}

/** An organised camera-like cloud of the scenes of person(): NaN where depth is missing, colour at 16. */
sensor_msgs::PointCloud2 cameraCloud()
{
  std::vector<pcl::PointXYZ> points;
  for (int i = -2; i <= 2; ++i)
    for (int j = -2; j <= 2; ++j)
    {
      points.push_back(pcl::PointXYZ(-0.3f + 0.01f * i, 0.1f + 0.005f * j, 1.5f + 0.01f * j));
      points.push_back(pcl::PointXYZ(kNaN, kNaN, kNaN));
      points.push_back(pcl::PointXYZ(0.0f, -0.5f + 0.01f * i, 2.5f));
    }
  for (int k = -30; k < 50; ++k)
    points.push_back(pcl::PointXYZ(0.3f, float(0.1 + 0.005 + 0.01 * k), 1.5f));
  points.push_back(pcl::PointXYZ(0.5f, 0.0f, 1.0f));
  points.push_back(pcl::PointXYZ(0.0f, 0.2f, 0.0f));
  points.push_back(pcl::PointXYZ(0.0f, 0.41f, 0.0f));
  while (points.size() % 10 != 0)
    points.push_back(pcl::PointXYZ(kNaN, kNaN, kNaN));
  test::CloudLayout layout = test::xyzrgbLayout(10);
  layout.is_dense = false;
  return test::makeCloud(points, layout);
}

/** Pairs skeleton message @p seq with a cloud of the same seq and stamp. */
void frame(HandDetector& detector, uint32_t seq, const std::vector<body_msgs::Skeleton>& skeletons,
           const ros::Time& stamp = kT0)
{
  detector.onSkeletons(test::sharedSkeletons(seq, stamp, skeletons));
  detector.onCloud(test::sharedCloud(cameraCloud(), seq, stamp));
}

/** What the reference extraction makes of @p skeleton and the cloud of frame @p seq. */
std::vector<body_msgs::Hand> referenceHands(const body_msgs::Skeleton& skeleton, uint32_t seq,
                                            const ros::Time& stamp = kT0)
{
  std::vector<body_msgs::Hand> hands;
  reference::extractHands(skeleton, test::withHeader(cameraCloud(), seq, stamp), hands);
  return hands;
}

const char* const kHandsReport = " RHANDP i LHAND\n";

struct TrackingCase
{
  const char* name;
  float left, right;
  bool lostLeft;
  const char* published;
};

TEST(FrameCycle, PublishesCloudsThenHands)
{
  const TrackingCase cases[] = {
    { "both hands", 1.0f, 0.9f, false, "hand0 hand1 hands(2)" },
    { "only the right hand", 0.2f, 0.9f, false, "hand1 hands(1)" },
    { "only the left hand", 0.5f, 0.49f, false, "hand0 hands(1)" },
    { "no hand", 0.0f, 0.1f, false, "" },
    { "left hand lost after its first search", 1.0f, 1.0f, true, "hand0 hand1 hands(2)" },
  };
  for (const TrackingCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    test::RecordingOutputs out;
    HandDetector detector(out);
    const body_msgs::Skeleton skel = person(c.left, c.right, c.lostLeft);
    frame(detector, 1, { skel });
    ASSERT_EQ(c.published, out.sequence());
    if (out.log.empty())
      continue;

    const std::vector<body_msgs::Hand> want = referenceHands(skel, 1);
    const body_msgs::Hands& got = out.log.back().hands;
    EXPECT_EQ(0u, got.header.seq);
    EXPECT_EQ(ros::Time(), got.header.stamp);
    EXPECT_EQ("", got.header.frame_id);
    ASSERT_EQ(want.size(), got.hands.size());
    for (size_t i = 0; i < got.hands.size(); ++i)
    {
      // Cloud i is record i's own cloud, on the topic of its side.
      EXPECT_EQ(got.hands[i].left ? HandSide::kLeft : HandSide::kRight, out.log[i].side);
      EXPECT_EQ(got.hands[i].handcloud, out.log[i].cloud);
      EXPECT_EQ(1u, got.hands[i].handcloud.header.seq);
      EXPECT_EQ(want[i], got.hands[i]) << "record " << i;
      EXPECT_GT(got.hands[i].handcloud.width, 0u);
    }
    // Where the palms end shows the searches ran as they should.
    for (const body_msgs::Hand& h : got.hands)
    {
      const geometry_msgs::Vector3& palm = h.palm.translation;
      if (!h.left)
        EXPECT_NEAR(0.1 + 0.06, palm.y, 1e-5) << "three re-centrings of 2 cm along the line";
      else if (c.lostLeft)
        EXPECT_NEAR(0.4, palm.y, 1e-5) << "restarted from the origin";
      else
        EXPECT_NEAR(0.1 + 0.02, palm.y, 1e-5);
    }
  }
}

// An empty skeleton list uses up the pair and stops the frame there: no
// hands, no recognition, no joint table update.
TEST(FrameCycle, EmptySkeletonListUsesThePairAndDoesNothingElse)
{
  test::RecordingOutputs out;
  HandDetector detector(out);
  // The hands together, in the skipped first pass: a second pass on this table reports them.
  frame(detector, 1, { test::modeGesture(Joint::kLeftShoulder)[0] });
  ASSERT_EQ("", out.takeConsole());
  out.clear();

  frame(detector, 2, {});
  EXPECT_EQ("", out.sequence());
  EXPECT_EQ("", out.console) << "recognition ran";
  EXPECT_EQ(Mode::kRecognition, detector.mode());
  EXPECT_EQ(0, detector.calibration().framesDone());
  EXPECT_EQ(2u, detector.pairing().lastSkeletonSeq()) << "the pair is still used up";
  EXPECT_EQ(2u, detector.pairing().lastCloudSeq());

  // The next pair goes through as usual, and recognition sees the table of frame 1.
  frame(detector, 3, { person(1, 1) });
  EXPECT_EQ("hand0 hand1 hands(2)", out.sequence());
  EXPECT_EQ(kHandsReport, out.console);
}

// What a camera or tracker that restarts or repeats itself sends, with the
// sequence numbers the detector sees (over a master the publisher numbers
// every message anew): the same messages again, a used number again, and 0.
// Each frame of the table either runs (its hands come out) or is skipped,
// and pairing goes on afterwards.
TEST(FrameCycle, RepeatedReusedAndZeroSequenceNumbers)
{
  test::RecordingOutputs out;
  HandDetector detector(out);
  struct Step
  {
    const char* what;
    uint32_t skeleton_seq, cloud_seq;
    double seconds_after_start;
    bool runs;
  };
  const Step steps[] = {
    { "a first frame", 5, 5, 0.0, true },
    { "the same two messages again", 5, 5, 0.0, false },
    { "the skeleton's number used again, with a new cloud", 5, 6, 0.5, false },
    { "the cloud's number used again, with a new skeleton", 6, 5, 1.0, false },
    { "both numbers 0 (a peer that counts from 0)", 0, 0, 1.5, true },
    { "the same numbers 0 again", 0, 0, 2.0, false },
    { "numbers from 1, below the first frame's", 1, 1, 2.5, true },
    { "the next numbers", 2, 2, 3.0, true },
  };
  for (const Step& step : steps)
  {
    const ros::Time stamp = kT0 + ros::Duration(step.seconds_after_start);
    detector.onSkeletons(test::sharedSkeletons(step.skeleton_seq, stamp, { person(1, 1) }));
    detector.onCloud(test::sharedCloud(cameraCloud(), step.cloud_seq, stamp));
    EXPECT_EQ(step.runs ? "hand0 hand1 hands(2)" : "", out.sequence()) << step.what;
    out.clear();
  }
}

TEST(FrameCycle, OnlyTheFirstSkeletonCounts)
{
  test::RecordingOutputs out;
  HandDetector detector(out);
  body_msgs::Skeleton second = person(1, 1);
  test::setJoint(second, Joint::kHead, 3.0, 0.0, 2.0);
  frame(detector, 1, { person(0, 1), second });
  EXPECT_EQ("hand1 hands(1)", out.sequence());
  // The joint table, too, comes from the first skeleton alone.
  EXPECT_FALSE(detector.joints().tracked(Joint::kHead));
  EXPECT_EQ(0.0f, detector.joints().position(Joint::kHead).x);
  EXPECT_FALSE(detector.joints().tracked(Joint::kLeftHand));
  EXPECT_TRUE(detector.joints().tracked(Joint::kRightHand));
}

TEST(FrameCycle, EachFrameStampsItsOwnRecords)
{
  test::RecordingOutputs out;
  HandDetector detector(out);
  const ros::Time t1(300, 5), t2(300, 40000007);
  frame(detector, 1, { person(1, 1) }, t1);
  frame(detector, 2, { person(1, 0) }, t2);
  ASSERT_EQ("hand0 hand1 hands(2) hand0 hands(1)", out.sequence());
  for (const body_msgs::Hand& h : out.log[2].hands.hands)
  {
    EXPECT_EQ(t1, h.stamp);
    EXPECT_EQ(t1, h.handcloud.header.stamp);
  }
  EXPECT_EQ(t2, out.log[4].hands.hands[0].stamp);
  EXPECT_EQ(t2, out.log[3].cloud.header.stamp);
  EXPECT_EQ(2u, out.log[3].cloud.header.seq);
  EXPECT_EQ("camera_rgb_optical_frame", out.log[3].cloud.header.frame_id);
}

// The frame runs on the pair the rule forms, not on the newest skeleton: a
// cloud that comes after the next skeleton (both hands, then the left hand
// alone) shows which skeleton it was paired with.
TEST(FrameCycle, RunsOnThePairTheRuleForms)
{
  const struct
  {
    PairingRule rule;
    const char* late_cloud;  ///< what the cloud of frame 1 puts out
    const char* next_cloud;  ///< and then the cloud of frame 2
  } cases[] = {
    { PairingRule::kNewest, "hand0 hands(1)", "" },
    { PairingRule::kNearest, "hand0 hand1 hands(2)", "hand0 hands(1)" },
  };
  const ros::Time t1(300, 5), t2(300, 33333338);
  for (const auto& c : cases)
  {
    SCOPED_TRACE(pairingRuleName(c.rule));
    test::RecordingOutputs out;
    DetectorSettings settings;
    settings.pairing = c.rule;
    HandDetector detector(out, settings);
    detector.onSkeletons(test::sharedSkeletons(1, t1, { person(1, 1) }));
    detector.onSkeletons(test::sharedSkeletons(2, t2, { person(1, 0) }));
    detector.onCloud(test::sharedCloud(cameraCloud(), 1, t1));
    EXPECT_EQ(c.late_cloud, out.sequence());
    out.clear();
    detector.onCloud(test::sharedCloud(cameraCloud(), 2, t2));
    EXPECT_EQ(c.next_cloud, out.sequence());
  }
}

// A calibration frame sends each record twice, in the same order, and measures
// the reach from this frame's records and the skeleton's shoulders.
TEST(FrameCycle, CalibrationFrameListsEachRecordTwiceAndMeasuresThem)
{
  test::RecordingOutputs out;
  HandDetector detector(out);
  const std::vector<body_msgs::Skeleton> gesture = test::modeGesture(Joint::kLeftShoulder);
  frame(detector, 1, { gesture[0] });
  frame(detector, 2, { gesture[1] });
  out.clear();

  const body_msgs::Skeleton skel = person(1, 1);
  frame(detector, 3, { skel });
  ASSERT_EQ("hand0 hand1 hand0 hand1 hands(4)", out.sequence());
  const std::vector<body_msgs::Hand>& got = out.log[4].hands.hands;
  const std::vector<body_msgs::Hand> want = referenceHands(skel, 3);
  ASSERT_EQ(2u, want.size());
  for (size_t i = 0; i < 4; ++i)
  {
    EXPECT_EQ(want[i % 2], got[i]) << "record " << i;
    EXPECT_EQ(got[i].handcloud, out.log[i].cloud) << "cloud " << i;
  }

  EXPECT_EQ(Mode::kCalibration, detector.mode());
  EXPECT_EQ(1, detector.calibration().framesDone());
  ArmCalibration expected;
  std::string prompts;
  expected.measureFrame(skel, want, prompts);
  EXPECT_EQ("Usli u calib flag\n RHANDP i LEFT_SHOULDERPOS\n" + prompts, out.console);
  EXPECT_EQ(expected.reach().left, detector.calibration().reach().left);
  EXPECT_EQ(expected.reach().right, detector.calibration().reach().right);
  EXPECT_EQ(expected.reach().up, detector.calibration().reach().up);
  EXPECT_NE(0.0f, detector.calibration().reach().left) << "a measurement of something";
}

// No state is shared between detectors, and a copy carries its detector's
// state on through the same outputs.
TEST(FrameCycle, EachDetectorKeepsItsOwnState)
{
  test::RecordingOutputs outA, outB;
  HandDetector a(outA), b(outB);
  test::FrameFeeder feedA(a), feedB(b);
  const std::vector<body_msgs::Skeleton> gesture = test::modeGesture(Joint::kLeftHip);
  for (const body_msgs::Skeleton& s : gesture)
  {
    feedA.frame(s, cameraCloud());
    feedB.frame(person(1, 1), cameraCloud());
  }
  feedA.frame(person(1, 1), cameraCloud());
  feedB.frame(person(1, 1), cameraCloud());
  EXPECT_EQ(Mode::kDistance, a.mode());
  EXPECT_EQ(1, a.readout().readoutsDone());
  EXPECT_NE(std::string::npos, outA.console.find("|1|\n")) << outA.console;
  EXPECT_EQ(Mode::kRecognition, b.mode());
  EXPECT_EQ(0, b.readout().readoutsDone());
  EXPECT_EQ(ArmState::kStart, b.gestures().rightArm());
  EXPECT_EQ("", outB.console);

  HandDetector copy(a);
  EXPECT_EQ(Mode::kDistance, copy.mode());
  EXPECT_EQ(1, copy.readout().readoutsDone());
  EXPECT_EQ(a.pairing().lastSkeletonSeq(), copy.pairing().lastSkeletonSeq());
  outA.clear();
  test::FrameFeeder feedCopy(copy, feedA);
  feedCopy.frame(person(1, 1), cameraCloud());
  EXPECT_EQ("\t Distanca||0.60|| |2|\n", outA.console) << "the copy goes on counting, into the same outputs";
  EXPECT_EQ("hand0 hand1 hands(2)", outA.sequence());
  EXPECT_EQ(1, a.readout().readoutsDone()) << "the original is left as it was";
  EXPECT_EQ(2, copy.readout().readoutsDone());
}

/**
 * A right hand of 6 x 6 points 1 cm apart at 1.2 m before a wall 5 cm behind
 * it, in an organised 30 x 20 cloud, and its skeleton: the joint 2 cm behind
 * the hand's middle, the elbow 0.3 m below.
 */
sensor_msgs::PointCloud2 handBeforeWall()
{
  std::vector<pcl::PointXYZ> points;
  for (int row = 0; row < 20; ++row)
    for (int col = 0; col < 30; ++col)
    {
      const bool hand = col >= 12 && col < 18 && row >= 7 && row < 13;
      points.push_back(pcl::PointXYZ(0.01f * (col - 15), 0.01f * (row - 10), hand ? 1.2f : 1.25f));
    }
  test::CloudLayout layout = test::xyzrgbLayout(20);
  return test::makeCloud(points, layout);
}

body_msgs::Skeleton handBeforeWallPerson()
{
  body_msgs::Skeleton s;
  test::setJoint(s.right_hand, -0.005, -0.005, 1.22);
  test::setJoint(s.right_elbow, -0.005, 0.295, 1.22);
  return s;
}

// The hand rules reach the records: the hand's own 36 points, not the wall
// the search takes in, and the shape call's state, here unknown (flat, as an
// open hand, but stopping short past the joint, as a fist). A copy runs its
// own rule objects, on after the original is gone.
TEST(FrameCycle, HandRulesGiveTheHandsOwnPointsAndGoWithACopy)
{
  DetectorSettings settings;
  settings.hand_points = HandPointsRule::kHand;
  settings.hand_state = HandStateRule::kShape;
  test::RecordingOutputs defaults_out, out;
  HandDetector defaults(defaults_out);
  std::unique_ptr<HandDetector> original(new HandDetector(out, settings));
  test::FrameFeeder feed_defaults(defaults), feed(*original);
  feed_defaults.frame(handBeforeWallPerson(), handBeforeWall());
  feed.frame(handBeforeWallPerson(), handBeforeWall());
  ASSERT_EQ(2u, out.log.size());
  ASSERT_EQ(2u, defaults_out.log.size());
  EXPECT_GT(defaults_out.log[0].cloud.width, 36u) << "the search takes in the wall";
  EXPECT_EQ(36u, out.log[0].cloud.width);
  const body_msgs::Hand& hand = out.log[1].hands.hands.at(0);
  EXPECT_EQ("", hand.state);
  EXPECT_EQ(defaults_out.log[1].hands.hands.at(0).palm.translation.z, hand.palm.translation.z)
      << "the palm stays the search's centre";
  EXPECT_EQ(HandPointsRule::kHand, original->handPoints());
  EXPECT_EQ(HandStateRule::kShape, original->handState());

  HandDetector copy(*original);
  original.reset();
  out.clear();
  test::FrameFeeder feed_copy(copy, feed);
  feed_copy.frame(handBeforeWallPerson(), handBeforeWall());
  ASSERT_EQ(2u, out.log.size());
  EXPECT_EQ(36u, out.log[0].cloud.width);
  EXPECT_EQ(HandPointsRule::kHand, copy.extractor().rules().points);

  // The cut's thresholds come with the settings: a depth step of 6 cm joins the wall 5 cm behind.
  settings.hand_cut.minDepthStep = 0.06;
  test::RecordingOutputs coarse_out;
  HandDetector coarse(coarse_out, settings);
  test::FrameFeeder(coarse).frame(handBeforeWallPerson(), handBeforeWall());
  ASSERT_EQ(2u, coarse_out.log.size());
  EXPECT_EQ(defaults_out.log[0].cloud.width, coarse_out.log[0].cloud.width);

  // So do the shape call's: with no reach short enough for a fist, the flat hand is open.
  settings.hand_cut = HandCutSettings();
  settings.hand_shape.fistReach = -1.0;
  test::RecordingOutputs reach_out;
  HandDetector reach(reach_out, settings);
  test::FrameFeeder(reach).frame(handBeforeWallPerson(), handBeforeWall());
  ASSERT_EQ(2u, reach_out.log.size());
  EXPECT_EQ(kOpenHandState, reach_out.log[1].hands.hands.at(0).state);
}

// ---------------------------------------------------------------- what a frame found

/** Records every output, and a copy of each frame summary with the number of outputs before it. */
class SummaryRecorder : public test::RecordingOutputs
{
public:
  struct Frame
  {
    std_msgs::Header header;
    std::vector<body_msgs::Hand> hands;
    Mode mode;
    size_t outputs_before;
  };
  void frameFinished(const FrameSummary& summary) override
  {
    Frame f{ summary.header(), {}, summary.mode(), log.size() };
    for (size_t i = 0; i < summary.handCount(); ++i)
      f.hands.push_back(summary.hand(i));
    frames.push_back(f);
  }
  std::vector<Frame> frames;
};

// Once at the end of every frame that ran, with the cloud's header and the
// published records, also for a frame without hands or without skeletons;
// never for a message that ran no frame.
TEST(FrameFinished, ComesOnceAtTheEndOfEveryFrameThatRan)
{
  SummaryRecorder out;
  HandDetector detector(out);
  const ros::Time t1(300, 5), t2(301, 7), t3(302, 9), t4(303, 11);
  frame(detector, 1, { person(1, 1) }, t1);
  ASSERT_EQ(1u, out.frames.size());
  const SummaryRecorder::Frame& first = out.frames[0];
  EXPECT_EQ(3u, first.outputs_before) << "after both clouds and the hands";
  EXPECT_EQ(1u, first.header.seq);
  EXPECT_EQ(t1, first.header.stamp);
  EXPECT_EQ("camera_rgb_optical_frame", first.header.frame_id);
  ASSERT_EQ("hand0 hand1 hands(2)", out.sequence());
  EXPECT_EQ(out.log.back().hands.hands, first.hands);
  EXPECT_EQ(Mode::kRecognition, first.mode);

  // A frame whose cloud cannot be read ends with its summary, without hands.
  detector.onSkeletons(test::sharedSkeletons(2, t2, { person(1, 1) }));
  sensor_msgs::PointCloud2 bad = test::withHeader(cameraCloud(), 2, t2);
  bad.fields.clear();
  detector.onCloud(boost::make_shared<sensor_msgs::PointCloud2>(bad));
  ASSERT_EQ("hand0 hand1 hands(2) refused", out.sequence());
  ASSERT_EQ(2u, out.frames.size());
  EXPECT_EQ(t2, out.frames[1].header.stamp);
  EXPECT_TRUE(out.frames[1].hands.empty());
  EXPECT_EQ(out.log.size(), out.frames[1].outputs_before);

  // A skeleton that finds no unused cloud runs no frame.
  detector.onSkeletons(test::sharedSkeletons(3, t2, { person(1, 1) }));
  EXPECT_EQ(2u, out.frames.size());

  // A frame without a tracked hand, and one without a skeleton.
  frame(detector, 4, { person(0, 0) }, t3);
  frame(detector, 5, {}, t4);
  ASSERT_EQ(4u, out.frames.size());
  EXPECT_EQ("hand0 hand1 hands(2) refused", out.sequence());
  for (size_t i = 2; i < 4; ++i)
  {
    EXPECT_EQ(i + 2, out.frames[i].header.seq);
    EXPECT_EQ(i == 2 ? t3 : t4, out.frames[i].header.stamp);
    EXPECT_TRUE(out.frames[i].hands.empty());
    EXPECT_EQ(out.log.size(), out.frames[i].outputs_before);
  }
}

// A calibration frame lists each record twice in its Hands message; the
// summary has each hand once. Its mode is the one after the frame: the
// frame in which the gesture switches the mode already reports calibration.
TEST(FrameFinished, GivesEachHandOnceAndTheModeAfterTheFrame)
{
  SummaryRecorder out;
  HandDetector detector(out);
  const std::vector<body_msgs::Skeleton> gesture = test::modeGesture(Joint::kLeftShoulder);
  frame(detector, 1, { gesture[0] });
  frame(detector, 2, { gesture[1] });
  out.clear();
  const body_msgs::Skeleton skel = person(1, 1);
  frame(detector, 3, { skel });
  ASSERT_EQ("hand0 hand1 hand0 hand1 hands(4)", out.sequence());

  ASSERT_EQ(3u, out.frames.size());
  EXPECT_EQ(Mode::kRecognition, out.frames[0].mode);
  EXPECT_EQ(Mode::kRecognition, out.frames[1].mode);
  EXPECT_EQ(Mode::kCalibration, out.frames[2].mode);
  EXPECT_EQ(referenceHands(skel, 3), out.frames[2].hands);
}

}  // namespace
}  // namespace tavrel_kinect

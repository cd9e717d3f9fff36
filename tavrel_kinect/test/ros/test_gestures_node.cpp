// The running node driven through gesture sequences over a real master: the
// test starts hand_detector itself, with its standard output on a pipe, so
// that it can compare the console frame by frame, and reads the mode the
// node ends up in from what it publishes (a calibration frame carries every
// hand twice in its Hands message).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <body_msgs/Hands.h>
#include <body_msgs/Skeletons.h>
#include <pcl/point_types.h>
#include <ros/ros.h>
#include <sensor_msgs/PointCloud2.h>

#include "gesture_pose.h"
#include "node_process.h"
#include "ros_support.h"

namespace
{

using namespace tavrel_kinect::test;

using tavrel_kinect::Joint;

using Pose = GesturePose;

/** Standing: nothing touches. */
Pose standing()
{
  return Pose();
}

/** @p s with @p hand on @p joint. */
Pose touching(Joint hand, Joint joint, Pose s = standing())
{
  return s.touch(hand, joint);
}

/** The hands together. */
Pose together()
{
  return Pose().handsTogether();
}

/** Every joint of the table tracked at its place in @p pose. */
body_msgs::Skeletons skeletonMessage(const Pose& pose, uint32_t seq, const ros::Time& stamp)
{
  return skeletonsMessage(seq, stamp, { pose.skeleton() });
}

/** A small x-y-z cloud: a few points around each hand of @p pose. */
sensor_msgs::PointCloud2 cloudMessage(const Pose& pose, uint32_t seq, const ros::Time& stamp)
{
  std::vector<pcl::PointXYZ> points;
  for (Joint hand : { Joint::kLeftHand, Joint::kRightHand })
    for (int k = 0; k < 4; ++k)
      points.emplace_back(pose.at(hand).x + 0.01f * k, pose.at(hand).y - 0.01f * k, pose.at(hand).z);
  return withHeader(makeCloud(points), seq, stamp);
}

/** One frame: the pose sent, what the console must show, and the hand records published. */
struct Frame
{
  Pose pose;
  std::string console;
  size_t hands;
};

class GesturesNode : public ::testing::Test
{
protected:
  void SetUp() override
  {
    handsSub_ = nh_.subscribe<body_msgs::Hands>("/hands", 10, [this](const body_msgs::HandsConstPtr& m) {
      handsSizes_.push_back(m->hands.size());
    });
    skelPub_ = nh_.advertise<body_msgs::Skeletons>("/skeletons", 1);
    cloudPub_ = nh_.advertise<sensor_msgs::PointCloud2>("/camera/rgb/points", 1);
    ASSERT_TRUE(node_.started());
    ASSERT_TRUE(waitFor(
        [this] {
          return skelPub_.getNumSubscribers() == 1 && cloudPub_.getNumSubscribers() == 1 &&
                 handsSub_.getNumPublishers() == 1;
        },
        30.0))
        << "hand_detector did not connect";
  }

  /**
   * Sends frame after frame in lockstep (each pair waits for the frame's
   * Hands message) and compares each frame's console output. The first
   * frame's recognition call does nothing: the node's standard output stays
   * empty from its start to the second frame's console text.
   */
  void run(const std::vector<Frame>& frames)
  {
    // The publishers number the messages themselves, from 0, and a sequence
    // number of 0 never pairs. A first pair ten seconds apart uses that
    // number up without making a frame, whatever it is.
    skelPub_.publish(skeletonMessage(standing(), 0, ros::Time(990.0)));
    cloudPub_.publish(cloudMessage(standing(), 0, ros::Time(1000.0)));
    for (size_t i = 0; i < frames.size(); ++i)
    {
      const uint32_t seq = uint32_t(i + 1);
      const ros::Time stamp(1000.0 + 0.5 * double(seq));
      SCOPED_TRACE("frame " + std::to_string(seq));
      skelPub_.publish(skeletonMessage(frames[i].pose, seq, stamp));
      cloudPub_.publish(cloudMessage(frames[i].pose, seq, stamp));
      ASSERT_TRUE(waitFor([&] { return handsSizes_.size() == seq; }, 10.0)) << "no Hands message";
      EXPECT_EQ(frames[i].hands, handsSizes_.back());
      const std::string console = node_.take();
      EXPECT_EQ(frames[i].console, console);
    }
  }

  ros::NodeHandle nh_;
  NodeProcess node_{ HAND_DETECTOR_BIN, "hand_detector" };
  ros::Subscriber handsSub_;
  ros::Publisher skelPub_, cloudPub_;
  std::vector<size_t> handsSizes_;
};

const std::string kArming = "HANDSTOGETHER \n ";
const std::string kHandsReport = " RHANDP i LHAND\n";
const std::string kClean = "Clean state machine \n";

TEST_F(GesturesNode, HandsTogetherThenLeftShoulderSwitchesIntoCalibration)
{
  // Recognition works on the table of the frame before, so each frame's
  // console answers the pose sent one frame earlier.
  Pose elbowAndTorso = touching(Joint::kRightHand, Joint::kLeftElbow, touching(Joint::kLeftHand, Joint::kTorso));
  const std::vector<Frame> frames = {
    { together(), "", 2 },
    { standing(), kHandsReport, 2 },  // armed silently from the start value
    { touching(Joint::kRightHand, Joint::kHead), "", 2 },
    { together(), kClean + " RHANDP i HEAD\n", 2 },
    { touching(Joint::kRightHand, Joint::kHead), kArming + kHandsReport, 2 },
    { touching(Joint::kRightHand, Joint::kLeftElbow), kClean + " RHANDP i HEAD\n", 2 },
    { together(), " RHANDP i LEFT_ELBOWPOS\n", 2 },  // disarmed by the head: no toggle
    { elbowAndTorso, kArming + kHandsReport, 2 },
    // Toggle on; the left hand's torso step later in the same pass already runs.
    { together(), "LHAND 1 RHANDP i LEFT_ELBOWPOS\n LHANDP i TORSOPOS\n", 2 },
    // Both records arm; only the right one was idle.
    { touching(Joint::kRightHand, Joint::kLeftShoulder), kArming + kHandsReport, 2 },
    // Calibration mode: this frame is already calibration frame 0 (prompts,
    // then a dot for the measurement).
    { standing(),
      "Usli u calib flag\n RHANDP i LEFT_SHOULDERPOS\n"
      "Kalibracija u toku,slijedite upute \nPostavite se paralelno sa senzorskim uredajem\nRasirite ruke\n.\n",
      4 },
    // No recognition any more: the head cleans nothing.
    { touching(Joint::kRightHand, Joint::kHead), ".\n", 4 },
    { standing(), ".\n", 4 },
  };
  run(frames);
}

TEST_F(GesturesNode, HandsTogetherThenLeftHipReadsDistancesAndReturns)
{
  std::vector<Frame> frames = {
    { together(), "", 2 },
    { touching(Joint::kRightHand, Joint::kLeftHip), kHandsReport, 2 },
    // Distance mode, switched silently; the read-out of the same frame uses
    // the hands of the left-hip frame: (0.18, -0.17, 2.3) and (0.7, 0, 1.8).
    { standing(), " RHANDP i LEFT_HIPPOS\n\t Distanca||0.74|| |1|\n", 2 },
  };
  for (int readout = 2; readout <= 21; ++readout)
    frames.push_back({ standing(), "\t Distanca||1.40|| |" + std::to_string(readout) + "|\n", 2 });
  // No recognition in distance mode: the right hand at the head cleans
  // nothing; the next read-out measures it at (0.03, 0.63, 2.3).
  frames[9].pose = touching(Joint::kRightHand, Joint::kHead);
  frames[10].console = "\t Distanca||1.05|| |9|\n";
  // The 21st read-out ends the mode with 50 empty lines, and it is sent on the left hip again.
  frames.back().console += std::string(50, '\n');
  frames.back().pose = touching(Joint::kRightHand, Joint::kLeftHip);
  // Recognition is back. The record is idle and the last report had the same
  // code, so the left hip prints nothing; the torso does.
  frames.push_back({ touching(Joint::kRightHand, Joint::kTorso), "", 2 });
  frames.push_back({ standing(), " RHANDP i TORSOPOS\n", 2 });
  run(frames);
}

}  // namespace

int main(int argc, char** argv)
{
  return tavrel_kinect::test::runTestNode(argc, argv, "test_gestures_node");
}

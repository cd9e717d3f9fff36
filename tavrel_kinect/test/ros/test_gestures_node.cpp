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

#include "node_process.h"
#include "ros_support.h"

namespace
{

using namespace tavrel_kinect::test;

using tavrel_kinect::Joint;

/** A position for every joint of the table, metres. */
struct Pose
{
  pcl::PointXYZ& operator[](Joint j) { return p[static_cast<int>(j)]; }
  const pcl::PointXYZ& operator[](Joint j) const { return p[static_cast<int>(j)]; }
  pcl::PointXYZ p[tavrel_kinect::kJointCount];
};

/**
 * Standing, facing the camera, metres: joints at least 0.3 apart in the x-y
 * plane, hands away from everything.
 */
Pose standing()
{
  Pose s;
  s[Joint::kHead] = pcl::PointXYZ(0.0f, 0.65f, 2.0f);
  s[Joint::kLeftHand] = pcl::PointXYZ(0.7f, 0.0f, 1.8f);
  s[Joint::kRightHand] = pcl::PointXYZ(-0.7f, 0.0f, 1.8f);
  s[Joint::kUnused] = pcl::PointXYZ(0.0f, 0.0f, 0.0f);
  s[Joint::kRightShoulder] = pcl::PointXYZ(-0.2f, 0.45f, 2.0f);
  s[Joint::kLeftShoulder] = pcl::PointXYZ(0.2f, 0.45f, 2.0f);
  s[Joint::kRightElbow] = pcl::PointXYZ(-0.35f, 0.15f, 1.9f);
  s[Joint::kLeftElbow] = pcl::PointXYZ(0.35f, 0.15f, 1.9f);
  s[Joint::kTorso] = pcl::PointXYZ(0.0f, 0.2f, 2.0f);
  s[Joint::kLeftHip] = pcl::PointXYZ(0.15f, -0.15f, 2.0f);
  s[Joint::kRightHip] = pcl::PointXYZ(-0.15f, -0.15f, 2.0f);
  s[Joint::kLeftKnee] = pcl::PointXYZ(0.15f, -0.5f, 2.0f);
  s[Joint::kRightKnee] = pcl::PointXYZ(-0.15f, -0.5f, 2.0f);
  s[Joint::kLeftFoot] = pcl::PointXYZ(0.15f, -0.9f, 2.0f);
  s[Joint::kRightFoot] = pcl::PointXYZ(-0.15f, -0.9f, 2.0f);
  return s;
}

/** A hand on a joint: 0.036 away in the x-y plane, 0.3 in depth. */
Pose touching(Joint hand, Joint joint, Pose s = standing())
{
  const pcl::PointXYZ& j = s[joint];
  s[hand] = pcl::PointXYZ(j.x + 0.03f, j.y - 0.02f, j.z + (hand == Joint::kRightHand ? 0.3f : -0.3f));
  return s;
}

/** The hands 0.05 apart in space, away from every joint. */
Pose together()
{
  Pose s = standing();
  s[Joint::kLeftHand] = pcl::PointXYZ(0.7f, 0.0f, 1.5f);
  s[Joint::kRightHand] = pcl::PointXYZ(0.67f, 0.03f, 1.5245f);
  return s;
}

/** Every joint of the table tracked at its place in @p pose. */
body_msgs::Skeletons skeletonMessage(const Pose& pose, uint32_t seq, const ros::Time& stamp)
{
  body_msgs::Skeleton s;
  s.playerid = 1;
  for (int i = 0; i < tavrel_kinect::kJointCount; ++i)
  {
    const Joint joint = static_cast<Joint>(i);
    if (joint != Joint::kUnused)
      setJoint(s, joint, pose[joint].x, pose[joint].y, pose[joint].z);
  }
  return skeletonsMessage(seq, stamp, { s });
}

/** A small x-y-z cloud: a few points around each hand of @p pose. */
sensor_msgs::PointCloud2 cloudMessage(const Pose& pose, uint32_t seq, const ros::Time& stamp)
{
  std::vector<pcl::PointXYZ> points;
  for (Joint hand : { Joint::kLeftHand, Joint::kRightHand })
    for (int k = 0; k < 4; ++k)
      points.emplace_back(pose[hand].x + 0.01f * k, pose[hand].y - 0.01f * k, pose[hand].z);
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

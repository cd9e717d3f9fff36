// The arm teleoperation over a real master, from the first gesture to the
// turtle: gestures switch the node into calibration mode, ten calibration
// frames measure the arms, 100 velocity commands follow on
// "turtle1/command_velocity", and recognition then runs again, which a second
// gesture shows: its first command comes right after the 100th, with no 101st
// command of the first drive in between.
//
// Frames go out in lock step: each skeleton/cloud pair is sent once the Hands
// message of the previous frame (and its command, where one is due) has come
// back, so the node's one-message input queues never drop a frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <body_msgs/Hands.h>
#include <body_msgs/Skeletons.h>
#include <ros/ros.h>
#include <sensor_msgs/PointCloud2.h>
#include <turtlesim/Velocity.h>

#include "arm_poses.h"
#include "ros_support.h"

namespace
{

using namespace tavrel_kinect::test;

/** Seconds to wait for one frame's outputs, or for the connections at start. */
const double kFrameTimeout = 10.0;
const double kConnectTimeout = 30.0;

// With the calibration of calibrationBody() and the scales of turtle_drive.test
// (linear 0.5 as a parameter; angular the default 2.0, the private 1.0 being
// ignored), kDrive holds the commands the drive must send.

/** First command of the second stay: right reach 0.5 / 0.5, height 0.375 / 0.5. */
const DrivePose kSecondStay = { "second stay", { { -0.3125, -0.375 }, { 0.75, 0.0 } }, -2.0f, 0.375f };

class TurtleDrive : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // The commands expected below follow from turtle_drive.test's scales.
    double value = 0.0;
    ASSERT_TRUE(nh_.getParam("scale_linear", value) && value == 0.5)
        << "turtle_drive.test must set scale_linear 0.5 in the node's namespace";
    ASSERT_TRUE(nh_.getParam("hand_detector/scale_angular", value) && value == 1.0)
        << "turtle_drive.test must set the node's private scale_angular to 1.0";
    ASSERT_FALSE(nh_.hasParam("scale_angular")) << "turtle_drive.test must leave scale_angular in the namespace unset";
    skelPub_ = nh_.advertise<body_msgs::Skeletons>("/skeletons", 10);
    cloudPub_ = nh_.advertise<sensor_msgs::PointCloud2>("/camera/rgb/points", 10);
    velSub_ = nh_.subscribe("turtle1/command_velocity", 200, &TurtleDrive::onVelocity, this);
    handsSub_ = nh_.subscribe("hands", 200, &TurtleDrive::onHands, this);
  }

  void onVelocity(const turtlesim::VelocityConstPtr& v) { velocities_.push_back(*v); }
  void onHands(const body_msgs::HandsConstPtr&) { ++hands_; }

  /**
   * Waits for the connections to the node, then sends one message on each
   * input stream. roscpp numbers the header seq of each publisher's messages
   * itself, from 0, and the node takes a message with seq 0 as already used:
   * these two never pair, and frame k then carries seq k on both streams.
   */
  bool connected()
  {
    const bool up = waitFor(
        [this] {
          return skelPub_.getNumSubscribers() > 0 && cloudPub_.getNumSubscribers() > 0 &&
                 velSub_.getNumPublishers() > 0 && handsSub_.getNumPublishers() > 0;
        },
        kConnectTimeout);
    if (up)
    {
      const ros::Time stamp(1000, 0);
      skelPub_.publish(skeletonsOf(kNeutral, 0, stamp));
      cloudPub_.publish(cloudOf(kNeutral, 0, stamp));
    }
    return up;
  }

  /**
   * Sends one frame (skeleton and cloud with the same sequence number and
   * stamp) and waits for its Hands message and until @p velocities commands
   * have been received in all.
   */
  bool sendFrame(const Body& b, size_t velocities)
  {
    ++seq_;
    const ros::Time stamp(1000 + seq_, 0);
    skelPub_.publish(skeletonsOf(b, seq_, stamp));
    cloudPub_.publish(cloudOf(b, seq_, stamp));
    return waitFor([&] { return hands_ >= seq_ && velocities_.size() >= velocities; }, kFrameTimeout);
  }

  ros::NodeHandle nh_;
  ros::Publisher skelPub_, cloudPub_;
  ros::Subscriber velSub_, handsSub_;
  std::vector<turtlesim::Velocity> velocities_;
  uint32_t hands_ = 0;
  uint32_t seq_ = 0;
};

TEST_F(TurtleDrive, GesturesCalibrationHundredCommandsThenRecognition)
{
  ASSERT_TRUE(connected()) << "no connection to the node";

  // Hands together, then the right hand on the left shoulder: the next frame
  // is in calibration mode and is calibration frame 0.
  ASSERT_TRUE(sendFrame(kHandsTogether, 0));
  ASSERT_TRUE(sendFrame(kRightHandOnLeftShoulder, 0));

  // Ten calibration frames: arms spread, then raised.
  for (int i = 0; i < kCalibrationFrames; ++i)
    ASSERT_TRUE(sendFrame(calibrationBody(i), 0)) << "calibration frame " << i;
  EXPECT_TRUE(velocities_.empty()) << "a command during the calibration frames";

  // The drive: one command per frame, 100 in all.
  for (size_t i = 0; i < 100; ++i)
    ASSERT_TRUE(sendFrame(kDrive[i % kDrivePoses].body, i + 1)) << "drive frame " << i;
  ASSERT_EQ(100u, velocities_.size());
  for (size_t i = 0; i < 100; ++i)
  {
    SCOPED_TRACE("command " + std::to_string(i + 1) + ": " + kDrive[i % kDrivePoses].name);
    EXPECT_FLOAT_EQ(kDrive[i % kDrivePoses].angular, velocities_[i].angular);
    EXPECT_FLOAT_EQ(kDrive[i % kDrivePoses].linear, velocities_[i].linear);
  }

  // Recognition again: the same gesture switches calibration mode on, and
  // without a new calibration the very next frame drives. Commands of one
  // connection arrive in order, so a 101st command of the first drive would
  // come before this one.
  ASSERT_TRUE(sendFrame(kHandsTogether, 100));
  ASSERT_TRUE(sendFrame(kRightHandOnLeftShoulder, 100));
  ASSERT_TRUE(sendFrame(kSecondStay.body, 101)) << "no command after the second gesture";
  ASSERT_EQ(101u, velocities_.size());
  EXPECT_FLOAT_EQ(kSecondStay.angular, velocities_[100].angular);
  EXPECT_FLOAT_EQ(kSecondStay.linear, velocities_[100].linear);
}

}  // namespace

int main(int argc, char** argv)
{
  return tavrel_kinect::test::runTestNode(argc, argv, "test_turtle_drive");
}

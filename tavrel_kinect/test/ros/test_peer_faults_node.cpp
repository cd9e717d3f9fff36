// Peer faults over a real master: the node against a depth camera and a
// skeleton tracker that die and come back (their sequence numbers starting
// again from 1), a tracker ten times faster than the camera, and stamps that
// go backwards, repeat or lie far apart. The node must keep running, resume
// pairing, and send only finite velocity commands.
//
// The camera and the tracker that get killed are child processes running
// this executable with "--peer camera" or "--peer scene".
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <body_msgs/Hands.h>
#include <turtlesim/Velocity.h>

#include "frame_script.h"
#include "peer_support.h"

namespace tavrel_kinect
{
namespace
{

using test::Person;
using test::waitFor;

const char* const kNode = "/hand_detector";
const double kCameraPeriod = 1.0 / 30.0;
/** Stamps of the lock-step frames start here, far from the clock (and the peers' stamps). */
const ros::Time kLockStepStamps(100000, 0);

/** A camera or tracker peer: publishes the standing pose's cloud or skeleton at 30 Hz, seq from 1. */
int runPeer(const std::string& kind, int argc, char** argv)
{
  ros::init(argc, argv, kind == "camera" ? "fake_camera" : "fake_tracker");
  ros::NodeHandle nh;
  ros::Publisher cloud_pub = nh.advertise<sensor_msgs::PointCloud2>("/camera/rgb/points", 1);
  ros::Publisher skel_pub = nh.advertise<body_msgs::Skeletons>("/skeletons", 1);
  ros::Rate rate(30.0);
  const ros::WallTime give_up = ros::WallTime::now() + ros::WallDuration(120.0);
  for (uint32_t seq = 1; ros::ok() && ros::WallTime::now() < give_up; ++seq)
  {
    const ros::Time now = ros::Time::now();
    if (kind == "camera")
    {
      sensor_msgs::PointCloud2 c = test::cloudOf(Person());
      test::stamped(c, seq, now);
      c.header.frame_id = "fake_camera";
      cloud_pub.publish(c);
    }
    else
    {
      body_msgs::Skeletons s = test::skeletonsOf(Person());
      skel_pub.publish(test::stamped(s, seq, now));
    }
    rate.sleep();
  }
  return 0;
}

class PeerFaults : public ::testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    nh_ = new ros::NodeHandle;
    skel_pub_ = nh_->advertise<body_msgs::Skeletons>("/skeletons", 100);
    cloud_pub_ = nh_->advertise<sensor_msgs::PointCloud2>("/camera/rgb/points", 100);
    hands_sub_ = nh_->subscribe("/hands", 100, &PeerFaults::onHands);
    vel_sub_ = nh_->subscribe("/turtle1/command_velocity", 1000, &PeerFaults::onVelocity);
    // The node is up and connected both ways before anything is sent.
    waitFor([] { return skel_pub_.getNumSubscribers() > 0 && cloud_pub_.getNumSubscribers() > 0 &&
                        hands_sub_.getNumPublishers() > 0 && vel_sub_.getNumPublishers() > 0; },
            30.0);
    // The first messages on fresh connections can be lost; standing frames
    // until one is answered (they change no mode).
    ros::Rate rate(10.0);
    waitFor([&] {
      ++seq_;
      sendFrame(Person(), seq_, ros::Time::now());
      rate.sleep();
      return hands_ > 0;
    }, 30.0);
  }
  static void TearDownTestSuite()
  {
    skel_pub_.shutdown();
    cloud_pub_.shutdown();
    hands_sub_.shutdown();
    vel_sub_.shutdown();
    delete nh_;
  }

  static void onHands(const body_msgs::HandsConstPtr& h)
  {
    ++hands_;
    if (!h->hands.empty())
    {
      last_cloud_frame_ = h->hands[0].handcloud.header.frame_id;
      last_cloud_seq_ = h->hands[0].handcloud.header.seq;
      hand_stamps_.push_back(h->hands[0].stamp);
    }
  }
  static void onVelocity(const turtlesim::VelocityConstPtr& v)
  {
    ++velocities_;
    if (!std::isfinite(v->linear) || !std::isfinite(v->angular))
      ++non_finite_;
  }

  /** Publishes one skeleton and one cloud of @p pose with @p seq and stamp @p t. */
  static void sendFrame(const Person& pose, uint32_t seq, ros::Time t)
  {
    body_msgs::Skeletons s = test::skeletonsOf(pose);
    skel_pub_.publish(test::stamped(s, seq, t));
    sensor_msgs::PointCloud2 c = test::cloudOf(pose);
    cloud_pub_.publish(test::stamped(c, seq, t));
  }

  /**
   * Sends a frame of @p pose and waits for its Hands message, so that no
   * frame is lost to the queues of one. The frame is stamped far from every
   * other message of the tests, a second after the previous one, so that
   * neither of its messages can pair with anything but the other and its
   * Hands message is known by its stamp.
   */
  static bool lockStep(const Person& pose)
  {
    const ros::Time t = kLockStepStamps + ros::Duration(double(++lock_steps_));
    ++seq_;
    sendFrame(pose, seq_, t);
    return waitForHands(t, 5.0);
  }

  /** Waits for the Hands message of the cloud stamped @p t; its place in hand_stamps_ goes to @p index. */
  static bool waitForHands(const ros::Time& t, double timeout, size_t* index = nullptr)
  {
    size_t seen = 0;
    return waitFor(
        [&] {
          for (; seen < hand_stamps_.size(); ++seen)
            if (hand_stamps_[seen] == t)
            {
              if (index)
                *index = seen;
              return true;
            }
          return false;
        },
        timeout);
  }

  /** A skeleton of the standing pose, stamped now (the clouds come from a camera peer). */
  static void sendFrameSkeletonOnly()
  {
    body_msgs::Skeletons s = test::skeletonsOf(Person());
    skel_pub_.publish(test::stamped(s, ++seq_, ros::Time::now()));
  }
  /** A cloud of the standing pose, stamped now (the skeletons come from a tracker peer). */
  static void sendCloudOnly()
  {
    sensor_msgs::PointCloud2 c = test::cloudOf(Person());
    cloud_pub_.publish(test::stamped(c, ++seq_, ros::Time::now()));
  }

  void TearDown() override
  {
    ros::spinOnce();
    EXPECT_EQ(0, non_finite_) << "a velocity command that is not a finite number went out";
    EXPECT_GT(peers::nodePid(kNode), 0) << "the node no longer answers";
  }

  static ros::NodeHandle* nh_;
  static ros::Publisher skel_pub_, cloud_pub_;
  static ros::Subscriber hands_sub_, vel_sub_;
  static long hands_, velocities_, non_finite_;
  static std::vector<ros::Time> hand_stamps_;  ///< of each Hands message, in order of arrival
  static long lock_steps_;
  static std::string last_cloud_frame_;
  static uint32_t last_cloud_seq_;
  static uint32_t seq_;
};

ros::NodeHandle* PeerFaults::nh_ = nullptr;
ros::Publisher PeerFaults::skel_pub_, PeerFaults::cloud_pub_;
ros::Subscriber PeerFaults::hands_sub_, PeerFaults::vel_sub_;
long PeerFaults::hands_ = 0, PeerFaults::velocities_ = 0, PeerFaults::non_finite_ = 0;
std::vector<ros::Time> PeerFaults::hand_stamps_;
long PeerFaults::lock_steps_ = 0;
std::string PeerFaults::last_cloud_frame_;
uint32_t PeerFaults::last_cloud_seq_ = 0;
uint32_t PeerFaults::seq_ = 0;

// The gestures into calibration, ten calibration frames, then a drive in
// which joints turn NaN, infinite or beyond float range. Every command that
// reaches the turtle is finite. The other tests send only standing frames,
// which switch no mode, so this runs in any place of the suite
// (--gtest_shuffle).
TEST_F(PeerFaults, DriveWithNonFiniteJointsSendsOnlyFiniteCommands)
{
  ASSERT_GT(hands_, 0) << "the node never answered a frame";
  const Person start;
  std::vector<Person> frames = { Person(), Person().handsTogether(), Person().rightHandOn(start.skel.left_shoulder) };
  for (int k = 0; k < 10; ++k)
    frames.push_back(k < 5 ? Person().armsSpread(0.5) : Person().armsUp(0.5));
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  for (int k = 0; k < 30; ++k)
  {
    Person p = Person().armsSpread(0.1 * (k % 6));
    if (k % 3 == 0)
      test::setJoint(p.skel.left_hand, nan, nan, nan);
    if (k % 3 == 1)
      test::setJoint(p.skel.right_shoulder, inf, -inf, inf);
    if (k % 5 == 2)
      test::setJoint(p.skel.left_shoulder, 1e300, -1e300, 0.0);
    frames.push_back(p);
  }
  const long before = velocities_;
  for (size_t k = 0; k < frames.size(); ++k)
    ASSERT_TRUE(lockStep(frames[k])) << "no Hands message for frame " << k;
  // Each frame went in on its own (lock step), and each of the 30 drive
  // frames sends one command, hostile joints or not: all 30 come, and no
  // more (the node has nothing else to answer).
  EXPECT_TRUE(waitFor([&] { return velocities_ >= before + 30; }, 10.0)) << velocities_ - before << " commands";
  ros::WallDuration(0.5).sleep();
  ros::spinOnce();
  EXPECT_EQ(30, velocities_ - before);
}

TEST_F(PeerFaults, CameraKilledAndRestartedIsPairedAgainFromSequenceOne)
{
  uint32_t highest_seq = 0;
  {
    peers::ChildProcess camera({ "--peer", "camera" });
    ASSERT_TRUE(camera.started());
    // Skeletons from here at camera rate; clouds from the peer.
    ros::Rate rate(30.0);
    const bool paired = waitFor(
        [&] {
          sendFrameSkeletonOnly();
          if (last_cloud_frame_ == "fake_camera")
            highest_seq = std::max(highest_seq, last_cloud_seq_);
          rate.sleep();
          return highest_seq >= 20;
        },
        30.0);
    ASSERT_TRUE(paired) << "the first camera's clouds were never paired";
  }  // killed
  for (int k = 0; k < 15; ++k)
  {
    sendFrameSkeletonOnly();
    ros::WallDuration(kCameraPeriod).sleep();
    ros::spinOnce();
  }
  peers::ChildProcess camera({ "--peer", "camera" });
  ASSERT_TRUE(camera.started());
  ros::Rate rate(30.0);
  const bool resumed = waitFor(
      [&] {
        sendFrameSkeletonOnly();
        rate.sleep();
        return last_cloud_frame_ == "fake_camera" && last_cloud_seq_ < highest_seq && last_cloud_seq_ >= 1;
      },
      30.0);
  EXPECT_TRUE(resumed) << "no pair with the restarted camera's clouds (last seq " << last_cloud_seq_
                       << ", before the restart up to " << highest_seq << ")";
}

TEST_F(PeerFaults, TrackerKilledStopsPairingAndItsRestartResumesIt)
{
  ros::Rate rate(30.0);
  {
    peers::ChildProcess tracker({ "--peer", "scene" });
    ASSERT_TRUE(tracker.started());
    const long before = hands_;
    ASSERT_TRUE(waitFor([&] {
      sendCloudOnly();
      rate.sleep();
      return hands_ >= before + 20;
    }, 30.0)) << "the tracker's skeletons were never paired";
  }  // killed
  // A frame of skeleton and cloud stamped far from every message so far, so
  // that they can pair only with each other; afterwards the stored skeleton
  // is used.
  const ros::Time used_stamp = ros::Time::now() + ros::Duration(500.0);
  sendFrame(Person(), ++seq_, used_stamp);
  size_t used_index = 0;
  ASSERT_TRUE(waitForHands(used_stamp, 10.0, &used_index)) << "no Hands after the tracker was killed";
  // Clouds keep coming, each within the pairing window of that skeleton; it
  // has been used, so nothing pairs.
  for (int k = 0; k < 30; ++k)
  {
    sensor_msgs::PointCloud2 c = test::cloudOf(Person());
    cloud_pub_.publish(test::stamped(c, ++seq_, used_stamp + ros::Duration(0.004 * k)));
    rate.sleep();
    ros::spinOnce();
  }
  // A frame that must pair, stamped far from those clouds: each topic keeps
  // its order, so any Hands message the clouds had caused would come before
  // its answer.
  const ros::Time marker_stamp = used_stamp + ros::Duration(500.0);
  sendFrame(Person(), ++seq_, marker_stamp);
  size_t marker_index = 0;
  ASSERT_TRUE(waitForHands(marker_stamp, 10.0, &marker_index)) << "a frame after the clouds was not answered";
  EXPECT_EQ(used_index + 1, marker_index) << "frames were made from a skeleton that had already been used";
  const long after_kill = hands_;

  peers::ChildProcess tracker({ "--peer", "scene" });
  ASSERT_TRUE(tracker.started());
  EXPECT_TRUE(waitFor([&] {
    sendCloudOnly();
    rate.sleep();
    return hands_ >= after_kill + 20;
  }, 30.0)) << "pairing did not resume with the restarted tracker";
}

TEST_F(PeerFaults, BurstTenTimesFasterThanTheCameraDoesNotStopTheNode)
{
  ros::Rate rate(300.0);
  const long before = hands_;
  uint32_t cloud_seq = 1000000;
  const ros::WallTime end = ros::WallTime::now() + ros::WallDuration(3.0);
  for (int k = 0; ros::WallTime::now() < end; ++k)
  {
    body_msgs::Skeletons s = test::skeletonsOf(Person());
    skel_pub_.publish(test::stamped(s, ++seq_, ros::Time::now()));
    if (k % 10 == 0)
    {
      sensor_msgs::PointCloud2 c = test::cloudOf(Person());
      cloud_pub_.publish(test::stamped(c, ++cloud_seq, ros::Time::now()));
    }
    ros::spinOnce();
    rate.sleep();
  }
  EXPECT_GT(hands_, before) << "nothing paired during the burst";
  const long after_burst = hands_;
  for (int k = 0; k < 5; ++k)
    EXPECT_TRUE(lockStep(Person())) << "frame " << k << " after the burst";
  EXPECT_GE(hands_, after_burst + 5);
}

TEST_F(PeerFaults, BackwardDuplicateAndFarApartStampsLeaveThePairingWorking)
{
  const ros::Time now = ros::Time::now();
  uint32_t seq = seq_ + 1;
  // Backwards in time, one frame after another.
  for (int k = 0; k < 10; ++k, ++seq)
    sendFrame(Person(), seq, now - ros::Duration(0.5 * k));
  // The same stamps twice. (The publisher numbers every message anew, so
  // repeated and reused sequence numbers never reach the node from here; the
  // detector's own tests send those.)
  for (int k = 0; k < 5; ++k, ++seq)
  {
    sendFrame(Person(), seq, now);
    sendFrame(Person(), seq, now);
  }
  // Skeleton and cloud far apart, and stamps at the ends of the range.
  for (int k = 0; k < 5; ++k, ++seq)
  {
    body_msgs::Skeletons s = test::skeletonsOf(Person());
    skel_pub_.publish(test::stamped(s, seq, ros::Time(0x7FFFFFFFu, 999999999)));
    sensor_msgs::PointCloud2 c = test::cloudOf(Person());
    cloud_pub_.publish(test::stamped(c, seq, ros::Time(0x80000000u, 0)));
    ros::spinOnce();
  }
  // Each lock-step frame is known by its stamp: answers to the frames above
  // that are still on their way are not taken for its answer.
  seq_ = seq + 10;
  for (int k = 0; k < 5; ++k)
    EXPECT_TRUE(lockStep(Person())) << "frame " << k << " after the disordered stamps";
}

}  // namespace
}  // namespace tavrel_kinect

int main(int argc, char** argv)
{
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--peer") == 0)
      return tavrel_kinect::runPeer(argv[i + 1], argc, argv);
  return tavrel_kinect::test::runTestNode(argc, argv, "peer_faults_test");
}

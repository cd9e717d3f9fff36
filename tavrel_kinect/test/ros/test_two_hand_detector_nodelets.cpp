// Two hand detectors as nodelets in one manager, each with a camera and a
// tracker of its own: the test loads them through the manager's services,
// with "/skeletons" and "/camera/rgb/points" remapped into the namespace of
// each ("/cam_a", "/cam_b"), where each also publishes. One is taken from the
// gesture through its calibration into the turtle drive while the other,
// fed at the same time, stays in recognition mode; a detector unloaded in
// the middle of its drive and loaded again starts afresh.
//
// The mode of a detector shows in what it publishes: a calibration frame
// lists every hand twice in its Hands message, and only the drive sends
// velocity commands. Each frame is stamped a second after the one before
// (the detectors' streams far apart), so that its messages pair only with
// each other and its Hands message is known by its stamp. Commands carry no
// stamp, but the commands of one publisher arrive in order: a command sent
// before the first one expected would arrive first.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <body_msgs/Hands.h>
#include <body_msgs/Skeletons.h>
#include <diagnostic_msgs/DiagnosticArray.h>
#include <nodelet/NodeletLoad.h>
#include <nodelet/NodeletUnload.h>
#include <ros/ros.h>
#include <sensor_msgs/PointCloud2.h>
#include <turtlesim/Velocity.h>

#include "arm_poses.h"
#include "ros_support.h"

namespace
{

using namespace tavrel_kinect::test;

const char* const kManager = "/detector_manager";
const double kConnectTimeout = 30.0;
const double kFrameTimeout = 10.0;

/** One detector as the test sees it: its inputs, its outputs, and what came of them. */
class Detector
{
public:
  Detector(const std::string& ns, double first_stamp) : ns_(ns), next_stamp_(first_stamp)
  {
    ros::NodeHandle nh(ns);
    skeletons_pub_ = nh.advertise<body_msgs::Skeletons>("skeletons", 10);
    cloud_pub_ = nh.advertise<sensor_msgs::PointCloud2>("camera/rgb/points", 10);
    hands_sub_ = nh.subscribe<body_msgs::Hands>("hands", 100,
                                                [this](const body_msgs::HandsConstPtr& m) { hands_.push_back(*m); });
    for (const char* topic : { "hand0_fullcloud", "hand1_fullcloud" })
      hand_cloud_subs_.push_back(nh.subscribe<sensor_msgs::PointCloud2>(
          topic, 100, [this](const sensor_msgs::PointCloud2ConstPtr& m) { hand_cloud_stamps_.push_back(m->header.stamp); }));
    velocity_sub_ = nh.subscribe<turtlesim::Velocity>(
        "turtle1/command_velocity", 200, [this](const turtlesim::VelocityConstPtr& m) { velocities_.push_back(*m); });
  }
  Detector(const Detector&) = delete;
  Detector& operator=(const Detector&) = delete;

  const std::string& ns() const { return ns_; }
  std::string nodeletName() const { return ns_ + "/hand_detector"; }

  /** Whether every input and output is connected to a detector (@p n = 1) or to none (@p n = 0). */
  bool connectedTo(uint32_t n) const
  {
    bool all = skeletons_pub_.getNumSubscribers() == n && cloud_pub_.getNumSubscribers() == n &&
               hands_sub_.getNumPublishers() == n && velocity_sub_.getNumPublishers() == n;
    for (const ros::Subscriber& s : hand_cloud_subs_)
      all = all && s.getNumPublishers() == n;
    return all;
  }

  /** Publishes a frame of @p body (skeleton, then cloud) with the next stamp, and returns that stamp. */
  ros::Time send(const Body& body)
  {
    const ros::Time stamp(next_stamp_);
    next_stamp_ += 1.0;
    sent_.insert(stamp);
    skeletons_pub_.publish(skeletonsOf(body, 0, stamp));
    cloud_pub_.publish(cloudOf(body, 0, stamp));
    return stamp;
  }

  /** Uses up seq 0 of this side's publishers with two messages that pair with nothing. */
  void sendUnpairable() { sendUnpairableFirstMessages(skeletons_pub_, cloud_pub_); }

  /** The Hands message that answers the frame stamped @p stamp, or null. */
  const body_msgs::Hands* answer(const ros::Time& stamp) const
  {
    for (const body_msgs::Hands& h : hands_)
      if (!h.hands.empty() && h.hands[0].stamp == stamp)
        return &h;
    return nullptr;
  }

  /** Every stamp of a Hands record or hand cloud that is not the stamp of a frame sent to this detector. */
  std::vector<ros::Time> foreignStamps() const
  {
    std::vector<ros::Time> out;
    for (const body_msgs::Hands& h : hands_)
      for (const body_msgs::Hand& hand : h.hands)
        if (!sent_.count(hand.stamp))
          out.push_back(hand.stamp);
    for (const ros::Time& t : hand_cloud_stamps_)
      if (!sent_.count(t))
        out.push_back(t);
    return out;
  }

  const std::vector<turtlesim::Velocity>& velocities() const { return velocities_; }
  size_t handsReceived() const { return hands_.size(); }

private:
  std::string ns_;
  double next_stamp_;
  std::set<ros::Time> sent_;
  ros::Publisher skeletons_pub_, cloud_pub_;
  ros::Subscriber hands_sub_, velocity_sub_;
  std::vector<ros::Subscriber> hand_cloud_subs_;
  std::vector<body_msgs::Hands> hands_;
  std::vector<ros::Time> hand_cloud_stamps_;
  std::vector<turtlesim::Velocity> velocities_;
};

/** One detector's part of a frame: what it is sent and how many hand records its answer must hold. */
struct Feed
{
  Detector* detector;
  Body body;
  size_t records;
};

class TwoDetectors : public ::testing::Test
{
protected:
  TwoDetectors() : a_("/cam_a", 1000.0), b_("/cam_b", 5000.0) {}

  void SetUp() override
  {
    // Each detector reads its parameters in its own namespace; the drive
    // below expects two_hand_detector_nodelets.test to set them there only.
    double value = 0.0;
    ros::NodeHandle nh;
    for (const char* param : { "/cam_a/scale_linear", "/cam_b/scale_linear" })
      ASSERT_TRUE(nh.getParam(param, value) && value == 0.5)
          << "two_hand_detector_nodelets.test must set " << param << " to 0.5";
    ASSERT_FALSE(nh.hasParam("/scale_linear")) << "two_hand_detector_nodelets.test must leave /scale_linear unset";
    ASSERT_TRUE(ros::service::waitForService(std::string(kManager) + "/load_nodelet", ros::Duration(kConnectTimeout)))
        << "no nodelet manager";
    ASSERT_TRUE(load(a_));
    ASSERT_TRUE(load(b_));
    ASSERT_TRUE(waitFor([this] { return a_.connectedTo(1) && b_.connectedTo(1); }, kConnectTimeout))
        << "the detectors did not connect";
  }

  void TearDown() override
  {
    unload(a_);
    unload(b_);
  }

  /** Loads the detector of @p d into the manager, its inputs remapped into its namespace. */
  static ::testing::AssertionResult load(const Detector& d)
  {
    nodelet::NodeletLoad srv;
    srv.request.name = d.nodeletName();
    srv.request.type = "tavrel_kinect/HandDetectorNodelet";
    srv.request.remap_source_args = { "/skeletons", "/camera/rgb/points" };
    srv.request.remap_target_args = { d.ns() + "/skeletons", d.ns() + "/camera/rgb/points" };
    if (!ros::service::call(std::string(kManager) + "/load_nodelet", srv) || !srv.response.success)
      return ::testing::AssertionFailure() << d.nodeletName() << " did not load";
    return ::testing::AssertionSuccess();
  }

  static ::testing::AssertionResult unload(const Detector& d)
  {
    nodelet::NodeletUnload srv;
    srv.request.name = d.nodeletName();
    if (!ros::service::call(std::string(kManager) + "/unload_nodelet", srv) || !srv.response.success)
      return ::testing::AssertionFailure() << d.nodeletName() << " did not unload";
    return ::testing::AssertionSuccess();
  }

  /**
   * Sends neutral frames to a newly loaded detector until one is answered.
   * Each publisher numbers its messages from 0, and a message numbered 0
   * never pairs before the detector's first pair: two unpairable messages
   * use that number up first, so that new publishers' first frame pairs.
   */
  static ::testing::AssertionResult prime(Detector& d)
  {
    d.sendUnpairable();
    std::vector<ros::Time> sent;
    for (int attempt = 0; attempt < 20; ++attempt)
    {
      sent.push_back(d.send(kNeutral));
      if (waitFor(
              [&] {
                for (const ros::Time& t : sent)
                  if (d.answer(t))
                    return true;
                return false;
              },
              1.0))
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << d.ns() << ": none of " << sent.size() << " frames answered";
  }

  /**
   * Sends each detector its frame of @p feeds, all at once, and waits for
   * every answer: a Hands message with the records expected (left, right,
   * and again left, right in a calibration frame).
   */
  static ::testing::AssertionResult frame(const std::vector<Feed>& feeds)
  {
    std::vector<ros::Time> stamps;
    for (const Feed& f : feeds)
      stamps.push_back(f.detector->send(f.body));
    for (size_t i = 0; i < feeds.size(); ++i)
    {
      const Detector& d = *feeds[i].detector;
      if (!waitFor([&] { return d.answer(stamps[i]) != nullptr; }, kFrameTimeout))
        return ::testing::AssertionFailure() << d.ns() << ": no Hands for the frame stamped " << stamps[i];
      const body_msgs::Hands& hands = *d.answer(stamps[i]);
      if (hands.hands.size() != feeds[i].records)
        return ::testing::AssertionFailure() << d.ns() << ": " << hands.hands.size() << " hand records, not "
                                             << feeds[i].records;
      for (size_t k = 0; k < hands.hands.size(); ++k)
        if (hands.hands[k].left != (k % 2 == 0))
          return ::testing::AssertionFailure() << d.ns() << ": record " << k << " is of the wrong hand";
    }
    return ::testing::AssertionSuccess();
  }

  /**
   * Waits until @p d has received at least @p n commands and the latest is
   * that of @p pose. An extra command sent earlier has arrived by then.
   */
  static ::testing::AssertionResult commands(const Detector& d, size_t n, const DrivePose& pose)
  {
    const std::vector<turtlesim::Velocity>& got = d.velocities();
    if (waitFor(
            [&] {
              return got.size() >= n && std::fabs(got.back().angular - pose.angular) < 1e-6f &&
                     std::fabs(got.back().linear - pose.linear) < 1e-6f;
            },
            kFrameTimeout))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << d.ns() << ": " << got.size() << " commands, waiting for the " << n
                                         << "th (" << pose.name << ")";
  }

  /** The commands of @p d from the @p first on are those of kDrive, one for each, in order. */
  static void expectDriveCommands(const Detector& d, size_t first)
  {
    const std::vector<turtlesim::Velocity>& got = d.velocities();
    for (size_t i = first; i < got.size(); ++i)
    {
      const DrivePose& pose = kDrive[(i - first) % kDrivePoses];
      SCOPED_TRACE(d.ns() + ", command " + std::to_string(i + 1) + ": " + pose.name);
      EXPECT_FLOAT_EQ(pose.angular, got[i].angular);
      EXPECT_FLOAT_EQ(pose.linear, got[i].linear);
    }
  }

  /**
   * Takes both detectors through the gesture and ten calibration frames at
   * the same time; each must calibrate on its own.
   */
  void calibrateBoth()
  {
    ASSERT_TRUE(frame({ { &a_, kHandsTogether, 2 }, { &b_, kHandsTogether, 2 } }));
    ASSERT_TRUE(frame({ { &a_, kRightHandOnLeftShoulder, 2 }, { &b_, kRightHandOnLeftShoulder, 2 } }));
    for (int i = 0; i < kCalibrationFrames; ++i)
      ASSERT_TRUE(frame({ { &a_, calibrationBody(i), 4 }, { &b_, calibrationBody(i), 4 } }))
          << "calibration frame " << i;
  }

  Detector a_, b_;
};

TEST_F(TwoDetectors, EachDetectorHasItsTopicsInItsOwnNamespace)
{
  const std::vector<std::set<std::string>> topics = topicsOf(kManager);
  std::set<std::string> published = { "/rosout", "/diagnostics" }, subscribed;
  for (const char* ns : { "/cam_a", "/cam_b" })
  {
    for (const char* t : { "/hands", "/hand0_fullcloud", "/hand1_fullcloud", "/hand_markers", "/turtle1/command_velocity",
                           "/hand_detector/frame_report" })
      published.insert(ns + std::string(t));
    for (const char* t : { "/skeletons", "/camera/rgb/points" })
      subscribed.insert(ns + std::string(t));
  }
  EXPECT_EQ(published, topics[0]);
  EXPECT_EQ(subscribed, topics[1]);
}

TEST_F(TwoDetectors, EachDetectorHasAStatusOfItsOwnOnDiagnostics)
{
  std::map<std::string, std::map<std::string, std::string>> statuses;
  ros::NodeHandle nh;
  ros::Subscriber sub = nh.subscribe<diagnostic_msgs::DiagnosticArray>(
      "/diagnostics", 100, [&](const diagnostic_msgs::DiagnosticArrayConstPtr& m) {
        for (const diagnostic_msgs::DiagnosticStatus& s : m->status)
          for (const diagnostic_msgs::KeyValue& kv : s.values)
            statuses[s.name][kv.key] = kv.value;
      });
  ASSERT_TRUE(waitFor([&] { return statuses.count("cam_a/hand_detector: frames") &&
                                   statuses.count("cam_b/hand_detector: frames"); },
                      kConnectTimeout))
      << statuses.size() << " statuses";
  for (const char* name : { "cam_a/hand_detector: frames", "cam_b/hand_detector: frames" })
  {
    EXPECT_EQ("0.5", statuses[name]["scale_linear"]) << name << ": the scale of its own namespace";
    EXPECT_EQ("newest", statuses[name]["pairing"]) << name;
  }
}

TEST_F(TwoDetectors, OneDrivesWhileTheOtherRecognisesAndAReloadedOneStartsAfresh)
{
  ASSERT_TRUE(prime(a_));
  ASSERT_TRUE(prime(b_));

  // A: the gesture, ten calibration frames and five commands. B, fed at the
  // same time with its arms down, stays in recognition mode: two records a
  // frame.
  ASSERT_TRUE(frame({ { &a_, kHandsTogether, 2 }, { &b_, kNeutral, 2 } }));
  ASSERT_TRUE(frame({ { &a_, kRightHandOnLeftShoulder, 2 }, { &b_, kNeutral, 2 } }));
  for (int i = 0; i < kCalibrationFrames; ++i)
    ASSERT_TRUE(frame({ { &a_, calibrationBody(i), 4 }, { &b_, kNeutral, 2 } })) << "calibration frame " << i;
  for (size_t i = 0; i < size_t(kDrivePoses); ++i)
  {
    ASSERT_TRUE(frame({ { &a_, kDrive[i].body, 2 }, { &b_, kNeutral, 2 } })) << "drive frame " << i;
    ASSERT_TRUE(commands(a_, i + 1, kDrive[i])) << "drive frame " << i;
  }
  // A command during the gesture or the calibration would come first.
  ASSERT_EQ(size_t(kDrivePoses), a_.velocities().size());
  expectDriveCommands(a_, 0);

  // A unloaded in the middle of its drive; B goes on.
  ASSERT_TRUE(unload(a_));
  ASSERT_TRUE(waitFor([this] { return a_.connectedTo(0); }, kConnectTimeout)) << "A's topics are still connected";
  ASSERT_TRUE(frame({ { &b_, kNeutral, 2 } }));

  // Loaded again under its name: recognition mode, not calibrated. Carried
  // over, it would answer every frame with a command, and the gesture would
  // lead straight back to the drive; fresh, it needs its ten calibration
  // frames again. B, never calibrated, goes through the same at the same
  // time and needs its own ten: what A measured is A's alone.
  ASSERT_TRUE(load(a_));
  ASSERT_TRUE(waitFor([this] { return a_.connectedTo(1); }, kConnectTimeout)) << "A did not connect again";
  ASSERT_TRUE(prime(a_));
  ASSERT_NO_FATAL_FAILURE(calibrateBoth());
  ASSERT_TRUE(frame({ { &a_, kDrive[0].body, 2 }, { &b_, kDrive[0].body, 2 } }));
  ASSERT_TRUE(commands(a_, kDrivePoses + 1, kDrive[0]));
  ASSERT_TRUE(commands(b_, 1, kDrive[0]));
  // The first command of each since the load is that of the drive frame: any
  // command B sent while A drove, or A sent before this calibration, would
  // have come before it.
  EXPECT_EQ(size_t(kDrivePoses + 1), a_.velocities().size());
  EXPECT_EQ(1u, b_.velocities().size());
  expectDriveCommands(a_, kDrivePoses);
  expectDriveCommands(b_, 0);

  // Every hand record and hand cloud came on the topics of the detector whose frame it answers.
  EXPECT_TRUE(a_.foreignStamps().empty()) << a_.foreignStamps().size() << " of B's or unknown frames on A's topics";
  EXPECT_TRUE(b_.foreignStamps().empty()) << b_.foreignStamps().size() << " of A's or unknown frames on B's topics";
}

}  // namespace

int main(int argc, char** argv)
{
  return tavrel_kinect::test::runTestNode(argc, argv, "test_two_hand_detector_nodelets");
}

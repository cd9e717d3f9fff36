// Clouds that cannot be read, through the running node over a real master.
// The test starts hand_detector itself, with its standard output on a pipe,
// and reads the node's errors from /rosout. A frame reads its cloud only for
// a tracked hand: without one it runs in full on an unreadable cloud
// (recognition's console text, the turtle's command); with one it ends with
// a throttled error and nothing else, and its pair is used up. The node's
// standard output carries nothing but the console texts, from its start.
// Every cloud holds one point on each hand of the pose sent with it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <body_msgs/Hands.h>
#include <body_msgs/Skeletons.h>
#include <diagnostic_msgs/DiagnosticArray.h>
#include <ros/ros.h>
#include <rosgraph_msgs/Log.h>
#include <sensor_msgs/PointCloud2.h>
#include <sensor_msgs/PointField.h>
#include <turtlesim/Velocity.h>

#include "arm_poses.h"
#include "node_process.h"
#include "ros_support.h"

namespace
{

using namespace tavrel_kinect::test;

const char* const kNode = "/hand_detector";
const double kTimeout = 20.0;
const std::string kHandsReport = " RHANDP i LHAND\n";
const std::string kRefused = "Cloud on /camera/rgb/points refused: ";

/** Frame @p k of a test is stamped k seconds after 1000 s: no two frames' messages can pair. */
ros::Time frameStamp(int k)
{
  return ros::Time(1000.0 + k);
}

/** The pose with neither hand tracked: confidences 0.25 and 0. */
body_msgs::Skeletons withoutHands(const Body& b, const ros::Time& stamp)
{
  body_msgs::Skeletons s = skeletonsOf(b, 0, stamp);
  s.skeletons[0].left_hand.confidence = 0.25f;
  s.skeletons[0].right_hand.confidence = 0.0f;
  return s;
}

/** The pose's cloud, one byte short of its last read (the right hand's z ends at byte 28 of 32). */
sensor_msgs::PointCloud2 unreadableCloudOf(const Body& b, const ros::Time& stamp)
{
  sensor_msgs::PointCloud2 c = cloudOf(b, 0, stamp);
  c.data.resize(27);
  return c;
}
const char* const kUnreadableDefect =
    "data holds 27 bytes, but its last point ends at byte 28 (row_step 32, point_step 16)";

/** Peak resident memory of process @p pid (VmHWM of /proc/<pid>/status), bytes; -1 if unknown. */
long peakResidentBytes(pid_t pid)
{
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  long kib = -1;
  while (status >> key)
    if (key == "VmHWM:" && status >> kib)
      return kib * 1024;
  return -1;
}

class UnreadableCloudNode : public ::testing::Test
{
protected:
  void SetUp() override
  {
    hands_sub_ = nh_.subscribe<body_msgs::Hands>("/hands", 100,
                                                 [this](const body_msgs::HandsConstPtr& m) { hands_.push_back(*m); });
    velocity_sub_ = nh_.subscribe<turtlesim::Velocity>(
        "/turtle1/command_velocity", 100, [this](const turtlesim::VelocityConstPtr& m) { velocities_.push_back(*m); });
    rosout_sub_ = nh_.subscribe<rosgraph_msgs::Log>("/rosout", 1000, [this](const rosgraph_msgs::LogConstPtr& m) {
      if (m->name == kNode && m->level >= rosgraph_msgs::Log::ERROR)
      {
        errors_.push_back(*m);
        last_error_received_ = ros::WallTime::now();
      }
    });
    skel_pub_ = nh_.advertise<body_msgs::Skeletons>("/skeletons", 10);
    cloud_pub_ = nh_.advertise<sensor_msgs::PointCloud2>("/camera/rgb/points", 10);
    ASSERT_TRUE(node_.started());
    ASSERT_TRUE(waitFor(
        [this] {
          return skel_pub_.getNumSubscribers() == 1 && cloud_pub_.getNumSubscribers() == 1 &&
                 hands_sub_.getNumPublishers() == 1 && velocity_sub_.getNumPublishers() == 1 &&
                 topicsOf(kNode)[0].count("/rosout") == 1 &&
                 int(rosout_sub_.getNumPublishers()) >= publisherCount("/rosout");
        },
        30.0))
        << "hand_detector did not connect";
    // The publishers number the messages themselves, from 0, and a sequence
    // number of 0 never pairs: a first pair ten seconds apart uses it up.
    skel_pub_.publish(skeletonsOf(kNeutral, 0, ros::Time(990.0)));
    cloud_pub_.publish(cloudOf(kNeutral, 0, ros::Time(1000.0)));
  }

  void send(const body_msgs::Skeletons& skeletons, const sensor_msgs::PointCloud2& cloud)
  {
    skel_pub_.publish(skeletons);
    cloud_pub_.publish(cloud);
  }

  /**
   * Sends frame @p k of the pose, hands tracked, with its own cloud; true
   * when its Hands message, and no other, came.
   */
  bool goodFrame(const Body& b, int k)
  {
    const size_t before = hands_.size();
    send(skeletonsOf(b, 0, frameStamp(k)), cloudOf(b, 0, frameStamp(k)));
    return waitFor([&] { return hands_.size() > before; }, kTimeout) && hands_.size() == before + 1 &&
           !hands_.back().hands.empty() && hands_.back().hands[0].stamp == frameStamp(k);
  }

  /** Waits until @p n error lines have come. */
  bool errorsCame(size_t n)
  {
    return waitFor([&] { return errors_.size() >= n; }, kTimeout);
  }

  /** Reads the node's standard output until @p text has come; returns all that came. */
  std::string consoleUntil(const std::string& text)
  {
    std::string got;
    waitFor(
        [&] {
          got += node_.take();
          return got.find(text) != std::string::npos;
        },
        kTimeout);
    return got;
  }

  ros::NodeHandle nh_;
  NodeProcess node_{ HAND_DETECTOR_BIN, "hand_detector" };
  ros::Subscriber hands_sub_, velocity_sub_, rosout_sub_;
  ros::Publisher skel_pub_, cloud_pub_;
  std::vector<body_msgs::Hands> hands_;
  std::vector<turtlesim::Velocity> velocities_;
  std::vector<rosgraph_msgs::Log> errors_;
  ros::WallTime last_error_received_;
};

TEST_F(UnreadableCloudNode, StandardOutputHoldsNothingButTheConsoleTexts)
{
  // The first frame's recognition pass does nothing: whatever the node wrote
  // from its start to the end of that frame is on the pipe by now.
  ASSERT_TRUE(goodFrame(kHandsTogether, 1));
  EXPECT_EQ("", node_.take()) << "written before the first console text";
  ASSERT_TRUE(goodFrame(kNeutral, 2));
  EXPECT_EQ(kHandsReport, node_.take());
  EXPECT_EQ("", node_.stop()) << "written after the console texts, or at exit";
}

TEST_F(UnreadableCloudNode, RecognitionRunsOnAFrameWithoutATrackedHand)
{
  ASSERT_TRUE(goodFrame(kHandsTogether, 1));
  EXPECT_EQ("", node_.take());

  // Recognition reports the hands of the frame before; this frame's cloud is never read.
  send(withoutHands(kNeutral, frameStamp(2)), unreadableCloudOf(kNeutral, frameStamp(2)));
  EXPECT_EQ(kHandsReport, consoleUntil(kHandsReport));

  // No hand, so no Hands message: the next frame's is the second.
  ASSERT_TRUE(goodFrame(kNeutral, 3));
  EXPECT_EQ(2u, hands_.size());
  EXPECT_EQ("", node_.take());
  EXPECT_TRUE(errors_.empty()) << errors_.front().msg;
}

TEST_F(UnreadableCloudNode, TheTurtleDriveSendsTheCommandOfAFrameWithoutATrackedHand)
{
  int k = 0;
  ASSERT_TRUE(goodFrame(kHandsTogether, ++k));
  ASSERT_TRUE(goodFrame(kRightHandOnLeftShoulder, ++k));
  for (int i = 0; i < kCalibrationFrames; ++i)
    ASSERT_TRUE(goodFrame(calibrationBody(i), ++k)) << "calibration frame " << i;
  ASSERT_TRUE(goodFrame(kDrive[0].body, ++k));
  ASSERT_TRUE(waitFor([&] { return velocities_.size() == 1; }, kTimeout)) << "no command";
  EXPECT_FLOAT_EQ(kDrive[0].angular, velocities_[0].angular);
  EXPECT_FLOAT_EQ(kDrive[0].linear, velocities_[0].linear);

  // The hands are not tracked: they keep their last positions in the joint
  // table, and the command is that of the frame before.
  ++k;
  send(withoutHands(kDrive[1].body, frameStamp(k)), unreadableCloudOf(kDrive[1].body, frameStamp(k)));
  ASSERT_TRUE(waitFor([&] { return velocities_.size() == 2; }, kTimeout)) << "no command for the frame";
  EXPECT_FLOAT_EQ(kDrive[0].angular, velocities_[1].angular);
  EXPECT_FLOAT_EQ(kDrive[0].linear, velocities_[1].linear);

  // With the hands tracked the frame reads the cloud: an error, no command.
  ++k;
  send(skeletonsOf(kDrive[1].body, 0, frameStamp(k)), unreadableCloudOf(kDrive[1].body, frameStamp(k)));
  ASSERT_TRUE(errorsCame(1)) << "no error";
  EXPECT_EQ(kRefused + kUnreadableDefect, errors_[0].msg);

  // Commands of one connection arrive in order: a command of the refused
  // frame would come before this one.
  ASSERT_TRUE(goodFrame(kDrive[1].body, ++k));
  ASSERT_TRUE(waitFor([&] { return velocities_.size() >= 3; }, kTimeout)) << "no command";
  ASSERT_EQ(3u, velocities_.size());
  EXPECT_FLOAT_EQ(kDrive[1].angular, velocities_[2].angular);
  EXPECT_FLOAT_EQ(kDrive[1].linear, velocities_[2].linear);
  EXPECT_EQ(1u, errors_.size());
}

TEST_F(UnreadableCloudNode, ATrackedHandEndsTheFrameWithItsErrorAndItsSkeletonDoesNotPairAgain)
{
  ASSERT_TRUE(goodFrame(kHandsTogether, 1));

  // A report is due, but the frame ends where it reads the cloud: no console
  // text, no Hands message, and its recognition pass still to come.
  send(skeletonsOf(kNeutral, 0, frameStamp(2)), unreadableCloudOf(kNeutral, frameStamp(2)));
  ASSERT_TRUE(errorsCame(1)) << "no error";
  EXPECT_EQ(rosgraph_msgs::Log::ERROR, errors_[0].level);
  EXPECT_EQ(kRefused + kUnreadableDefect, errors_[0].msg);

  // A good cloud within the pairing window of the refused frame's skeleton:
  // that skeleton took part in a pair and does not pair again. The next
  // skeleton, with only the right hand tracked, pairs with the cloud; it is
  // sent once the node has taken the cloud in, so that it cannot overtake it.
  const ros::Time cloud_stamp = frameStamp(2) + ros::Duration(0.05);
  body_msgs::Skeletons right_only = skeletonsOf(kNeutral, 0, frameStamp(2) + ros::Duration(0.1));
  right_only.skeletons[0].left_hand.confidence = 0.0f;
  const long clouds = messagesReceived(kNode, "/camera/rgb/points");
  ASSERT_GT(clouds, 0);
  cloud_pub_.publish(cloudOf(kNeutral, 0, cloud_stamp));
  ASSERT_TRUE(waitFor([&] { return messagesReceived(kNode, "/camera/rgb/points") > clouds; }, kTimeout));
  skel_pub_.publish(right_only);
  ASSERT_TRUE(waitFor([&] { return hands_.size() >= 2; }, kTimeout)) << "no frame after the refused one";
  ASSERT_EQ(1u, hands_[1].hands.size()) << "the refused frame's skeleton paired again";
  EXPECT_FALSE(hands_[1].hands[0].left);
  EXPECT_EQ(cloud_stamp, hands_[1].hands[0].stamp);
  // The refused frame neither ran recognition nor updated the joint table:
  // this frame reports the hands of the first.
  EXPECT_EQ(kHandsReport, consoleUntil(kHandsReport));

  ASSERT_TRUE(goodFrame(kNeutral, 3));
  EXPECT_EQ(3u, hands_.size());
  EXPECT_EQ(1u, errors_.size());
}

TEST_F(UnreadableCloudNode, DiagnosticsTellTheRefusalAndCountTheFrames)
{
  std::vector<diagnostic_msgs::DiagnosticStatus> statuses;
  ros::Subscriber sub = nh_.subscribe<diagnostic_msgs::DiagnosticArray>(
      "/diagnostics", 100, [&](const diagnostic_msgs::DiagnosticArrayConstPtr& m) {
        for (const diagnostic_msgs::DiagnosticStatus& s : m->status)
          if (s.name == "hand_detector: frames")
            statuses.push_back(s);
      });
  ASSERT_TRUE(goodFrame(kHandsTogether, 1));
  send(skeletonsOf(kNeutral, 0, frameStamp(2)), unreadableCloudOf(kNeutral, frameStamp(2)));
  ASSERT_TRUE(errorsCame(1)) << "no error";
  // The status of the period with the refusal says so, and counts the frame as one that ran.
  auto value = [](const diagnostic_msgs::DiagnosticStatus& s, const std::string& key) {
    for (const diagnostic_msgs::KeyValue& kv : s.values)
      if (kv.key == key)
        return kv.value;
    return std::string("(none)");
  };
  diagnostic_msgs::DiagnosticStatus refused, missed;  // copies: more statuses come meanwhile
  ASSERT_TRUE(waitFor(
      [&] {
        for (const diagnostic_msgs::DiagnosticStatus& s : statuses)
          if (s.level == diagnostic_msgs::DiagnosticStatus::WARN &&
              s.message == "clouds refused: " + std::string(kUnreadableDefect))
            refused = s;
        return !refused.name.empty();
      },
      kTimeout))
      << statuses.size() << " statuses, the last: " << (statuses.empty() ? "" : statuses.back().message);
  EXPECT_EQ("2", value(refused, "Frames"));
  EXPECT_EQ("1", value(refused, "Clouds refused"));
  EXPECT_EQ(kUnreadableDefect, value(refused, "Last refusal"));
  EXPECT_EQ("0", value(refused, "Pairs missed, stamps too far apart"));
  EXPECT_EQ("recognition", value(refused, "Mode"));

  // A skeleton and a cloud half a second apart miss the window.
  send(skeletonsOf(kNeutral, 0, frameStamp(3)), cloudOf(kNeutral, 0, frameStamp(3) + ros::Duration(0.5)));
  ASSERT_TRUE(waitFor(
      [&] {
        for (const diagnostic_msgs::DiagnosticStatus& s : statuses)
          if (value(s, "Last gap, skeleton minus cloud (s)") == "-0.500")
            missed = s;
        return !missed.name.empty();
      },
      kTimeout));
  EXPECT_EQ("1", value(missed, "Pairs missed, stamps too far apart"));
  EXPECT_EQ("2", value(missed, "Frames"));
}

/** A cloud of kNeutral's layout changed by a row of the table. */
struct LayoutRow
{
  const char* name;
  std::function<void(sensor_msgs::PointCloud2&)> change;
  const char* refused;   ///< the defect, or null for a cloud that is read
  uint32_t left, right;  ///< points in each hand's cloud when read
};

sensor_msgs::PointField* fieldOf(sensor_msgs::PointCloud2& c, const char* name)
{
  for (sensor_msgs::PointField& f : c.fields)
    if (f.name == name)
      return &f;
  return nullptr;
}

/** Appends the float @p v to the cloud's data. */
void appendFloat(sensor_msgs::PointCloud2& c, float v)
{
  uint8_t bytes[4];
  std::memcpy(bytes, &v, 4);
  c.data.insert(c.data.end(), bytes, bytes + 4);
}

// The rule, row by row, through the node: a cloud is refused only when a
// read would leave its data, its x, y, z are not single FLOAT32s, or two of
// its points would overlap; one without points never is, one point never
// overlaps. Each refusal is awaited as its own error line,
// sent after the last error's second has passed.
TEST_F(UnreadableCloudNode, LayoutsAcceptedAndRefused)
{
  const std::vector<LayoutRow> rows = {
    { "as sent", [](sensor_msgs::PointCloud2&) {}, nullptr, 1, 1 },
    { "one byte short of the last read", [](sensor_msgs::PointCloud2& c) { c.data.resize(27); },
      "data holds 27 bytes, but its last point ends at byte 28 (row_step 32, point_step 16)", 0, 0 },
    { "no points, point_step 0",
      [](sensor_msgs::PointCloud2& c) {
        c.width = 0;
        c.point_step = 0;
        c.row_step = 0;
        c.data.clear();
      },
      nullptr, 0, 0 },
    { "x FLOAT64", [](sensor_msgs::PointCloud2& c) { fieldOf(c, "x")->datatype = sensor_msgs::PointField::FLOAT64; },
      "field 'x' has datatype 8, not FLOAT32 (7)", 0, 0 },
    { "width 0 with a huge height",
      [](sensor_msgs::PointCloud2& c) {
        c.width = 0;
        c.height = 0xFFFFFFFFu;
        c.row_step = 0;
        c.data.clear();
      },
      nullptr, 0, 0 },
    { "y with two elements", [](sensor_msgs::PointCloud2& c) { fieldOf(c, "y")->count = 2; },
      "field 'y' has count 2, not 1", 0, 0 },
    { "point_step 0: both points would read the left hand's",
      [](sensor_msgs::PointCloud2& c) {
        c.point_step = 0;
        c.row_step = 0;
      },
      "point_step 0 is less than 12, the span of x, y and z: points would overlap", 0, 0 },
    { "one point, point_step 0: the left hand's",
      [](sensor_msgs::PointCloud2& c) {
        c.width = 1;
        c.point_step = 0;
        c.row_step = 0;
      },
      nullptr, 1, 0 },
    { "no field z", [](sensor_msgs::PointCloud2& c) { c.fields.pop_back(); }, "no field named 'z'", 0, 0 },
    { "height 0 and no fields",
      [](sensor_msgs::PointCloud2& c) {
        c.height = 0;
        c.fields.clear();
        c.data.clear();
      },
      nullptr, 0, 0 },
    { "z past the data", [](sensor_msgs::PointCloud2& c) { fieldOf(c, "z")->offset = 24; },
      "data holds 32 bytes, but its last point ends at byte 44 (row_step 32, point_step 16)", 0, 0 },
    { "z past the point, inside the data (each z is the next point's)",
      [](sensor_msgs::PointCloud2& c) {
        fieldOf(c, "z")->offset = 24;
        appendFloat(c, 0.0f);
        appendFloat(c, 0.0f);
        appendFloat(c, float(kBodyDepth));
      },
      "point_step 16 is less than 28, the span of x, y and z: points would overlap", 0, 0 },
    { "rows that overlap: two rows of two, one point apart",
      [](sensor_msgs::PointCloud2& c) {
        const std::vector<uint8_t> right(c.data.end() - 16, c.data.end());
        c.data.insert(c.data.end(), right.begin(), right.end());  // the right hand's point again
        c.width = 2;
        c.height = 2;
        c.row_step = 16;
      },
      "row_step 16 is less than 28, the span of a row's x, y and z: rows would overlap", 0, 0 },
    { "two rows of two, the second starting where the first one's last z ends",
      [](sensor_msgs::PointCloud2& c) {
        const std::vector<uint8_t> plain = c.data;  // the left hand's point, then the right hand's
        c.width = 2;
        c.height = 2;
        c.row_step = 28;
        c.data.assign(56, 0);
        for (size_t at : { 0, 16, 28, 44 })  // left, right; right, right
          std::memcpy(&c.data[at], &plain[at == 0 ? 0 : 16], 12);
      },
      nullptr, 1, 3 },
  };
  size_t errors = 0, read = 0;
  for (size_t i = 0; i < rows.size(); ++i)
  {
    const LayoutRow& row = rows[i];
    SCOPED_TRACE(row.name);
    const int k = int(i) + 1;
    sensor_msgs::PointCloud2 cloud = cloudOf(kNeutral, 0, frameStamp(k));
    row.change(cloud);
    if (row.refused)
    {
      // Errors of one kind are logged once a second.
      if (errors > 0)
      {
        ASSERT_TRUE(waitFor([&] { return ros::WallTime::now() - last_error_received_ > ros::WallDuration(1.1); },
                            kTimeout));
      }
      send(skeletonsOf(kNeutral, 0, frameStamp(k)), cloud);
      ASSERT_TRUE(errorsCame(++errors)) << "no error";
      EXPECT_EQ(kRefused + row.refused, errors_.back().msg);
    }
    else
    {
      send(skeletonsOf(kNeutral, 0, frameStamp(k)), cloud);
      ASSERT_TRUE(waitFor([&] { return hands_.size() > read; }, kTimeout)) << "not answered";
      // Hands messages of one connection arrive in order: one for a refused
      // frame would come before this one.
      ASSERT_EQ(++read, hands_.size());
      const body_msgs::Hands& hands = hands_.back();
      ASSERT_EQ(2u, hands.hands.size());
      EXPECT_EQ(frameStamp(k), hands.hands[0].stamp);
      EXPECT_EQ(row.left, hands.hands[0].handcloud.width);
      EXPECT_EQ(row.right, hands.hands[1].handcloud.width);
    }
  }
  EXPECT_EQ(errors, errors_.size());
}

// A faulty or hostile publisher's cloud of 28 bytes that claims 2^24
// points: point_step and row_step 0, so that every point would read the
// left hand's x, y, z. Read as it claims, it is a hand of 2^24 points, about
// a gigabyte of the node's memory and hand clouds of 256 MiB. The points
// share their coordinate bytes, so the frame refuses the cloud at once; the
// node's peak resident memory stays where it was, and the next good pair is
// answered. The figures are printed for comparison.
TEST_F(UnreadableCloudNode, AFewBytesClaimingMillionsOfPointsAreRefusedWithoutGrowingTheNode)
{
  ASSERT_TRUE(goodFrame(kNeutral, 1));
  const long peak_before = peakResidentBytes(node_.pid());
  ASSERT_GT(peak_before, 0);

  sensor_msgs::PointCloud2 claim = cloudOf(kNeutral, 0, frameStamp(2));
  claim.data.resize(28);
  claim.width = 1u << 24;
  claim.height = 1;
  claim.point_step = 0;
  claim.row_step = 0;
  const ros::WallTime sent = ros::WallTime::now();
  send(skeletonsOf(kNeutral, 0, frameStamp(2)), claim);
  // Read as it claims, the frame would publish its hands instead: whichever
  // comes first ends the wait (hand clouds of 256 MiB take a while).
  const bool answered = waitFor([&] { return !errors_.empty() || hands_.size() > 1; }, 120.0);
  const double seconds = (ros::WallTime::now() - sent).toSec();
  const long peak_after = peakResidentBytes(node_.pid());
  std::printf("28 bytes claiming 2^24 points: %s after %.3f s; node's peak resident memory %.1f MiB before, "
              "%.1f MiB after (+%.1f MiB)\n",
              !answered ? "no answer" : errors_.empty() ? "hands published" : "refused", seconds,
              peak_before / 1048576.0, peak_after / 1048576.0, (peak_after - peak_before) / 1048576.0);
  ASSERT_TRUE(answered) << "neither refused nor answered";
  ASSERT_EQ(1u, errors_.size()) << "the cloud was read as it claims";
  EXPECT_EQ(kRefused + "point_step 0 is less than 12, the span of x, y and z: points would overlap",
            errors_[0].msg);
  EXPECT_EQ(1u, hands_.size());
  EXPECT_LT(peak_after - peak_before, 4l << 20) << "the node's peak resident memory grew";

  ASSERT_TRUE(goodFrame(kNeutral, 3)) << "the good pair after the refused one was not answered";
  EXPECT_EQ(2u, hands_.size());
  EXPECT_EQ(1u, errors_.size());
}

// Unreadable clouds at camera rate, each paired with a skeleton whose hands
// are tracked: every frame is refused, the error is logged at most once a
// second, and the node answers the next good pair.
TEST_F(UnreadableCloudNode, ABurstOfUnreadableCloudsLogsAtMostOneErrorASecond)
{
  ros::Rate rate(30.0);
  const ros::WallTime start = ros::WallTime::now();
  const ros::WallTime end = start + ros::WallDuration(3.0);
  int sent = 0;
  while (ros::WallTime::now() < end)
  {
    const ros::Time now = ros::Time::now();
    send(skeletonsOf(kNeutral, 0, now), unreadableCloudOf(kNeutral, now));
    ++sent;
    ros::spinOnce();
    rate.sleep();
  }
  const ros::Time last = ros::Time::now() + ros::Duration(100.0);
  send(skeletonsOf(kNeutral, 0, last), cloudOf(kNeutral, 0, last));
  ASSERT_TRUE(waitFor([&] { return !hands_.empty(); }, kTimeout)) << "the good pair after the burst was not answered";
  ASSERT_EQ(1u, hands_.size()) << "a frame of the burst was answered";
  EXPECT_EQ(last, hands_[0].hands[0].stamp);

  // Every error line was logged between the first unreadable frame's sending
  // and the good pair's answer: with at most one a second, there are no more
  // than one plus the whole seconds in between. (The gaps between the lines'
  // stamps are no measure: a stamp is taken after the throttle's clock, and
  // on a busy machine two stamps can come closer than the two clock readings.)
  const double elapsed = (ros::WallTime::now() - start).toSec();
  std::printf("burst: %d unreadable frames sent in 3 s, %zu error lines in %.2f s\n", sent, errors_.size(), elapsed);
  // The first error comes at once and the node went on refusing for seconds.
  EXPECT_GE(errors_.size(), 2u);
  EXPECT_LE(errors_.size(), size_t(1 + std::floor(elapsed))) << "more than one error line a second";
  for (const rosgraph_msgs::Log& line : errors_)
    EXPECT_EQ(kRefused + kUnreadableDefect, line.msg);
  EXPECT_EQ("", node_.take());
}

}  // namespace

int main(int argc, char** argv)
{
  return tavrel_kinect::test::runTestNode(argc, argv, "test_unreadable_clouds_node");
}

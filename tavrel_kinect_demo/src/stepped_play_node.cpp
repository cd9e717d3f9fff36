// Plays a recorded demo (demo.bag: /camera/rgb/points, /skeletons,
// /scene_finished and the recorded detector's frame reports) into a running
// hand detector one message at a time, in the bag's order, instead of by the
// clock as rosbag play does. The detector's input queues hold one message: a
// player that falls behind and catches up in a burst, or a detector that is
// not scheduled for a moment, loses messages, and the run then differs from
// the recorded one. Here, after each message that completes a pair the
// recorded detector took (its report names the pair's cloud and skeleton),
// the player waits until the detector here reports the same pair; the
// messages in between go out one after the other, a cloud and a skeleton
// each into a queue of its own.
//
// Private parameters: "bag" (the recording), "report_topic" (the detector's
// reports, in the bag and here: /hand_detector/frame_report), "step_timeout"
// (seconds to wait for one report, 10; a step that times out is reported,
// and play goes on).
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <body_msgs/Skeletons.h>
#include <ros/ros.h>
#include <rosbag/bag.h>
#include <rosbag/view.h>
#include <sensor_msgs/PointCloud2.h>
#include <std_msgs/Bool.h>
#include <tavrel_kinect_msgs/FrameReport.h>

namespace
{

const char* const kCloudTopic = "/camera/rgb/points";
const char* const kSkeletonTopic = "/skeletons";
const char* const kFinishedTopic = "/scene_finished";

/** A message of one of the two inputs, known by its stream and its header's stamp. */
using MessageKey = std::pair<bool, uint64_t>;  // (is the cloud, stamp in nanoseconds)
/** A pair the detector took: the stamps of its cloud and its skeleton message. */
using PairKey = std::pair<uint64_t, uint64_t>;

/** Spins until @p done holds or @p timeout seconds (wall clock) pass. */
template <typename Pred>
bool waitFor(Pred done, double timeout)
{
  const ros::WallTime end = ros::WallTime::now() + ros::WallDuration(timeout);
  while (ros::ok() && !done())
  {
    if (ros::WallTime::now() > end)
      return false;
    ros::spinOnce();
    ros::WallDuration(0.001).sleep();
  }
  return done();
}

/**
 * The pairs the recorded detector reported, each under the message of the
 * two that comes later in the bag: the one that completed it.
 */
std::map<MessageKey, PairKey> completedPairs(const rosbag::Bag& bag, const std::string& reportTopic)
{
  std::map<MessageKey, size_t> order;
  size_t n = 0;
  for (const rosbag::MessageInstance& m : rosbag::View(bag, rosbag::TopicQuery(std::vector<std::string>{ kCloudTopic, kSkeletonTopic })))
  {
    if (auto cloud = m.instantiate<sensor_msgs::PointCloud2>())
      order.emplace(MessageKey(true, cloud->header.stamp.toNSec()), n++);
    else if (auto skeletons = m.instantiate<body_msgs::Skeletons>())
      order.emplace(MessageKey(false, skeletons->header.stamp.toNSec()), n++);
  }
  std::map<MessageKey, PairKey> pairs;
  for (const rosbag::MessageInstance& m : rosbag::View(bag, rosbag::TopicQuery(reportTopic)))
  {
    auto report = m.instantiate<tavrel_kinect_msgs::FrameReport>();
    if (!report)
      continue;
    const MessageKey cloud(true, report->cloud_header.stamp.toNSec());
    const MessageKey skeletons(false, report->skeletons_header.stamp.toNSec());
    const auto c = order.find(cloud), s = order.find(skeletons);
    if (c == order.end() || s == order.end())
      continue;  // a message the bag lost: no step waits for this pair
    pairs[c->second > s->second ? cloud : skeletons] = PairKey(cloud.second, skeletons.second);
  }
  return pairs;
}

}  // namespace

int main(int argc, char** argv)
{
  ros::init(argc, argv, "demo_stepped_play");
  ros::NodeHandle nh, pnh("~");
  const std::string bagPath = pnh.param<std::string>("bag", "");
  const std::string reportTopic = ros::names::resolve(pnh.param<std::string>("report_topic", "/hand_detector/frame_report"));
  const double stepTimeout = pnh.param("step_timeout", 10.0);

  rosbag::Bag bag;
  std::map<MessageKey, PairKey> pairs;
  try
  {
    bag.open(bagPath, rosbag::bagmode::Read);
    pairs = completedPairs(bag, reportTopic);
  }
  catch (const rosbag::BagException& e)
  {
    ROS_FATAL("demo_stepped_play: cannot read '%s': %s", bagPath.c_str(), e.what());
    return 1;
  }
  if (pairs.empty())
  {
    ROS_FATAL("demo_stepped_play: '%s' holds no frame reports on %s to step by (demo.sh --record records them)",
              bagPath.c_str(), reportTopic.c_str());
    return 1;
  }

  ros::Publisher cloudPub = nh.advertise<sensor_msgs::PointCloud2>(kCloudTopic, 5);
  ros::Publisher skelPub = nh.advertise<body_msgs::Skeletons>(kSkeletonTopic, 5);
  ros::Publisher finishedPub = nh.advertise<std_msgs::Bool>(kFinishedTopic, 1, true);
  std::set<PairKey> reported;
  ros::Subscriber reportSub = nh.subscribe<tavrel_kinect_msgs::FrameReport>(
      reportTopic, 100, [&reported](const tavrel_kinect_msgs::FrameReportConstPtr& r) {
        reported.insert(PairKey(r->cloud_header.stamp.toNSec(), r->skeletons_header.stamp.toNSec()));
      });

  // The detector on both inputs and its reports, the monitor on the
  // skeletons and the scene's end.
  if (!waitFor(
          [&] {
            return cloudPub.getNumSubscribers() >= 1 && skelPub.getNumSubscribers() >= 2 &&
                   finishedPub.getNumSubscribers() >= 1 && reportSub.getNumPublishers() >= 1;
          },
          60.0))
  {
    ROS_FATAL("demo_stepped_play: the detector and the monitor did not connect within 60 s");
    return 1;
  }
  ros::WallDuration(0.5).sleep();  // let the connections settle on the far ends too

  long sent = 0, steps = 0, lateSteps = 0;
  rosbag::View view(bag, rosbag::TopicQuery(std::vector<std::string>{ kCloudTopic, kSkeletonTopic, kFinishedTopic }));
  for (const rosbag::MessageInstance& m : view)
  {
    if (!ros::ok())
      break;
    MessageKey key;
    if (auto cloud = m.instantiate<sensor_msgs::PointCloud2>())
    {
      key = MessageKey(true, cloud->header.stamp.toNSec());
      cloudPub.publish(cloud);
    }
    else if (auto skeletons = m.instantiate<body_msgs::Skeletons>())
    {
      key = MessageKey(false, skeletons->header.stamp.toNSec());
      skelPub.publish(skeletons);
    }
    else if (auto finished = m.instantiate<std_msgs::Bool>())
    {
      finishedPub.publish(*finished);
      continue;
    }
    else
      continue;
    ++sent;
    const auto pair = pairs.find(key);
    if (pair == pairs.end())
    {
      ros::spinOnce();
      continue;
    }
    ++steps;
    if (!waitFor([&] { return reported.count(pair->second) > 0; }, stepTimeout))
    {
      ++lateSteps;
      ROS_WARN("demo_stepped_play: message %ld (%s): the detector did not report its pair within %.0f s", sent,
               m.getTopic().c_str(), stepTimeout);
    }
  }
  ROS_INFO("demo_stepped_play: %ld messages played, %ld pairs stepped, %ld steps timed out", sent, steps, lateSteps);
  // Stay until the launch ends: the scene's end is latched for the monitor.
  ros::spin();
  return 0;
}

// Plays a recorded demo (demo.bag: /camera/rgb/points, /skeletons,
// /scene_finished) into a running hand detector one message at a time, in
// the bag's order, each once the detector is ready for it, instead of by the
// clock as rosbag play does. The detector's input queues hold one message:
// a player that falls behind and catches up in a burst, or a detector that
// is not scheduled for a moment, loses messages, and the run then differs
// from the recorded one. Here nothing is lost, however slow the machine:
//
// - after each message the player waits until the detector has taken it in
//   (its bus statistics count it: it is in the detector's callback queue, so
//   a message sent later is handled after it);
// - after a message that completes a pair (the player offers every message
//   to a Pairing of its own, numbered as the middleware numbers them, from 0)
//   it waits until the detector has finished that frame: the frame's marker
//   array comes (the detector builds one per frame while anyone subscribes).
//
// Private parameters: "bag" (the recording), "detector" (the detector's node
// name, /hand_detector), "step_timeout" (seconds to wait for one step, 10;
// a step that times out is reported, and play goes on).
#include <string>
#include <vector>

#include <body_msgs/Skeletons.h>
#include <ros/network.h>
#include <ros/ros.h>
#include <rosbag/bag.h>
#include <rosbag/view.h>
#include <sensor_msgs/PointCloud2.h>
#include <std_msgs/Bool.h>
#include <visualization_msgs/MarkerArray.h>
#include <xmlrpcpp/XmlRpcClient.h>

#include "tavrel_kinect/pairing.h"

namespace
{

const char* const kCloudTopic = "/camera/rgb/points";
const char* const kSkeletonTopic = "/skeletons";
const char* const kFinishedTopic = "/scene_finished";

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
 * The messages that node @p node has taken in on its subscription of
 * @p topic, as the node reports them (getBusStats); -1 if it does not answer.
 */
class TakenIn
{
public:
  explicit TakenIn(const std::string& node) : node_(node) {}

  long count(const std::string& topic)
  {
    if (port_ == 0 && !locate())
      return -1;
    XmlRpc::XmlRpcClient client(host_.c_str(), int(port_), "/");
    XmlRpc::XmlRpcValue args, reply;
    args[0] = ros::this_node::getName();
    if (!client.execute("getBusStats", args, reply) || reply.getType() != XmlRpc::XmlRpcValue::TypeArray)
      return -1;
    // [code, status, [publications, subscriptions, services]]; a subscription
    // is [topic, [[connection id, bytes, messages, ...], ...]].
    const bool wrapped = reply.size() == 3 && reply[0].getType() == XmlRpc::XmlRpcValue::TypeInt;
    XmlRpc::XmlRpcValue& stats = wrapped ? reply[2] : reply;
    if (stats.getType() != XmlRpc::XmlRpcValue::TypeArray || stats.size() < 2)
      return -1;
    XmlRpc::XmlRpcValue& subscriptions = stats[1];
    long messages = 0;
    for (int i = 0; i < subscriptions.size(); ++i)
      if (std::string(subscriptions[i][0]) == topic)
        for (int j = 0; j < subscriptions[i][1].size(); ++j)
          messages += int(subscriptions[i][1][j][2]);
    return messages;
  }

private:
  bool locate()
  {
    XmlRpc::XmlRpcValue args, result, payload;
    args[0] = ros::this_node::getName();
    args[1] = node_;
    return ros::master::execute("lookupNode", args, result, payload, false) &&
           ros::network::splitURI(std::string(payload), host_, port_);
  }

  std::string node_;
  std::string host_;
  uint32_t port_ = 0;
};

}  // namespace

int main(int argc, char** argv)
{
  ros::init(argc, argv, "demo_stepped_play");
  ros::NodeHandle nh, pnh("~");
  const std::string bagPath = pnh.param<std::string>("bag", "");
  const std::string detector = pnh.param<std::string>("detector", "/hand_detector");
  const double stepTimeout = pnh.param("step_timeout", 10.0);

  rosbag::Bag bag;
  try
  {
    bag.open(bagPath, rosbag::bagmode::Read);
  }
  catch (const rosbag::BagException& e)
  {
    ROS_FATAL("demo_stepped_play: cannot read '%s': %s", bagPath.c_str(), e.what());
    return 1;
  }

  ros::Publisher cloudPub = nh.advertise<sensor_msgs::PointCloud2>(kCloudTopic, 5);
  ros::Publisher skelPub = nh.advertise<body_msgs::Skeletons>(kSkeletonTopic, 5);
  ros::Publisher finishedPub = nh.advertise<std_msgs::Bool>(kFinishedTopic, 1, true);
  long frames = 0;
  ros::Subscriber markersSub =
      nh.subscribe<visualization_msgs::MarkerArray>("hand_markers", 100,
                                                    [&frames](const visualization_msgs::MarkerArrayConstPtr&) { ++frames; });

  // The detector on both inputs and its markers, the monitor on the skeletons
  // and the scene's end.
  if (!waitFor(
          [&] {
            return cloudPub.getNumSubscribers() >= 1 && skelPub.getNumSubscribers() >= 2 &&
                   finishedPub.getNumSubscribers() >= 1 && markersSub.getNumPublishers() >= 1;
          },
          60.0))
  {
    ROS_FATAL("demo_stepped_play: the detector and the monitor did not connect within 60 s");
    return 1;
  }
  ros::WallDuration(0.5).sleep();  // let the connections settle on the far ends too

  TakenIn takenIn(detector);
  tavrel_kinect::Pairing pairing;
  uint32_t cloudSeq = 0, skeletonSeq = 0;
  long sent = 0, lateSteps = 0;
  rosbag::View view(bag, rosbag::TopicQuery({ kCloudTopic, kSkeletonTopic, kFinishedTopic }));
  for (const rosbag::MessageInstance& m : view)
  {
    if (!ros::ok())
      break;
    const std::string topic = m.getTopic();
    tavrel_kinect::Pairing::Outcome outcome = tavrel_kinect::Pairing::Outcome::kStale;
    const long before = topic == kFinishedTopic ? 0 : takenIn.count(topic);
    if (auto cloud = m.instantiate<sensor_msgs::PointCloud2>())
    {
      // The middleware numbers the messages of each publisher from 0; the
      // player's own pairing sees them numbered so.
      auto numbered = boost::make_shared<sensor_msgs::PointCloud2>(*cloud);
      numbered->header.seq = cloudSeq++;
      outcome = pairing.offerCloud(numbered);
      cloudPub.publish(numbered);
    }
    else if (auto skeletons = m.instantiate<body_msgs::Skeletons>())
    {
      auto numbered = boost::make_shared<body_msgs::Skeletons>(*skeletons);
      numbered->header.seq = skeletonSeq++;
      outcome = pairing.offerSkeletons(numbered);
      skelPub.publish(numbered);
    }
    else if (auto finished = m.instantiate<std_msgs::Bool>())
    {
      finishedPub.publish(*finished);
      continue;
    }
    else
      continue;
    ++sent;
    const long framesBefore = frames;
    bool ready = before < 0 || waitFor([&] { return takenIn.count(topic) > before; }, stepTimeout);
    if (ready && outcome == tavrel_kinect::Pairing::Outcome::kAccepted)
      ready = waitFor([&] { return frames > framesBefore; }, stepTimeout);
    if (!ready)
    {
      ++lateSteps;
      ROS_WARN("demo_stepped_play: message %ld (%s) not %s within %.0f s", sent, topic.c_str(),
               outcome == tavrel_kinect::Pairing::Outcome::kAccepted ? "answered" : "taken in", stepTimeout);
    }
  }
  ROS_INFO("demo_stepped_play: %ld messages played, %ld frames answered, %ld steps timed out", sent, frames,
           lateSteps);
  // Stay until the launch ends: the scene's end is latched for the monitor.
  ros::spin();
  return 0;
}

// Helpers shared by the rostest nodes, which drive the running node through a
// real master: bounded waits that spin, what the master knows of a node's
// topics and of a topic's publishers, calls to a node's own XML-RPC server
// (what it has received, its process id, its connections), and main(). The
// messages come from cloud_builders.h and skeleton_builders.h.
#ifndef TAVREL_KINECT_TEST_ROS_SUPPORT_H
#define TAVREL_KINECT_TEST_ROS_SUPPORT_H

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ros/network.h>
#include <ros/ros.h>
#include <xmlrpcpp/XmlRpcClient.h>

#include "cloud_builders.h"
#include "skeleton_builders.h"

namespace tavrel_kinect
{
namespace test
{

/** Spins until @p done holds or @p timeout seconds (wall clock) pass. */
template <typename Pred>
bool waitFor(Pred done, double timeout)
{
  const ros::WallTime end = ros::WallTime::now() + ros::WallDuration(timeout);
  while (ros::ok() && ros::WallTime::now() < end)
  {
    ros::spinOnce();
    if (done())
      return true;
    ros::WallDuration(0.002).sleep();
  }
  ros::spinOnce();
  return done();
}

/** Topics that @p node publishes ([0]) and subscribes ([1]) according to the master. */
inline std::vector<std::set<std::string>> topicsOf(const std::string& node)
{
  XmlRpc::XmlRpcValue args, result, payload;
  args[0] = ros::this_node::getName();
  std::vector<std::set<std::string>> out(2);
  if (!ros::master::execute("getSystemState", args, result, payload, true))
    return out;
  for (int kind = 0; kind < 2; ++kind)
  {
    XmlRpc::XmlRpcValue& entries = payload[kind];
    for (int i = 0; i < entries.size(); ++i)
    {
      XmlRpc::XmlRpcValue& nodes = entries[i][1];
      for (int j = 0; j < nodes.size(); ++j)
        if (std::string(nodes[j]) == node)
          out[kind].insert(std::string(entries[i][0]));
    }
  }
  return out;
}

/** Number of publishers of @p topic according to the master (every node that logs publishes "/rosout"). */
inline int publisherCount(const std::string& topic)
{
  XmlRpc::XmlRpcValue args, result, payload;
  args[0] = ros::this_node::getName();
  if (!ros::master::execute("getSystemState", args, result, payload, true))
    return -1;
  for (int i = 0; i < payload[0].size(); ++i)
    if (std::string(payload[0][i][0]) == topic)
      return payload[0][i][1].size();
  return 0;
}

/**
 * Calls @p method of node @p node's own XML-RPC server, found through the
 * master (lookupNode), with this node's name as the only argument; false if
 * the node is unknown, does not answer, or answers with anything but a list.
 */
inline bool callNode(const std::string& node, const std::string& method, XmlRpc::XmlRpcValue& reply)
{
  XmlRpc::XmlRpcValue args, result, payload;
  args[0] = ros::this_node::getName();
  args[1] = node;
  std::string host;
  uint32_t port = 0;
  if (!ros::master::execute("lookupNode", args, result, payload, false) ||
      !ros::network::splitURI(std::string(payload), host, port))
    return false;
  XmlRpc::XmlRpcClient client(host.c_str(), int(port), "/");
  XmlRpc::XmlRpcValue call_args;
  call_args[0] = ros::this_node::getName();
  return client.execute(method.c_str(), call_args, reply) && reply.getType() == XmlRpc::XmlRpcValue::TypeArray;
}

/** A reply of @p node's @p method in the form [1, status, value]: its value goes to @p value. */
inline bool callNodeFor(const std::string& node, const std::string& method, XmlRpc::XmlRpcValue& value)
{
  XmlRpc::XmlRpcValue reply;
  if (!callNode(node, method, reply) || reply.size() < 3 || reply[0].getType() != XmlRpc::XmlRpcValue::TypeInt ||
      int(reply[0]) != 1)
    return false;
  value = reply[2];
  return true;
}

/**
 * Messages that node @p node has taken in on its subscription of @p topic,
 * from all publishers, as the node reports them (its getBusStats call); -1
 * if it does not answer. A message counted here is in the node's callback
 * queue: a message sent to it after this count went up is handled after it.
 */
inline long messagesReceived(const std::string& node, const std::string& topic)
{
  XmlRpc::XmlRpcValue reply;
  if (!callNode(node, "getBusStats", reply))
    return -1;
  // roscpp answers with the statistics alone, not wrapped in [code, status,
  // value] as the slave API has it: [publications, subscriptions], a
  // subscription being [topic, [[connection id, bytes, messages, ...], ...]].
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

/**
 * Uses up the first sequence number of two new publishers of the node's
 * inputs. The middleware numbers each publisher's messages from 0, and the
 * node takes 0 as the seq of its last pair until it has paired once, so a
 * first frame on new publishers would go unanswered and a test wait out its
 * timeout. This sends an empty skeleton list stamped 1 s and a two-point
 * cloud stamped 3 s: two seconds apart, and far from the stamps of any frame
 * a test sends, they pair with nothing. Whichever of them the node's
 * one-message queues keep, the next frame on these publishers carries seq 1
 * or more.
 */
inline void sendUnpairableFirstMessages(ros::Publisher& skeletons, ros::Publisher& cloud)
{
  skeletons.publish(skeletonsMessage(0, ros::Time(1, 0), {}));
  cloud.publish(twoPointCloud(0, ros::Time(3, 0)));
}

/**
 * The main() of a test node: runs the tests as the node @p name, with a
 * handle that keeps the middleware up between the tests' own handles.
 */
inline int runTestNode(int argc, char** argv, const std::string& name)
{
  testing::InitGoogleTest(&argc, argv);
  ros::init(argc, argv, name);
  ros::NodeHandle keepalive;
  return RUN_ALL_TESTS();
}

}  // namespace test
}  // namespace tavrel_kinect

#endif  // TAVREL_KINECT_TEST_ROS_SUPPORT_H

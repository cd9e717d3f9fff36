// Helpers shared by the rostest nodes, which drive the running node through a
// real master: bounded waits that spin, what the master knows of a node's
// topics, and main(). The messages come from cloud_builders.h and
// skeleton_builders.h.
#ifndef TAVREL_KINECT_TEST_ROS_SUPPORT_H
#define TAVREL_KINECT_TEST_ROS_SUPPORT_H

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ros/ros.h>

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

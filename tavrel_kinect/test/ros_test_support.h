// Helpers shared by the rostest nodes, which drive the running node through a
// real master: bounded waits that spin, what the master knows of a node's
// topics, the node's input messages, and main().
#ifndef TAVREL_KINECT_TEST_ROS_TEST_SUPPORT_H
#define TAVREL_KINECT_TEST_ROS_TEST_SUPPORT_H

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <body_msgs/Skeletons.h>
#include <ros/ros.h>
#include <sensor_msgs/PointCloud2.h>
#include <sensor_msgs/PointField.h>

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

/** A FLOAT32 point field of one value. */
inline sensor_msgs::PointField floatField(const char* name, uint32_t offset)
{
  sensor_msgs::PointField f;
  f.name = name;
  f.offset = offset;
  f.datatype = sensor_msgs::PointField::FLOAT32;
  f.count = 1;
  return f;
}

/**
 * A one-row cloud in the layout PCL produces (x, y, z at 0, 4, 8, 16 bytes a
 * point, the rest zero) holding the points @p xyz (x, y, z after one another),
 * in the camera's frame. is_dense is left false.
 */
inline sensor_msgs::PointCloud2 xyzCloud(uint32_t seq, const ros::Time& stamp, const std::vector<float>& xyz)
{
  sensor_msgs::PointCloud2 c;
  c.header.seq = seq;
  c.header.stamp = stamp;
  c.header.frame_id = "camera_rgb_optical_frame";
  c.fields = { floatField("x", 0), floatField("y", 4), floatField("z", 8) };
  c.point_step = 16;
  c.height = 1;
  c.width = uint32_t(xyz.size() / 3);
  c.row_step = c.point_step * c.width;
  c.data.assign(c.row_step, 0);
  for (uint32_t p = 0; p < c.width; ++p)
    std::memcpy(&c.data[16 * p], &xyz[3 * p], 12);
  return c;
}

/** A Skeletons message holding @p skeleton alone. */
inline body_msgs::Skeletons skeletonsMessage(uint32_t seq, const ros::Time& stamp, const body_msgs::Skeleton& skeleton)
{
  body_msgs::Skeletons msg;
  msg.header.seq = seq;
  msg.header.stamp = stamp;
  msg.skeletons.push_back(skeleton);
  return msg;
}

/** One skeleton with only its right hand tracked, at (0, 0, 1); the right elbow 0.3 above it. */
inline body_msgs::Skeletons rightHandSkeleton(uint32_t seq, const ros::Time& stamp)
{
  body_msgs::Skeleton s;
  s.right_hand.position.z = 1.0;
  s.right_hand.confidence = 1.0f;
  s.right_elbow.position.y = 0.3;
  s.right_elbow.position.z = 1.0;
  return skeletonsMessage(seq, stamp, s);
}

/** Two points 1 cm apart around (0, 0, 1): the right hand of rightHandSkeleton() selects both. */
inline sensor_msgs::PointCloud2 twoPointCloud(uint32_t seq, const ros::Time& stamp)
{
  return xyzCloud(seq, stamp, { 0.0f, 0.0f, 1.0f, 0.01f, 0.0f, 1.0f });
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

#endif  // TAVREL_KINECT_TEST_ROS_TEST_SUPPORT_H

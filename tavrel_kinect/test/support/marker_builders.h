// Body-tracking markers as a body-tracking camera driver publishes them on
// body_tracking_data: one SPHERE per joint, id = body x 100 + joint, in the
// depth camera's optical frame, lifetime 0.25 s, one colour per body.
#ifndef TAVREL_KINECT_TEST_MARKER_BUILDERS_H
#define TAVREL_KINECT_TEST_MARKER_BUILDERS_H

#include <cstdint>
#include <string>

#include <geometry_msgs/Point.h>
#include <ros/time.h>
#include <visualization_msgs/MarkerArray.h>

#include "tavrel_kinect/body_tracking_joints.h"

namespace tavrel_kinect
{
namespace test
{

const char kDepthCameraFrame[] = "depth_camera_link";

/**
 * Where joint @p joint of body @p body sits, @p depth metres from the
 * camera: every joint of every body at a point of its own, so that a joint
 * taken from the wrong marker shows.
 */
inline geometry_msgs::Point trackedJointAt(int32_t body, size_t joint, double depth)
{
  geometry_msgs::Point p;
  p.x = 0.5 * double(body % 5) - 1.0 + 0.01 * double(joint);
  p.y = -0.6 + 0.05 * double(joint);
  p.z = depth + 0.001 * double(joint);
  return p;
}

inline visualization_msgs::Marker jointMarker(int32_t body, size_t joint, const geometry_msgs::Point& position,
                                              const ros::Time& stamp, const std::string& frame = kDepthCameraFrame)
{
  visualization_msgs::Marker m;
  m.header.stamp = stamp;
  m.header.frame_id = frame;
  m.id = body * kBodyIdFactor + int32_t(joint);
  m.type = visualization_msgs::Marker::SPHERE;
  m.action = visualization_msgs::Marker::ADD;
  m.pose.position = position;
  m.pose.orientation.w = 1.0;
  m.scale.x = m.scale.y = m.scale.z = 0.05;
  m.color.r = float(body % 3) / 2.0f;
  m.color.g = 1.0f - m.color.r;
  m.color.a = 1.0f;
  m.lifetime = ros::Duration(0.25);
  return m;
}

/** Appends the 32 joint markers of body @p body, @p depth metres away (trackedJointAt). */
inline void addBody(visualization_msgs::MarkerArray& array, int32_t body, double depth, const ros::Time& stamp,
                    const std::string& frame = kDepthCameraFrame)
{
  for (size_t j = 0; j < kTrackedJointCount; ++j)
    array.markers.push_back(jointMarker(body, j, trackedJointAt(body, j, depth), stamp, frame));
}

}  // namespace test
}  // namespace tavrel_kinect

#endif  // TAVREL_KINECT_TEST_MARKER_BUILDERS_H

// Skeleton messages for the tests: joints by the joint table's names, and
// the messages a tracker would send.
#ifndef TAVREL_KINECT_TEST_SKELETON_BUILDERS_H
#define TAVREL_KINECT_TEST_SKELETON_BUILDERS_H

#include <cstdint>
#include <vector>

#include <boost/make_shared.hpp>
#include <body_msgs/Skeleton.h>
#include <body_msgs/Skeletons.h>
#include <ros/time.h>

#include "tavrel_kinect/joint_table.h"

namespace tavrel_kinect
{
namespace test
{

/** The skeleton's joint that fills @p joint of the joint table (Joint::kNeck: the neck, which the table leaves). */
inline body_msgs::SkeletonJoint& jointOf(body_msgs::Skeleton& s, Joint joint)
{
  return body_msgs::jointAt(s, static_cast<size_t>(joint));
}

inline geometry_msgs::Point point(double x, double y, double z)
{
  geometry_msgs::Point p;
  p.x = x;
  p.y = y;
  p.z = z;
  return p;
}

inline void setJoint(body_msgs::SkeletonJoint& joint, double x, double y, double z, float confidence = 1.0f)
{
  joint.position.x = x;
  joint.position.y = y;
  joint.position.z = z;
  joint.confidence = confidence;
}

inline void setJoint(body_msgs::Skeleton& s, Joint joint, double x, double y, double z, float confidence = 1.0f)
{
  setJoint(jointOf(s, joint), x, y, z, confidence);
}

/** A Skeletons message holding @p skeletons. */
inline body_msgs::Skeletons skeletonsMessage(uint32_t seq, const ros::Time& stamp,
                                             const std::vector<body_msgs::Skeleton>& skeletons)
{
  body_msgs::Skeletons msg;
  msg.header.seq = seq;
  msg.header.stamp = stamp;
  msg.skeletons = skeletons;
  return msg;
}

/** The same, shared as a subscriber receives it. */
inline body_msgs::SkeletonsConstPtr sharedSkeletons(uint32_t seq, const ros::Time& stamp,
                                                    const std::vector<body_msgs::Skeleton>& skeletons)
{
  return boost::make_shared<body_msgs::Skeletons>(skeletonsMessage(seq, stamp, skeletons));
}

/** One skeleton with only its right hand tracked, at (0, 0, 1); the right elbow 0.3 above it. */
inline body_msgs::Skeleton rightHandSkeleton()
{
  body_msgs::Skeleton s;
  setJoint(s.right_hand, 0.0, 0.0, 1.0);
  setJoint(s.right_elbow, 0.0, 0.3, 1.0, 0.0f);
  return s;
}

}  // namespace test
}  // namespace tavrel_kinect

#endif  // TAVREL_KINECT_TEST_SKELETON_BUILDERS_H

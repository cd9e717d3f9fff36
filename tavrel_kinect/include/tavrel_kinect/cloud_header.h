/*
 * A point cloud's header without its points: subscribed on a
 * sensor_msgs/PointCloud2 topic (same datatype, MD5 sum and definition), it
 * deserialises the header and leaves the rest of the received bytes
 * untouched, so a subscriber that needs only the stamp and frame of each
 * cloud never copies the cloud's data. Reading only: it cannot be published.
 */
#ifndef TAVREL_KINECT_CLOUD_HEADER_H
#define TAVREL_KINECT_CLOUD_HEADER_H

#include <boost/shared_ptr.hpp>
#include <ros/message_traits.h>
#include <ros/serialization.h>
#include <sensor_msgs/PointCloud2.h>
#include <std_msgs/Header.h>

namespace tavrel_kinect
{

struct CloudHeader
{
  std_msgs::Header header;
};

typedef boost::shared_ptr<CloudHeader> CloudHeaderPtr;
typedef boost::shared_ptr<const CloudHeader> CloudHeaderConstPtr;

}  // namespace tavrel_kinect

namespace ros
{
namespace message_traits
{
template <>
struct IsMessage<tavrel_kinect::CloudHeader> : TrueType
{
};
template <>
struct IsMessage<const tavrel_kinect::CloudHeader> : TrueType
{
};
template <>
struct HasHeader<tavrel_kinect::CloudHeader> : TrueType
{
};
template <>
struct HasHeader<const tavrel_kinect::CloudHeader> : TrueType
{
};

template <>
struct MD5Sum<tavrel_kinect::CloudHeader>
{
  static const char* value() { return MD5Sum<sensor_msgs::PointCloud2>::value(); }
  static const char* value(const tavrel_kinect::CloudHeader&) { return value(); }
};

template <>
struct DataType<tavrel_kinect::CloudHeader>
{
  static const char* value() { return DataType<sensor_msgs::PointCloud2>::value(); }
  static const char* value(const tavrel_kinect::CloudHeader&) { return value(); }
};

template <>
struct Definition<tavrel_kinect::CloudHeader>
{
  static const char* value() { return Definition<sensor_msgs::PointCloud2>::value(); }
  static const char* value(const tavrel_kinect::CloudHeader&) { return value(); }
};
}  // namespace message_traits

namespace serialization
{
/** The header is a PointCloud2's first field: read it, skip the rest. */
template <>
struct Serializer<tavrel_kinect::CloudHeader>
{
  template <typename Stream>
  inline static void read(Stream& stream, tavrel_kinect::CloudHeader& m)
  {
    stream.next(m.header);
  }
};
}  // namespace serialization
}  // namespace ros

#endif  // TAVREL_KINECT_CLOUD_HEADER_H

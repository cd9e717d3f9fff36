// Point cloud messages for the tests: any layout of x, y, z (and a packed
// colour), organised or not, and the plain layout the detector produces.
#ifndef TAVREL_KINECT_TEST_CLOUD_BUILDERS_H
#define TAVREL_KINECT_TEST_CLOUD_BUILDERS_H

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <Eigen/Core>
#include <boost/make_shared.hpp>
#include <pcl/point_cloud.h>
#include <pcl/point_types.h>
#include <ros/time.h>
#include <sensor_msgs/PointCloud2.h>
#include <sensor_msgs/PointField.h>

namespace tavrel_kinect
{
namespace test
{

const float kNaN = std::numeric_limits<float>::quiet_NaN();

/** The frame of every test cloud and skeleton message. */
constexpr char kCameraFrame[] = "camera_rgb_optical_frame";

/** Where x, y, z (and optionally a packed colour) sit inside one point. */
struct CloudLayout
{
  uint32_t point_step = 16;
  uint32_t x_offset = 0, y_offset = 4, z_offset = 8;
  bool with_rgb = false;  ///< adds a FLOAT32 field "rgb"
  uint32_t rgb_offset = 16;
  uint32_t height = 1;  ///< rows; the width is the number of points / height
  bool is_dense = true;
  uint32_t row_padding = 0;     ///< bytes after every row's last point
  bool fields_reversed = false;  ///< lists the fields z, y, x (, rgb) instead of x, y, z
  uint8_t filler = 0xAB;         ///< every byte that belongs to no field
};

/** A depth camera's organised XYZRGB layout: 32 bytes a point, packed colour at 16. */
inline CloudLayout xyzrgbLayout(uint32_t height = 1)
{
  CloudLayout layout;
  layout.point_step = 32;
  layout.with_rgb = true;
  layout.rgb_offset = 16;
  layout.height = height;
  return layout;
}

inline sensor_msgs::PointField makeField(const std::string& name, uint32_t offset,
                                         uint8_t datatype = sensor_msgs::PointField::FLOAT32, uint32_t count = 1)
{
  sensor_msgs::PointField f;
  f.name = name;
  f.offset = offset;
  f.datatype = datatype;
  f.count = count;
  return f;
}

/**
 * A cloud message holding @p points row by row in @p layout; fields are
 * listed x, y, z (, rgb) unless the layout reverses them. Bytes that belong
 * to no field (padding included) are the layout's filler, by default 0xAB, so
 * that a reader that strays off its fields gets visible garbage.
 */
inline sensor_msgs::PointCloud2 makeCloud(const std::vector<pcl::PointXYZ>& points,
                                          const CloudLayout& layout = CloudLayout())
{
  sensor_msgs::PointCloud2 msg;
  msg.height = layout.height;
  msg.width = layout.height == 0 ? 0 : static_cast<uint32_t>(points.size() / layout.height);
  const sensor_msgs::PointField x = makeField("x", layout.x_offset), y = makeField("y", layout.y_offset),
                               z = makeField("z", layout.z_offset);
  msg.fields = layout.fields_reversed ? std::vector<sensor_msgs::PointField>{ z, y, x }
                                      : std::vector<sensor_msgs::PointField>{ x, y, z };
  if (layout.with_rgb)
    msg.fields.push_back(makeField("rgb", layout.rgb_offset));
  msg.is_bigendian = false;
  msg.point_step = layout.point_step;
  msg.row_step = msg.width * msg.point_step + layout.row_padding;
  msg.is_dense = layout.is_dense;
  msg.data.assign(size_t(msg.row_step) * msg.height, layout.filler);
  for (size_t i = 0; i < size_t(msg.width) * msg.height; ++i)
  {
    uint8_t* p = msg.data.data() + (i / msg.width) * msg.row_step + (i % msg.width) * layout.point_step;
    std::memcpy(p + layout.x_offset, &points[i].x, 4);
    std::memcpy(p + layout.y_offset, &points[i].y, 4);
    std::memcpy(p + layout.z_offset, &points[i].z, 4);
    if (layout.with_rgb)
    {
      const uint32_t rgb = 0x00ff8040u + uint32_t(i);
      std::memcpy(p + layout.rgb_offset, &rgb, 4);
    }
  }
  return msg;
}

/**
 * A cloud of the points whose x, y, z follow each other in @p xyz, laid out
 * as the point cloud library writes one: one row, x, y, z at 0, 4, 8, 16
 * bytes a point, the other bytes 0, dense.
 */
inline sensor_msgs::PointCloud2 xyzCloud(const std::vector<float>& xyz)
{
  std::vector<pcl::PointXYZ> points;
  for (size_t i = 0; i + 2 < xyz.size(); i += 3)
    points.push_back(pcl::PointXYZ(xyz[i], xyz[i + 1], xyz[i + 2]));
  CloudLayout layout;
  layout.filler = 0;
  return makeCloud(points, layout);
}

/** An x, y, z cloud without points; is_dense false, as a default-constructed message has it. */
inline sensor_msgs::PointCloud2 emptyCloud()
{
  CloudLayout layout;
  layout.is_dense = false;
  return makeCloud({}, layout);
}

/** @p points as a point cloud of the library, one row, dense or not as @p dense says. */
inline pcl::PointCloud<pcl::PointXYZ> pclCloud(const std::vector<pcl::PointXYZ>& points, bool dense = true)
{
  pcl::PointCloud<pcl::PointXYZ> cloud;
  for (const pcl::PointXYZ& p : points)
    cloud.push_back(p);
  cloud.is_dense = dense;
  return cloud;
}

/** The x, y, z of point @p i of a cloud in the produced layout (x, y, z at 0, 4, 8). */
inline pcl::PointXYZ pointAt(const sensor_msgs::PointCloud2& msg, size_t i)
{
  pcl::PointXYZ p;
  const uint8_t* d = msg.data.data() + i * msg.point_step;
  std::memcpy(&p.x, d, 4);
  std::memcpy(&p.y, d + 4, 4);
  std::memcpy(&p.z, d + 8, 4);
  return p;
}

/** Gives @p msg (a cloud, skeletons: any message with a header) @p seq, @p stamp and the camera's frame. */
template <typename Message>
Message& stamped(Message& msg, uint32_t seq, const ros::Time& stamp)
{
  msg.header.seq = seq;
  msg.header.stamp = stamp;
  msg.header.frame_id = kCameraFrame;
  return msg;
}

/** @p cloud with a header of @p seq, @p stamp and the camera's frame. */
inline sensor_msgs::PointCloud2 withHeader(sensor_msgs::PointCloud2 cloud, uint32_t seq, const ros::Time& stamp)
{
  return stamped(cloud, seq, stamp);
}

/** The same, shared as a subscriber receives it. */
inline sensor_msgs::PointCloud2ConstPtr sharedCloud(const sensor_msgs::PointCloud2& cloud, uint32_t seq,
                                                    const ros::Time& stamp)
{
  return boost::make_shared<sensor_msgs::PointCloud2>(withHeader(cloud, seq, stamp));
}

/** Two points 1 cm apart around (0, 0, 1): the right hand of rightHandSkeleton() selects both. */
inline sensor_msgs::PointCloud2 twoPointCloud(uint32_t seq, const ros::Time& stamp)
{
  CloudLayout layout;
  layout.is_dense = false;
  return withHeader(makeCloud({ pcl::PointXYZ(0.0f, 0.0f, 1.0f), pcl::PointXYZ(0.01f, 0.0f, 1.0f) }, layout), seq,
                    stamp);
}

/**
 * An nx x ny grid of points @p step apart in the plane spanned by @p u and
 * @p v, centred on @p c: a square one classifies as an open hand, one twice
 * as long as wide or more as a closed hand.
 */
inline std::vector<pcl::PointXYZ> grid(int nx, int ny, float step, const Eigen::Vector3f& c,
                                       const Eigen::Vector3f& u = Eigen::Vector3f::UnitX(),
                                       const Eigen::Vector3f& v = Eigen::Vector3f::UnitY())
{
  std::vector<pcl::PointXYZ> out;
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j)
    {
      const Eigen::Vector3f p = c + (i - (nx - 1) / 2.0f) * step * u + (j - (ny - 1) / 2.0f) * step * v;
      out.push_back(pcl::PointXYZ(p.x(), p.y(), p.z()));
    }
  return out;
}

}  // namespace test
}  // namespace tavrel_kinect

#endif  // TAVREL_KINECT_TEST_CLOUD_BUILDERS_H

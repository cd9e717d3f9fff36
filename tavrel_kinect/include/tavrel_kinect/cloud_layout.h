/*
 * Checks an incoming point cloud message before anything reads its data.
 */
#ifndef TAVREL_KINECT_CLOUD_LAYOUT_H
#define TAVREL_KINECT_CLOUD_LAYOUT_H

#include <cstdint>
#include <string>

#include <sensor_msgs/PointCloud2.h>

namespace tavrel_kinect
{

/**
 * Largest number of points (width x height) accepted in one cloud, and the
 * largest width and the largest height: 2^25, about 33.5 million, 70 times
 * the points of a 640 x 480 depth image. It keeps every size of an accepted
 * cloud far from 32-bit wrap-around in the libraries' index arithmetic.
 */
const uint64_t kMaxCloudPoints = uint64_t(1) << 25;

/**
 * Checks that @p cloud can be read safely as x, y, z points: fields "x", "y"
 * and "z" exist (the first field of each name is used), each a single
 * FLOAT32 that fits inside a point; `point_step` is not 0; rows hold
 * `width` points; `data` holds `height` rows; and the cloud has at most
 * kMaxCloudPoints points, rows and columns. All sizes are computed in 64
 * bits. `point_step` 0 is reported before any field.
 *
 * @return an empty string for a usable cloud, otherwise a sentence naming
 *         the first defect found.
 */
std::string checkCloudLayout(const sensor_msgs::PointCloud2& cloud);

}  // namespace tavrel_kinect

#endif  // TAVREL_KINECT_CLOUD_LAYOUT_H

/*
 * Whether the points of a cloud message can be read safely.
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
 * Checks that the points of @p cloud can be read safely as x, y, z: point j
 * of row i is read at byte i x `row_step` + j x `point_step` + the field's
 * offset, four bytes a coordinate. A cloud with points (width and height
 * not 0) needs fields "x", "y" and "z" (the first field of each name is
 * used), each a single FLOAT32 (count 0 counts as one), every byte read
 * inside `data`, and at most kMaxCloudPoints points, rows and columns. A
 * cloud without points is read nowhere and always passes. All sizes are
 * computed in 64 bits.
 *
 * A cloud of two points or more must also give every point coordinate bytes
 * of its own, so that a few bytes cannot stand for millions of points: x, y
 * and z do not overlap one another, and the span of a point's coordinates
 * (from the lowest offset of the three to the highest + 4) fits between
 * consecutive points and between consecutive rows: `point_step` >= span
 * when a row has two points or more, `row_step` >= (width - 1) x
 * `point_step` + span when there are two rows or more. Such a cloud of two
 * points or more has at most data bytes / 12 points. Every layout of a camera driver (padding,
 * fields in any order, colour, bytes after the last point) passes.
 *
 * @return an empty string for a readable cloud, otherwise a sentence naming
 *         the first defect found (fields, then sizes, then reads outside the
 *         data, then shared coordinate bytes).
 */
std::string checkCloudLayout(const sensor_msgs::PointCloud2& cloud);

}  // namespace tavrel_kinect

#endif  // TAVREL_KINECT_CLOUD_LAYOUT_H

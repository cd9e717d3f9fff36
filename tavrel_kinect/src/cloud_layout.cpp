#include "tavrel_kinect/cloud_layout.h"

#include <algorithm>
#include <sstream>

#include <sensor_msgs/PointField.h>

namespace tavrel_kinect
{
namespace
{
/** The defect of coordinate field @p name, or an empty string; @p offset receives its offset. */
std::string checkCoordinateField(const sensor_msgs::PointCloud2& cloud, const char* name, uint64_t& offset)
{
  for (const sensor_msgs::PointField& field : cloud.fields)
  {
    if (field.name != name)
      continue;
    std::ostringstream err;
    if (field.datatype != sensor_msgs::PointField::FLOAT32)
      err << "field '" << name << "' has datatype " << unsigned(field.datatype) << ", not FLOAT32 (7)";
    else if (field.count > 1)  // count 0 is read as one element, as the conversion does
      err << "field '" << name << "' has count " << field.count << ", not 1";
    offset = field.offset;
    return err.str();
  }
  return std::string("no field named '") + name + "'";
}

const char* const kCoordinateNames[3] = { "x", "y", "z" };
}  // namespace

std::string checkCloudLayout(const sensor_msgs::PointCloud2& cloud)
{
  const uint64_t width = cloud.width, height = cloud.height;
  if (width == 0 || height == 0)
    return std::string();
  uint64_t offsets[3] = { 0, 0, 0 };
  for (int k = 0; k < 3; ++k)
  {
    const std::string defect = checkCoordinateField(cloud, kCoordinateNames[k], offsets[k]);
    if (!defect.empty())
      return defect;
  }
  // A point's coordinates lie in the bytes [first, first + span) from its start.
  const uint64_t first = *std::min_element(offsets, offsets + 3);
  const uint64_t span = *std::max_element(offsets, offsets + 3) + 4 - first;
  std::ostringstream err;
  if (width > kMaxCloudPoints)
    err << "width " << width << " exceeds the limit of " << kMaxCloudPoints << " points";
  else if (height > kMaxCloudPoints)
    err << "height " << height << " exceeds the limit of " << kMaxCloudPoints << " rows";
  else if (width * height > kMaxCloudPoints)
    err << "width x height = " << width << " x " << height << " exceeds the limit of " << kMaxCloudPoints
        << " points";
  else
  {
    // Each factor is below 2^32 and each count at most 2^25: no wrap-around.
    const uint64_t end = (height - 1) * cloud.row_step + (width - 1) * cloud.point_step + first + span;
    if (end > cloud.data.size())
    {
      err << "data holds " << cloud.data.size() << " bytes, but its last point ends at byte " << end
          << " (row_step " << cloud.row_step << ", point_step " << cloud.point_step << ")";
      return err.str();
    }
    if (width * height == 1)
      return std::string();
    // Every coordinate byte belongs to one coordinate of one point: the
    // three fields do not overlap, and in reading order each point's span
    // begins at or after the end of the one before, within a row and from
    // the last point of a row to the first of the next. The spans are then
    // disjoint and hold 12 coordinate bytes each, all inside the data: a
    // cloud of two points or more has at most data bytes / 12 points.
    for (int a = 0; a < 3; ++a)
      for (int b = a + 1; b < 3; ++b)
        if (offsets[a] < offsets[b] + 4 && offsets[b] < offsets[a] + 4)
        {
          err << "fields '" << kCoordinateNames[a] << "' and '" << kCoordinateNames[b] << "' share bytes (offsets "
              << offsets[a] << " and " << offsets[b] << ")";
          return err.str();
        }
    const uint64_t row_span = (width - 1) * cloud.point_step + span;
    if (width > 1 && cloud.point_step < span)
      err << "point_step " << cloud.point_step << " is less than " << span
          << ", the span of x, y and z: points would overlap";
    else if (height > 1 && cloud.row_step < row_span)
      err << "row_step " << cloud.row_step << " is less than " << row_span
          << ", the span of a row's x, y and z: rows would overlap";
  }
  return err.str();
}

}  // namespace tavrel_kinect

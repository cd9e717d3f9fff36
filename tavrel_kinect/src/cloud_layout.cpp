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
}  // namespace

std::string checkCloudLayout(const sensor_msgs::PointCloud2& cloud)
{
  const uint64_t width = cloud.width, height = cloud.height;
  if (width == 0 || height == 0)
    return std::string();
  uint64_t last_offset = 0;
  for (const char* name : { "x", "y", "z" })
  {
    uint64_t offset = 0;
    const std::string defect = checkCoordinateField(cloud, name, offset);
    if (!defect.empty())
      return defect;
    last_offset = std::max(last_offset, offset);
  }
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
    const uint64_t end = (height - 1) * cloud.row_step + (width - 1) * cloud.point_step + last_offset + 4;
    if (end > cloud.data.size())
      err << "data holds " << cloud.data.size() << " bytes, but its last point ends at byte " << end
          << " (row_step " << cloud.row_step << ", point_step " << cloud.point_step << ")";
  }
  return err.str();
}

}  // namespace tavrel_kinect

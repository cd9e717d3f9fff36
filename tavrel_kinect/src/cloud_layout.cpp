#include "tavrel_kinect/cloud_layout.h"

#include <sstream>

#include <sensor_msgs/PointField.h>

namespace tavrel_kinect
{
namespace
{
std::string checkCoordinateField(const sensor_msgs::PointCloud2& cloud, const char* name)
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
    else if (uint64_t(field.offset) + 4 > uint64_t(cloud.point_step))
      err << "field '" << name << "' at offset " << field.offset << " does not fit in point_step "
          << cloud.point_step;
    return err.str();
  }
  return std::string("no field named '") + name + "'";
}
}  // namespace

std::string checkCloudLayout(const sensor_msgs::PointCloud2& cloud)
{
  // Checked first: no field fits in a point of 0 bytes, and the field checks
  // would otherwise hide this defect behind an offset complaint.
  if (cloud.point_step == 0)
    return "point_step is 0";
  for (const char* name : { "x", "y", "z" })
  {
    const std::string defect = checkCoordinateField(cloud, name);
    if (!defect.empty())
      return defect;
  }
  const uint64_t width = cloud.width, height = cloud.height;
  const uint64_t point_step = cloud.point_step, row_step = cloud.row_step;
  std::ostringstream err;
  // The conversion walks every row even when rows are empty, so each
  // dimension is bounded on its own as well as the product.
  if (width > kMaxCloudPoints)
    err << "width " << width << " exceeds the limit of " << kMaxCloudPoints << " points";
  else if (height > kMaxCloudPoints)
    err << "height " << height << " exceeds the limit of " << kMaxCloudPoints << " rows";
  else if (width * height > kMaxCloudPoints)
    err << "width x height = " << width << " x " << height << " exceeds the limit of " << kMaxCloudPoints
        << " points";
  else if (row_step < width * point_step)
    err << "row_step " << row_step << " is less than width x point_step = " << width * point_step;
  else if (uint64_t(cloud.data.size()) < height * row_step)
    err << "data holds " << cloud.data.size() << " bytes, less than height x row_step = " << height * row_step;
  return err.str();
}

}  // namespace tavrel_kinect

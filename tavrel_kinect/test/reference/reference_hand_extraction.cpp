#include "reference_hand_extraction.h"

#include <pcl/common/centroid.h>
#include <pcl_conversions/pcl_conversions.h>

#include "tavrel_kinect/hand_classifier.h"
#include "tavrel_kinect/hand_geometry.h"

namespace tavrel_kinect
{
namespace reference
{

void radiusSearch(const pcl::PointCloud<pcl::PointXYZ>& cloud, const pcl::PointXYZ& centre, double radius,
                  std::vector<int>& indices)
{
  indices.clear();
  const double r2 = radius * radius;
  const double smallerrad = inscribedCubeHalfEdge(radius);
  const double cx = centre.x, cy = centre.y, cz = centre.z;
  const int n = static_cast<int>(cloud.points.size());
  for (int i = 0; i < n; ++i)
  {
    const pcl::PointXYZ& p = cloud.points[i];
    const double dx = std::fabs(static_cast<double>(p.x) - cx);
    const double dy = std::fabs(static_cast<double>(p.y) - cy);
    const double dz = std::fabs(static_cast<double>(p.z) - cz);
    if (insideSearchSphere(dx, dy, dz, radius, smallerrad, r2))
      indices.push_back(i);
  }
}

void copyPoints(const pcl::PointCloud<pcl::PointXYZ>& in, const std::vector<int>& indices,
                pcl::PointCloud<pcl::PointXYZ>& out)
{
  const int n = static_cast<int>(in.size());
  out.clear();
  out.reserve(indices.size());
  for (int i : indices)
    if (i >= 0 && i < n)
      out.push_back(in.points[i]);
  out.width = static_cast<uint32_t>(out.size());
  out.height = 1;
  out.is_dense = in.is_dense;
  out.header = in.header;
}

void fromCloudMessage(const sensor_msgs::PointCloud2& msg, pcl::PointCloud<pcl::PointXYZ>& cloud)
{
  if (uint64_t(msg.width) * msg.height != 0)
  {
    pcl::fromROSMsg(msg, cloud);
    return;
  }
  cloud.clear();
  pcl_conversions::toPCL(msg.header, cloud.header);
  cloud.width = msg.width;
  cloud.height = msg.height;
  cloud.is_dense = msg.is_dense == 1;
}

void classifyHandCloud(body_msgs::Hand& hand)
{
  pcl::PointCloud<pcl::PointXYZ> cloud;
  fromCloudMessage(hand.handcloud, cloud);
  hand.state = classifyHand(cloud);
}

void extractHandCloud(body_msgs::Hand& hand, const sensor_msgs::PointCloud2& cloud)
{
  pcl::PointCloud<pcl::PointXYZ> points;
  fromCloudMessage(cloud, points);

  std::vector<int> indices;
  pcl::PointXYZ centre;
  copyXYZ(hand.palm.translation, centre);
  radiusSearch(points, centre, kHandSearchRadius, indices);
  Eigen::Vector4f centroid;
  for (int pass = 0; pass < kHandRecentringPasses; ++pass)
  {
    // The library leaves the centroid untouched for an empty selection; the
    // search then restarts from the forearm offset alone.
    centroid.setZero();
    pcl::compute3DCentroid(points, indices, centroid);
    centre = recentredSearchCentre(centroid, hand.arm, hand.palm.translation);
    radiusSearch(points, centre, kHandSearchRadius, indices);
  }

  pcl::PointCloud<pcl::PointXYZ> selection;
  copyPoints(points, indices, selection);
  // The record takes the cloud's header below. Taken back from the library's
  // header (microseconds), a stamp near the end of the range whose
  // nanoseconds run past a second would not fit and would throw.
  selection.header = pcl::PCLHeader();
  pcl::toROSMsg(selection, hand.handcloud);
  copyXYZ(centre, hand.palm.translation);
  classifyHandCloud(hand);
  hand.thumb = -1;
  hand.stamp = cloud.header.stamp;
  hand.handcloud.header = cloud.header;
}

void extractHands(const body_msgs::Skeleton& skeleton, const sensor_msgs::PointCloud2& cloud,
                  std::vector<body_msgs::Hand>& hands)
{
  const struct
  {
    const body_msgs::SkeletonJoint& hand;
    const body_msgs::SkeletonJoint& elbow;
    bool left;
  } sides[2] = { { skeleton.left_hand, skeleton.left_elbow, true },
                 { skeleton.right_hand, skeleton.right_elbow, false } };
  for (const auto& side : sides)
  {
    if (!isJointTracked(side.hand))
      continue;
    body_msgs::Hand record;
    record.arm = side.elbow.position;
    record.palm = pointToTransform(side.hand.position);
    extractHandCloud(record, cloud);
    record.left = side.left;
    hands.push_back(record);
  }
}

}  // namespace reference
}  // namespace tavrel_kinect

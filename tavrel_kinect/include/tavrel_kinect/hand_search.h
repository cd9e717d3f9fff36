/*
 * The frame path of hand extraction: the same hand records as getHands(),
 * computed without converting the whole cloud.
 *
 * One pass over the cloud message's bytes keeps, in index order, the points
 * that can lie in any of a hand's four search spheres: a centroid lies inside
 * the sphere it was taken from, so each re-centred search moves at most one
 * radius plus the forearm offset from the previous centre, and after an empty
 * selection the centre restarts at the forearm offset alone. The searches then
 * run over those candidates with exactly the selection rule of NNN(); a search
 * whose sphere is not inside the candidate region (possible only for extreme
 * coordinates) scans the whole cloud instead. Centroids and classification use
 * the same library functions on the same points in the same order, so every
 * record is bit-identical to the straightforward form.
 */
#ifndef TAVREL_KINECT_HAND_SEARCH_H
#define TAVREL_KINECT_HAND_SEARCH_H

#include <cstdint>
#include <vector>

#include <body_msgs/Hands.h>
#include <body_msgs/Skeleton.h>
#include <pcl/point_cloud.h>
#include <pcl/point_types.h>
#include <sensor_msgs/PointCloud2.h>

#include "tavrel_kinect/common.h"

namespace tavrel_kinect
{

class HandExtractor
{
public:
  /** Same as getHands(skel, cloud, handsmsg). @p cloud must have passed checkCloudLayout(). */
  void getHands(const body_msgs::Skeleton& skel, const sensor_msgs::PointCloud2& cloud, body_msgs::Hands& handsmsg);

  /** Full scans run since construction (for tests and benchmarks). */
  uint64_t fullScans() const { return full_scans_; }

private:
  /** An axis-aligned box that holds every point any search of one hand can select. */
  struct Region
  {
    double centre[3];
    double half[3];
    float lo[3];  ///< float bounds enclosing centre -/+ half
    float hi[3];
  };
  /** One tracked hand of the frame. */
  struct HandJob
  {
    body_msgs::Hand record;  ///< the record being built: arm and palm set on entry
    bool left = false;
    int first_region = 0;
    int region_count = 0;
    pcl::PointCloud<pcl::PointXYZ> candidates;  ///< points in the hand's regions, in index order
  };

  void planRegions(HandJob& job);
  void collectCandidates(const sensor_msgs::PointCloud2& cloud, int job_count);
  bool insideRegions(const HandJob& job, const pcl::PointXYZ& centre) const;
  void search(const sensor_msgs::PointCloud2& cloud, const HandJob& job, const pcl::PointXYZ& centre);
  void extract(const sensor_msgs::PointCloud2& cloud, HandJob& job);

  HandJob jobs_[2];
  std::vector<Region> regions_;
  pcl::PointCloud<pcl::PointXYZ> selection_;
  std::vector<int> order_;  // 0, 1, 2, ...: indices into selection_
  uint64_t full_scans_ = 0;
};

}  // namespace tavrel_kinect

#endif  // TAVREL_KINECT_HAND_SEARCH_H

/*
 * Hand extraction: from a skeleton and the camera's cloud to one hand record
 * per tracked hand, with the hand's own points, its refined palm position
 * and its open/closed state.
 *
 * Each hand's points are found by four radius searches of 0.1 m: the first
 * around the tracker's hand position, each further one around the previous
 * selection's centroid pushed 0.05 of the forearm (elbow to hand) further;
 * an empty selection has the zero centroid. The record's palm translation
 * becomes the centre of the last search.
 *
 * What then becomes of the search's points and what calls the hand open or
 * closed are the rules of a HandRules (hand_rules.h), one object each, made
 * at construction; the defaults keep every point of the last search and
 * call the hand by classifyHand().
 *
 * The cloud is never converted as a whole: one pass over its bytes keeps
 * the points near each hand, and the searches run over those lists (or, for
 * a centroid that drifts off them, over a box gathered from the whole cloud
 * again). Every record is bit-identical to the straightforward form that
 * converts the cloud and runs four full radius searches; why, and which tests
 * hold it: doc/speed.md, "Why the results are bit-identical".
 */
#ifndef TAVREL_KINECT_HAND_EXTRACTOR_H
#define TAVREL_KINECT_HAND_EXTRACTOR_H

#include <cstdint>
#include <vector>

#include <body_msgs/Hand.h>
#include <body_msgs/Skeleton.h>
#include <pcl/point_cloud.h>
#include <pcl/point_types.h>
#include <sensor_msgs/PointCloud2.h>

#include "tavrel_kinect/cloned.h"
#include "tavrel_kinect/hand_points.h"
#include "tavrel_kinect/hand_rules.h"
#include "tavrel_kinect/hand_state.h"
#include "tavrel_kinect/scan_types.h"

namespace tavrel_kinect
{

class HandExtractor
{
public:
  /**
   * @param variant must be supported(); kAuto picks the fastest.
   * @param rules which points a record keeps and what calls its state.
   */
  explicit HandExtractor(ScanVariant variant = ScanVariant::kAuto, const HandRules& rules = HandRules());

  /** Whether this processor runs @p variant. */
  static bool supported(ScanVariant variant);
  /** The variant in use (never kAuto). */
  ScanVariant variant() const { return variant_; }
  const HandRules& rules() const { return rules_; }

  /**
   * Appends a record to @p hands for each tracked hand of @p skeleton, the
   * left hand first: `left`, `arm` (the elbow joint, tracked or not), `palm`
   * (the centre of the last search; rotation all zero), `handcloud` (the points kept, x, y, z at 0, 4, 8, 16
   * bytes a point, with the header of @p cloud), `state` (the state rule's
   * call), `thumb` -1 and `stamp` (the cloud's stamp). When a hand is
   * tracked, @p cloud must have passed checkCloudLayout(); otherwise it is
   * not read.
   */
  void extract(const body_msgs::Skeleton& skeleton, const sensor_msgs::PointCloud2& cloud,
               std::vector<body_msgs::Hand>& hands);

  /**
   * The points of the latest extract()'s cloud that it kept near the hand of
   * its record @p index (in the order it appended them), in index order, when
   * they hold every point of that cloud within @p radius of @p centre (on
   * every axis); otherwise nullptr. Valid until the next extract().
   */
  const CandidateList* pointsAround(size_t index, const pcl::PointXYZ& centre, double radius) const;

  /**
   * What the rules after the search knew of the hand of the latest
   * extract()'s record @p index (in the order it appended them; below the
   * number it appended). Valid until the next extract().
   */
  const HandFind& find(size_t index) const { return jobs_[index < 2 ? index : 1].find; }

  /** Searches that had to read the whole cloud again since construction. */
  uint64_t fullScans() const { return full_scans_; }

private:
  /** An axis-aligned box around a centre: lo <= point <= hi on every axis. */
  struct Region
  {
    double centre[3];
    double half[3];
    float lo[3];  ///< float bounds enclosing centre -/+ half
    float hi[3];

    /** Whether the search sphere around @p centre lies inside the box. */
    bool holdsSearch(const pcl::PointXYZ& centre) const;
    /** Whether the sphere of @p radius around @p centre lies inside the box. */
    bool holds(const pcl::PointXYZ& centre, double radius) const;
  };
  /** One tracked hand of the frame. */
  struct HandJob
  {
    body_msgs::Hand record;  ///< the record being built: arm and palm set on entry
    HandFind find;           ///< the joints, for the rules after the search
    bool has_regions = false;
    Region near;     ///< around the hand, a radius wider than a search: where searches stay
    Region restart;  ///< around the forearm offset: every point a search can select after an empty selection
    CandidateList near_candidates;     ///< points in near
    CandidateList restart_candidates;  ///< points in restart
  };

  static Region makeRegion(const double centre[3], const double half[3]);
  void planRegions(HandJob& job);
  void collectCandidates(const sensor_msgs::PointCloud2& cloud, int job_count);
  /** Writes the points of the search around @p centre to the start of selection_; returns how many. */
  size_t search(const sensor_msgs::PointCloud2& cloud, const HandJob& job, const pcl::PointXYZ& centre);
  void refine(const sensor_msgs::PointCloud2& cloud, HandJob& job);

  ScanVariant variant_;
  HandRules rules_;
  Cloned<HandPointsCut> cut_;
  Cloned<HandStateCall> call_;
  PointTag tag_;  ///< what the candidates carry for cut_
  // Scratch kept between frames so that a frame allocates nothing new.
  HandJob jobs_[2];
  pcl::PointCloud<pcl::PointXYZ> selection_;  // a search's points first, then scratch; the hand's at the end
  CandidateList scan_candidates_;  // a search's box, when no hand's list holds it
  uint64_t full_scans_ = 0;
  int job_count_ = 0;  ///< jobs of the latest extract()
};

}  // namespace tavrel_kinect

#endif  // TAVREL_KINECT_HAND_EXTRACTOR_H

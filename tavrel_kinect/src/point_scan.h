/*
 * Reading x, y and z straight from a cloud message's bytes, without
 * converting the cloud: point j of row i at byte i x row_step + j x
 * point_step + the field's offset. The cloud must have passed
 * checkCloudLayout(); a cloud without columns is read nowhere. Its part in
 * the extractor's bit-identical results: doc/speed.md, "Why the results are
 * bit-identical".
 */
#ifndef TAVREL_KINECT_POINT_SCAN_H
#define TAVREL_KINECT_POINT_SCAN_H

#include <cstdint>
#include <cstring>
#include <vector>

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>
#include <sensor_msgs/PointCloud2.h>

#include "tavrel_kinect/scan_types.h"

namespace tavrel_kinect
{
namespace point_scan
{

/** A list of points, as a point cloud keeps them. */
typedef pcl::PointCloud<pcl::PointXYZ>::VectorType Points;

/** Where x, y and z sit in the cloud's points (the first field of each name). */
struct Layout
{
  uint32_t offset[3];
  uint32_t point_step;
  uint32_t row_step;
  uint32_t width;
  uint32_t height;
  bool packed;  ///< x, y, z at 0, 4, 8
};

Layout layoutOf(const sensor_msgs::PointCloud2& cloud);

/** Calls @p visit(x, y, z) for every point of the cloud, in index order. */
template <bool Packed, typename Visit>
void forEachPointAs(const sensor_msgs::PointCloud2& cloud, const Layout& l, Visit&& visit)
{
  if (l.width == 0)
    return;
  const uint8_t* base = cloud.data.data();
  for (uint32_t row = 0; row < l.height; ++row)
  {
    // Offsets, not pointers, step along the row: rows and points may overlap
    // and the last step may end past the data, where no pointer may go.
    size_t offset = size_t(row) * l.row_step;
    for (uint32_t col = 0; col < l.width; ++col, offset += l.point_step)
    {
      const uint8_t* p = base + offset;
      float xyz[3];
      if (Packed)
      {
        std::memcpy(xyz, p, sizeof(xyz));
      }
      else
      {
        std::memcpy(&xyz[0], p + l.offset[0], 4);
        std::memcpy(&xyz[1], p + l.offset[1], 4);
        std::memcpy(&xyz[2], p + l.offset[2], 4);
      }
      visit(xyz[0], xyz[1], xyz[2]);
    }
  }
}

template <typename Visit>
void forEachPoint(const sensor_msgs::PointCloud2& cloud, const Layout& l, Visit&& visit)
{
  if (l.packed)
    forEachPointAs<true>(cloud, l, visit);
  else
    forEachPointAs<false>(cloud, l, visit);
}

/** An axis-aligned box: lo <= coordinate <= hi on every axis (NaN is never inside). */
struct Box
{
  float lo[3];
  float hi[3];
};

/**
 * Up to four boxes, each feeding one of up to four lists of points. Every
 * form first screens a point against the hull of each group of boxes (the
 * AVX2 form against a cube around it, three subtractions and one comparison
 * where a box takes six comparisons), and tests it against the boxes
 * themselves only when the screen lets it through. The groups below
 * kSparseGroup are screened in x, y and z; the boxes of kSparseGroup are
 * expected to hold few points, and their hull is screened in z alone.
 * Screens only ever let more points through: the boxes decide.
 */
struct BoxSet
{
  static constexpr int kMaxBoxes = 4;
  static constexpr int kMaxLists = 4;
  static constexpr int kGroups = 3;
  /** The group of boxes that hold few points (screened in z alone). */
  static constexpr int kSparseGroup = kGroups - 1;
  Box boxes[kMaxBoxes];
  int list[kMaxBoxes];   ///< the list that the points inside each box go to
  int group[kMaxBoxes];  ///< below kGroups: the hull the box belongs to
  int count = 0;

  /** Adds @p box, whose points go to list @p to_list, to group @p in_group; at most kMaxBoxes. */
  void add(const Box& box, int to_list, int in_group)
  {
    boxes[count] = box;
    list[count] = to_list;
    group[count++] = in_group;
  }
};

/** Whether this processor runs @p variant. */
bool supported(ScanVariant variant);

/** The fastest variant this processor runs. */
ScanVariant fastestSupported();

/**
 * Appends every point of @p cloud to each list whose boxes hold it (once per
 * list, however many of its boxes hold it), in index order, its fourth float
 * as @p tag says. Every variant compares exactly as the scalar form does, so
 * all give the same lists; @p variant must be supported() and not kAuto.
 */
void collectInBoxes(ScanVariant variant, const sensor_msgs::PointCloud2& cloud, const Layout& layout,
                    const BoxSet& boxes, CandidateList* const lists[BoxSet::kMaxLists],
                    PointTag tag = PointTag::kOne);

/**
 * Writes to the start of @p selection every point of @p list strictly closer
 * than @p radius to (@p cx, @p cy, @p cz) by the rule of
 * insideSearchSphere(), in list order, with its fourth float, and returns how many. @p selection
 * grows to hold the whole list and a few points more, and never shrinks: what
 * lies after the count is scratch. @p box must hold every point the rule
 * selects: the scalar and SSE2 forms test it first.
 */
size_t selectInSphere(ScanVariant variant, const CandidateList& list, const Box& box, double cx, double cy,
                      double cz, double radius, Points& selection);

}  // namespace point_scan
}  // namespace tavrel_kinect

#endif  // TAVREL_KINECT_POINT_SCAN_H

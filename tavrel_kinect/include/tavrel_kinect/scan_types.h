/*
 * What the pass over a cloud's points and the hand extractor above it share:
 * how the pass tests its points, and the lists of points it keeps.
 */
#ifndef TAVREL_KINECT_SCAN_TYPES_H
#define TAVREL_KINECT_SCAN_TYPES_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

namespace tavrel_kinect
{

/**
 * How the pass over the cloud tests its points. Every variant compares
 * exactly as the scalar form does and selects the same points; the vector
 * forms serve clouds whose x, y, z lie side by side at the start of each
 * point (a camera's layout) and fall back to the scalar form otherwise.
 */
enum class ScanVariant
{
  kAuto,    ///< the fastest this processor runs
  kScalar,  ///< one point at a time
  kSse2,    ///< four points at a time (every x86-64 processor)
  kAvx2     ///< eight points at a time, where the processor has AVX2
};

/**
 * What the fourth float of a kept point holds: 1, as the point type sets it
 * (what the hand records carry), or the point's index in the cloud (row x
 * width + column), its bits stored as an unsigned 32-bit integer, for a rule
 * that looks up a point's neighbours in the camera's image. Indices stay
 * below 2^25 (kMaxCloudPoints), so their bits are finite floats, which every
 * box test lets through.
 */
enum class PointTag
{
  kOne,
  kIndex
};

/** The bits of @p index as the fourth float of a kept point (PointTag::kIndex). */
inline float indexTag(uint32_t index)
{
  float f;
  std::memcpy(&f, &index, sizeof f);
  return f;
}

/** The index that PointTag::kIndex stored in @p p. */
inline uint32_t taggedIndex(const pcl::PointXYZ& p)
{
  uint32_t index;
  std::memcpy(&index, &p.data[3], sizeof index);
  return index;
}

/**
 * Points kept by the extractor between its pass over the cloud and its
 * searches: the first count entries of buffer, in index order. The buffer
 * only grows, so that the pass can write each point before it knows whether
 * it keeps it.
 */
struct CandidateList
{
  pcl::PointCloud<pcl::PointXYZ>::VectorType buffer;
  size_t count = 0;
};

}  // namespace tavrel_kinect

#endif  // TAVREL_KINECT_SCAN_TYPES_H

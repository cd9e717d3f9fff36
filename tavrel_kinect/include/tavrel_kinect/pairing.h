/*
 * Pairing of the two input streams: the newest skeleton message and the
 * newest cloud message form a frame when neither took part in the last
 * frame and their stamps are less than 0.15 s apart.
 */
#ifndef TAVREL_KINECT_PAIRING_H
#define TAVREL_KINECT_PAIRING_H

#include <cstdint>

#include <body_msgs/Skeletons.h>
#include <ros/time.h>
#include <sensor_msgs/PointCloud2.h>

namespace tavrel_kinect
{

/** Two messages pair when their stamps are strictly closer than this, seconds. */
constexpr double kPairingWindow = 0.15;

/**
 * Signed difference @p a - @p b of two stamps in seconds, as the middleware
 * forms it (whole seconds and nanoseconds each as signed 32-bit numbers,
 * normalised), but in 64-bit arithmetic, so that no pair of stamps overflows
 * or throws.
 */
double stampDifference(const ros::Time& a, const ros::Time& b);

class Pairing
{
public:
  enum class Outcome
  {
    kStale,          ///< a stored message already took part in the last pair (or a stream has sent nothing)
    kOutsideWindow,  ///< both messages are new, but their stamps are too far apart
    kAccepted        ///< a new pair: skeletons() and cloud() form it
  };

  /** Stores @p msg as the newest skeleton message and tests for a pair. */
  Outcome offerSkeletons(const body_msgs::SkeletonsConstPtr& msg);
  /** Stores @p msg as the newest cloud message and tests for a pair. */
  Outcome offerCloud(const sensor_msgs::PointCloud2ConstPtr& msg);

  /** The newest skeleton message (null before the first). */
  const body_msgs::SkeletonsConstPtr& skeletons() const { return skeletons_; }
  /** The newest cloud message (null before the first). */
  const sensor_msgs::PointCloud2ConstPtr& cloud() const { return cloud_; }

  /**
   * Header seq of the skeleton and the cloud message of the last pair; 0
   * before the first, so that a message with seq 0 never pairs before it.
   */
  uint32_t lastSkeletonSeq() const { return last_skeleton_seq_; }
  uint32_t lastCloudSeq() const { return last_cloud_seq_; }

private:
  Outcome test();

  body_msgs::SkeletonsConstPtr skeletons_;
  sensor_msgs::PointCloud2ConstPtr cloud_;
  uint32_t last_skeleton_seq_ = 0;
  uint32_t last_cloud_seq_ = 0;
};

}  // namespace tavrel_kinect

#endif  // TAVREL_KINECT_PAIRING_H

/*
 * Depth crops of real hands, each labelled open or closed, as stored in one
 * folder per hand shape (a letter of a finger-spelling alphabet):
 *
 *   camera.txt    "key value" lines: frames, width, height, fx, fy, cx, cy,
 *                 depth_unit (metres per count), letter, label (open or
 *                 closed), and others that are not read
 *   depth.u16.gz  gzip of frames x height x width 16-bit little-endian depth
 *                 counts; 0: no depth
 *   frames.csv    "frame,source,crop_width,crop_height,offset_u,offset_v,
 *                 seed_u,seed_v,seed_x,seed_y,seed_z,clipped", one line a
 *                 frame: the seed point (metres) stands in for a tracked hand
 *
 * No tracker ran on them: a frame becomes a cloud and a skeleton whose only
 * tracked joint is the hand, at the seed. Plain C++ over message types: no
 * ROS runtime.
 */
#ifndef TAVREL_KINECT_DEMO_HAND_CROPS_H
#define TAVREL_KINECT_DEMO_HAND_CROPS_H

#include <string>
#include <vector>

#include <body_msgs/Skeletons.h>
#include <ros/time.h>
#include <sensor_msgs/PointCloud2.h>

#include "tavrel_kinect_demo/recording.h"

namespace tavrel_kinect_demo
{

/** The frame of the crops' clouds and skeletons. */
constexpr char kHandCropsFrame[] = "camera_depth_optical_frame";

/** One folder of hand crops, read whole. */
class HandCrops
{
public:
  /**
   * Reads the folder @p dir. False, with @p error naming the file and the
   * defect, when a file is missing or does not hold what camera.txt promises
   * (a seed for every frame, the depth of every frame).
   */
  bool open(const std::string& dir, std::string& error);

  const std::string& letter() const { return letter_; }
  /** "open" or "closed". */
  const std::string& label() const { return label_; }
  bool closed() const { return label_ == "closed"; }
  int frames() const { return camera_.frames; }
  const RecordingCamera& camera() const { return camera_; }
  /** Frame @p k's depth counts, width x height, row after row. */
  const uint16_t* depth(int k) const { return depth_.data() + size_t(k) * size_t(camera_.width) * camera_.height; }
  /** Frame @p k's seed point, metres. */
  const TrackedJoint& seed(int k) const { return seeds_[size_t(k)]; }

  /** Frame @p k as an organised cloud (depthCloud(), x, y, z only). */
  sensor_msgs::PointCloud2 cloud(int k, const ros::Time& stamp, uint32_t seq) const;
  /**
   * Frame @p k as one skeleton whose right hand (confidence 1) is the seed;
   * every other joint is untracked (confidence 0) at the origin, as a
   * tracker leaves joints it never saw.
   */
  body_msgs::Skeletons skeleton(int k, const ros::Time& stamp, uint32_t seq) const;

private:
  std::string letter_, label_;
  RecordingCamera camera_;
  std::vector<uint16_t> depth_;
  std::vector<TrackedJoint> seeds_;
};

/** The crop folders at and under @p dir (each holding camera.txt and frames.csv), in the order of their paths. */
std::vector<std::string> findHandCrops(const std::string& dir);

}  // namespace tavrel_kinect_demo

#endif  // TAVREL_KINECT_DEMO_HAND_CROPS_H

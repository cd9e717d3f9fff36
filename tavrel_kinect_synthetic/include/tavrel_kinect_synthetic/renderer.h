/*
 * Depth rendering of the synthetic scene (the person in front of a wall,
 * on a floor) as a depth camera would see it, and the two messages of the
 * camera driver and the skeleton tracker.
 */
#ifndef TAVREL_KINECT_SYNTHETIC_RENDERER_H
#define TAVREL_KINECT_SYNTHETIC_RENDERER_H

#include <cstdint>
#include <string>
#include <vector>

#include <body_msgs/Skeletons.h>
#include <sensor_msgs/PointCloud2.h>

#include "tavrel_kinect_synthetic/body.h"

namespace tavrel_kinect_synthetic
{

/** Pinhole camera and the imperfections of a structured-light depth sensor. */
struct CameraModel
{
  int width = 640;
  int height = 480;
  double fx = 525.0, fy = 525.0;  ///< focal lengths, pixels (at 640 x 480)
  double cx = 319.5, cy = 239.5;  ///< principal point, pixels (at 640 x 480)
  double wallDistance = 3.6;      ///< the wall behind the person, metres along the optical axis
  double baseline = 0.075;        ///< projector-to-camera distance: casts the shadows with no depth, metres
  double disparityStep = 0.125;   ///< depth is quantised in steps of this many pixels of disparity; 0: exact
  double dropout = 0.002;         ///< chance that a pixel has no depth at all
  double maxRange = 5.0;          ///< farther surfaces give no depth, metres

  /** The same camera at another resolution (the intrinsics scale with it). */
  static CameraModel withResolution(int width, int height);
};

/** One rendered depth image with what each pixel shows. */
struct DepthImage
{
  int width = 0, height = 0;
  std::vector<float> z;         ///< depth along the optical axis, metres; NaN where there is none
  std::vector<uint8_t> part;    ///< a Part for each pixel (PART_NONE where z is NaN)
  std::vector<uint32_t> rgb;    ///< colour, 0xRRGGBB

  // Scratch kept between frames: length of each pixel's ray (x/z, y/z, 1), and the camera it is for.
  std::vector<double> rayLength;
  Eigen::Vector4d rayCamera = Eigen::Vector4d::Zero();
};

/**
 * Renders @p primitives (optical frame) in front of the wall and floor.
 * @p noiseSeed selects the pixels that drop out; the same seed gives the same image.
 */
void renderDepth(const CameraModel& cam, double cameraHeight, const std::vector<Primitive>& primitives,
                 uint64_t noiseSeed, DepthImage& out);

/** Optical-frame position of pixel (@p u, @p v) at depth @p z. */
Vec3 backProject(const CameraModel& cam, double u, double v, double z);

/**
 * Fills @p msg as an organised cloud of a depth camera driver: width x
 * height points in rows, fields x, y, z (FLOAT32 at 0, 4, 8) and rgb (packed
 * in a FLOAT32 at 16), point_step 32, NaN coordinates where there is no
 * depth, is_dense false. The header is not touched. Reuses msg.data.
 */
void fillCloud(const CameraModel& cam, const DepthImage& image, sensor_msgs::PointCloud2& msg);

/**
 * One skeleton with the joints of @p pose in the optical frame, confidence 1
 * each, each coordinate moved by at most @p jitter (metres) as a tracker's
 * joints wobble, drawn from @p seed.
 */
body_msgs::Skeleton makeSkeleton(const BodyShape& shape, const BodyPose& pose, double jitter, uint64_t seed);

/** Position of joint @p j of @p skel. */
Vec3 skeletonJoint(const body_msgs::Skeleton& skel, Joint j);

}  // namespace tavrel_kinect_synthetic

#endif  // TAVREL_KINECT_SYNTHETIC_RENDERER_H

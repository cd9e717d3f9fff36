#include "synthetic_frames.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "tavrel_kinect_synthetic/body.h"
#include "tavrel_kinect_synthetic/renderer.h"

namespace tavrel_kinect_bench
{

namespace
{
namespace ts = tavrel_kinect_synthetic;
using ts::Vec3;

const float kNaN = std::numeric_limits<float>::quiet_NaN();
/** Depth beyond which the camera reports nothing, metres. */
const double kMaxRange = 4.0;
/** Share of pixels without depth (speckle), besides the shadows. */
const double kSpeckle = 0.01;
/** Columns at the left border that never carry depth. */
const int kInvalidLeftColumns = 8;
/** The tracker's wobble: largest offset of a joint coordinate, metres. */
const double kJointJitter = 0.01;
/** A lost hand has no depth this close to where the tracker reports it, metres. */
const double kLostHandRadius = 0.15;

/** Where one arm reaches: the hand's target relative to the shoulder, the elbow's bend, the hand. */
struct ArmPlan
{
  Vec3 reach = Vec3::Zero();
  Vec3 elbowHint = Vec3(0, -1, 0);
  ts::HandPose hand;
};

/**
 * Direction in the body frame from elevation @p el_deg (up from horizontal)
 * and azimuth @p az_deg (0: straight out to the side, 90: towards the
 * camera); @p side is +1 for the person's left, -1 for the right.
 */
Vec3 armDirection(double el_deg, double az_deg, double side)
{
  const double el = el_deg * M_PI / 180.0, az = az_deg * M_PI / 180.0;
  return Vec3(side * std::cos(el) * std::cos(az), std::sin(el), -std::cos(el) * std::sin(az));
}

/** The pose of the person of @p shape with both arms solved towards their plans. */
ts::BodyPose poseOf(const ts::BodyShape& shape, const ArmPlan plans[2])
{
  ts::BodyPose pose = ts::restingTrunk(shape);
  for (int s = 0; s < 2; ++s)
  {
    const bool left = s == 0;
    const Vec3 shoulder = pose.joints[left ? ts::J_LEFT_SHOULDER : ts::J_RIGHT_SHOULDER];
    ts::solveArm(shape, shoulder, shoulder + plans[s].reach, plans[s].elbowHint,
                 pose.joints[left ? ts::J_LEFT_ELBOW : ts::J_RIGHT_ELBOW],
                 pose.joints[left ? ts::J_LEFT_HAND : ts::J_RIGHT_HAND]);
    (left ? pose.leftHand : pose.rightHand) = plans[s].hand;
  }
  return pose;
}

/** Takes the depth from pixel @p i. */
void clearPixel(ts::DepthImage& image, size_t i)
{
  image.z[i] = kNaN;
  image.part[i] = ts::PART_NONE;
  image.rgb[i] = 0;
}
}  // namespace

const char* scenarioName(Scenario s)
{
  switch (s)
  {
    case Scenario::Plain:
      return "both hands in view";
    case Scenario::Border:
      return "hand at the image border";
    case Scenario::LostHand:
      return "hand lost (no depth around it)";
    case Scenario::OutOfView:
      return "hand beyond the image border";
  }
  return "?";
}

Frame makeFrame(uint32_t seed, uint32_t index)
{
  std::mt19937 rng(seed * 1000003u + index);
  std::uniform_real_distribution<double> uni(0.0, 1.0);
  auto U = [&](double lo, double hi) { return lo + (hi - lo) * uni(rng); };

  Frame frame;
  const uint32_t kind = index % 20;
  frame.scenario = kind < 3 ? Scenario::Border
                 : kind < 5 ? Scenario::LostHand
                 : kind < 6 ? Scenario::OutOfView
                            : Scenario::Plain;

  ts::CameraModel cam = ts::CameraModel::withResolution(int(kWidth), int(kHeight));
  cam.fx = kFx;
  cam.fy = kFy;
  cam.cx = kCx;
  cam.cy = kCy;
  cam.maxRange = kMaxRange;
  cam.dropout = kSpeckle;
  cam.wallDistance = U(3.3, 4.6);

  // Where the camera and the person stand.
  ts::BodyShape shape;
  shape.cameraHeight = U(1.0, 1.5);
  shape.standZ = U(1.5, 3.0);
  const double halfView = shape.standZ * kCx / kFx;
  shape.standX = U(-0.25, 0.25) * halfView;

  // Arms (0 the person's left, at +x of the image): from hanging down to
  // raised, from out to the side to reaching towards the camera, the elbow
  // bent down, out or forward. One arm of the special scenarios is stretched
  // out sideways so that its hand can sit at or beyond the border.
  const int specialSide = uni(rng) < 0.5 ? 0 : 1;
  ArmPlan plans[2];
  for (int s = 0; s < 2; ++s)
  {
    const double side = s == 0 ? 1.0 : -1.0;
    ArmPlan& plan = plans[s];
    if (frame.scenario != Scenario::Plain && s == specialSide)
    {
      plan.reach = U(0.58, 0.62) * armDirection(U(-15.0, 25.0), U(0.0, 20.0), side);
      plan.elbowHint = Vec3(0, -1, 0);
    }
    else
    {
      plan.reach = U(0.30, 0.62) * armDirection(U(-70.0, 50.0), U(10.0, 90.0), side);
      plan.elbowHint = Vec3(side * U(0.0, 1.0), -1.0, U(0.0, 0.6));
    }
    plan.hand.shape = uni(rng) < 0.5 ? ts::HandShape::Open : ts::HandShape::Closed;
    // The palm faces the camera, turned a little.
    plan.hand.palmNormal = Vec3(U(-0.6, 0.6), U(-0.4, 0.4), -1.0);
  }
  frame.left_open = plans[0].hand.shape == ts::HandShape::Open;
  frame.right_open = plans[1].hand.shape == ts::HandShape::Open;

  ts::BodyPose pose = poseOf(shape, plans);
  // Slide the person sideways so that the chosen hand lands where the
  // scenario wants it: on the border, or beyond it.
  if (frame.scenario == Scenario::Border || frame.scenario == Scenario::OutOfView)
  {
    const Vec3 hand = ts::toOptical(shape, pose.joints[specialSide == 0 ? ts::J_LEFT_HAND : ts::J_RIGHT_HAND]);
    const bool rightEdge = specialSide == 0;  // the person's left arm reaches out to +x
    const double targetU = frame.scenario == Scenario::Border ? U(-10.0, 25.0) : U(-130.0, -60.0);
    const double u = rightEdge ? double(kWidth - 1) - targetU : targetU;
    shape.standX += (u - kCx) * hand.z() / kFx - hand.x();
    pose = poseOf(shape, plans);
  }
  frame.distance = shape.standZ;

  // The skeleton a tracker reports, with its wobble.
  const uint64_t noiseSeed = (uint64_t(seed) << 32) ^ uint64_t(index);
  body_msgs::SkeletonsPtr skels(new body_msgs::Skeletons);
  skels->header.seq = index + 1;
  skels->header.stamp = ros::Time(1000.0 + index / 30.0);
  skels->header.frame_id = "camera_rgb_optical_frame";
  skels->skeletons.push_back(ts::makeSkeleton(shape, pose, kJointJitter, noiseSeed));

  // The depth image: shadows, quantised depth and speckle from the camera
  // model; then the columns at the left border, dull patches on the wall and
  // floor, and for a lost hand everything near where the tracker reports it.
  ts::DepthImage image;
  ts::renderDepth(cam, shape.cameraHeight, ts::bodyPrimitives(shape, pose), noiseSeed, image);
  const int patches = int(U(2.0, 7.0));
  for (int k = 0; k < patches; ++k)
  {
    const double pu = U(0.0, kWidth), pv = U(0.0, kHeight), ru = U(8.0, 45.0), rv = U(6.0, 35.0);
    for (int v = std::max(0, int(pv - rv)); v <= std::min(int(kHeight) - 1, int(pv + rv)); ++v)
      for (int u = std::max(0, int(pu - ru)); u <= std::min(int(kWidth) - 1, int(pu + ru)); ++u)
      {
        const double du = (u - pu) / ru, dv = (v - pv) / rv;
        const size_t i = size_t(v) * kWidth + u;
        if (du * du + dv * dv < 1.0 && (image.part[i] == ts::PART_WALL || image.part[i] == ts::PART_FLOOR))
          clearPixel(image, i);
      }
  }
  const ts::Joint lostJoint = specialSide == 0 ? ts::J_LEFT_HAND : ts::J_RIGHT_HAND;
  const Vec3 lostAt = ts::skeletonJoint(skels->skeletons[0], lostJoint);
  for (uint32_t v = 0; v < kHeight; ++v)
    for (uint32_t u = 0; u < kWidth; ++u)
    {
      const size_t i = size_t(v) * kWidth + u;
      if (!std::isfinite(image.z[i]))
        continue;
      if (u < uint32_t(kInvalidLeftColumns) ||
          (frame.scenario == Scenario::LostHand &&
           (ts::backProject(cam, u, v, image.z[i]) - lostAt).norm() < kLostHandRadius))
        clearPixel(image, i);
      else
        ++frame.valid_points;
    }

  sensor_msgs::PointCloud2Ptr cloud(new sensor_msgs::PointCloud2);
  ts::fillCloud(cam, image, *cloud);
  cloud->header = skels->header;

  frame.cloud = cloud;
  frame.skeletons = skels;
  return frame;
}

}  // namespace tavrel_kinect_bench

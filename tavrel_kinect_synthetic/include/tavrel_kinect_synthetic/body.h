/*
 * The synthetic person: body dimensions, a pose (joint positions and hand
 * shapes), arm inverse kinematics, and the simple solids (spheres, capsules,
 * boxes) that make up the body's surface.
 *
 * Body frame, metres: x towards the camera image's right (the person faces
 * the camera, so the person's left side is at +x), y up from the floor, z
 * away from the camera (depth). The camera sits at (0, cameraHeight, 0) and
 * looks along +z; its optical frame is (x, cameraHeight - y, z).
 */
#ifndef TAVREL_KINECT_SYNTHETIC_BODY_H
#define TAVREL_KINECT_SYNTHETIC_BODY_H

#include <array>
#include <cstdint>
#include <vector>

#include <Eigen/Core>

namespace tavrel_kinect_synthetic
{

typedef Eigen::Vector3d Vec3;

/** The fifteen joints of a tracked skeleton, in the order of body_msgs/Skeleton. */
enum Joint
{
  J_HEAD = 0,
  J_NECK,
  J_RIGHT_HAND,
  J_LEFT_HAND,
  J_RIGHT_SHOULDER,
  J_LEFT_SHOULDER,
  J_RIGHT_ELBOW,
  J_LEFT_ELBOW,
  J_TORSO,
  J_LEFT_HIP,
  J_RIGHT_HIP,
  J_LEFT_KNEE,
  J_RIGHT_KNEE,
  J_LEFT_FOOT,
  J_RIGHT_FOOT,
  J_COUNT
};

/** Name of a joint as in body_msgs/Skeleton ("head", "left_hand", ...). */
const char* jointName(Joint j);

enum class HandShape
{
  Open,   ///< flat palm with spread fingers
  Closed  ///< compact fist
};

/** What each rendered pixel shows; tests use it to find the hands' points. */
enum Part : uint8_t
{
  PART_NONE = 0,  ///< no depth (NaN)
  PART_WALL,
  PART_FLOOR,
  PART_HEAD,
  PART_TRUNK,
  PART_LEGS,
  PART_LEFT_ARM,
  PART_RIGHT_ARM,
  PART_LEFT_HAND,
  PART_RIGHT_HAND,
  PART_COUNT
};

/** Sizes of the person and where the person and the camera stand, metres. */
struct BodyShape
{
  double cameraHeight = 1.30;  ///< height of the camera's optical centre above the floor
  double standX = 0.0;         ///< sideways position of the body's centre line
  double standZ = 2.0;         ///< distance of the body's centre plane from the camera
  double shoulderHalfWidth = 0.19;
  double shoulderHeight = 1.42;
  double neckHeight = 1.52;
  double headHeight = 1.66;  ///< centre of the head
  double headRadius = 0.105;
  double torsoHeight = 1.18;  ///< the tracker's torso joint, mid-chest
  double trunkHalfDepth = 0.10;
  double hipHalfWidth = 0.10;
  double hipHeight = 0.95;
  double kneeHeight = 0.52;
  double footHeight = 0.08;
  double upperArm = 0.30;  ///< shoulder to elbow
  double forearm = 0.32;   ///< elbow to the hand joint (the palm's centre)
};

/** One hand: position of the palm's centre, shape and palm orientation. */
struct HandPose
{
  HandShape shape = HandShape::Open;
  Vec3 palmNormal = Vec3(0, 0, -1);  ///< direction the palm faces (towards the camera by default)
  Vec3 pointing = Vec3::Zero();      ///< direction the fingers point (wrist bent); zero: along the forearm
};

/** Unit direction from the wrist to the fingers of a hand at @p hand on a forearm from @p elbow. */
Vec3 handAxis(const Vec3& elbow, const Vec3& hand, const HandPose& hp);

/** A full pose: every joint in the body frame, plus both hands. */
struct BodyPose
{
  std::array<Vec3, J_COUNT> joints;
  HandPose leftHand, rightHand;
};

/** The joints that do not move in the scripted motion (trunk, head, legs, shoulders). */
BodyPose restingTrunk(const BodyShape& shape);

/**
 * Two-bone arm: elbow and hand positions that put the hand as close to
 * @p target as the arm reaches, with the elbow bent towards @p elbowHint.
 * The bone lengths stay exactly those of @p shape.
 */
void solveArm(const BodyShape& shape, const Vec3& shoulder, const Vec3& target, const Vec3& elbowHint,
              Vec3& elbow, Vec3& hand);

/** A solid of the body surface, in the camera's optical frame. */
struct Primitive
{
  enum Type
  {
    SPHERE,   ///< centre a, radius
    CAPSULE,  ///< segment a-b, radius
    BOX       ///< centre a, axes (columns) with half extents
  };
  Type type = SPHERE;
  Vec3 a = Vec3::Zero(), b = Vec3::Zero();
  double radius = 0.0;
  Eigen::Matrix3d axes = Eigen::Matrix3d::Identity();
  Vec3 halfExtents = Vec3::Zero();
  Part part = PART_NONE;
  uint32_t rgb = 0;  ///< 0xRRGGBB

  /** Centre and radius of a sphere that contains the solid. */
  void bounds(Vec3& centre, double& r) const;
};

/** Body frame to the camera's optical frame. */
Vec3 toOptical(const BodyShape& shape, const Vec3& p);

/** The solids of the person in @p pose, in the optical frame. */
std::vector<Primitive> bodyPrimitives(const BodyShape& shape, const BodyPose& pose);

/** The solids of one hand (palm centre @p hand, forearm from @p elbow), in the optical frame. */
void handPrimitives(const BodyShape& shape, const Vec3& elbow, const Vec3& hand, const HandPose& hp, bool left,
                    std::vector<Primitive>& out);

}  // namespace tavrel_kinect_synthetic

#endif  // TAVREL_KINECT_SYNTHETIC_BODY_H

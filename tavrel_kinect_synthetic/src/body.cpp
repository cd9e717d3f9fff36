/*
 * Models the synthetic person as joints and then as simple coloured solids. Positions are in
 * metres in a frame with y up from the floor, the person's left at larger x and the camera on the
 * side of smaller z. Script::poseAt takes the joints of restingTrunk and then bends each arm with
 * solveArm. bodyPrimitives covers a finished pose with spheres, capsules and boxes, leaving the
 * hands to handPrimitives, and converts each solid to the camera's frame with toOptical. Both arms
 * must therefore be placed before the solids are made.
 */
#include "tavrel_kinect_synthetic/body.h"

#include <algorithm>
#include <cmath>

#include <Eigen/Geometry>
#include <body_msgs/skeleton_joints.h>

namespace tavrel_kinect_synthetic
{

namespace
{
const uint32_t kSkin = 0xe0ac8c;
const uint32_t kShirt = 0x2a5aa0;
const uint32_t kTrousers = 0x32323c;
const uint32_t kHair = 0x4a3020;

/** A unit vector orthogonal to @p u, as close to @p wanted as possible (falls back to @p fallback). */
Vec3 orthogonalTo(const Vec3& u, const Vec3& wanted, const Vec3& fallback)
{
  // Leaves only the part of wanted orthogonal to u, which holds only if u has unit length.
  Vec3 w = wanted - wanted.dot(u) * u;
  if (w.norm() < 1e-6)
    w = fallback - fallback.dot(u) * u;
  // Reached when wanted and fallback are both parallel to u, as for an arm straight down with a
  // vertical hint; normalising the near-zero rest would give a meaningless direction.
  if (w.norm() < 1e-6)
    w = u.unitOrthogonal();
  return w.normalized();
}

Primitive sphere(const Vec3& c, double r, Part part, uint32_t rgb)
{
  Primitive p;
  p.type = Primitive::SPHERE;
  p.a = c;
  p.radius = r;
  p.part = part;
  p.rgb = rgb;
  return p;
}

Primitive capsule(const Vec3& a, const Vec3& b, double r, Part part, uint32_t rgb)
{
  Primitive p;
  p.type = Primitive::CAPSULE;
  p.a = a;
  p.b = b;
  p.radius = r;
  p.part = part;
  p.rgb = rgb;
  return p;
}

// The columns of axes must be orthonormal, because the renderer uses the transpose as the inverse.
// Each entry of half belongs to the column of the same index.
Primitive box(const Vec3& c, const Eigen::Matrix3d& axes, const Vec3& half, Part part, uint32_t rgb)
{
  Primitive p;
  p.type = Primitive::BOX;
  p.a = c;
  p.axes = axes;
  p.halfExtents = half;
  p.part = part;
  p.rgb = rgb;
  return p;
}

/** Rotates @p d (in the plane of @p u and @p v) by @p deg degrees from u towards v. */
Vec3 fan(const Vec3& u, const Vec3& v, double deg)
{
  // The result has unit length only if u and v are orthonormal. A negative angle turns away from
  // v.
  const double a = deg * M_PI / 180.0;
  return std::cos(a) * u + std::sin(a) * v;
}
}  // namespace

// Joint values index the message's field table directly. This checks only the count, so the order
// has to be kept in step by hand.
static_assert(J_COUNT == body_msgs::kSkeletonJointCount, "Joint numbers the joints of body_msgs/Skeleton");

const char* jointName(Joint j)
{
  return (j >= 0 && j < J_COUNT) ? body_msgs::kSkeletonJointFields[j].name : "?";
}

Vec3 toOptical(const BodyShape& shape, const Vec3& p)
{
  // The optical y axis points down from the camera: with the camera at 1.0, a point 1.4 above the
  // floor gets y = -0.4.
  return Vec3(p.x(), shape.cameraHeight - p.y(), p.z());
}

// Gives a sphere enclosing the solid. A capsule with ends 0.4 apart and radius 0.05 gets 0.25; a
// box gets its half diagonal, which holds for any orientation.
void Primitive::bounds(Vec3& centre, double& r) const
{
  switch (type)
  {
    case SPHERE:
      centre = a;
      r = radius;
      break;
    case CAPSULE:
      centre = 0.5 * (a + b);
      r = 0.5 * (b - a).norm() + radius;
      break;
    case BOX:
      centre = a;
      r = halfExtents.norm();
      break;
  }
}

BodyPose restingTrunk(const BodyShape& s)
{
  BodyPose pose;
  const double x = s.standX, z = s.standZ;
  pose.joints[J_HEAD] = Vec3(x, s.headHeight, z);
  pose.joints[J_NECK] = Vec3(x, s.neckHeight, z);
  pose.joints[J_TORSO] = Vec3(x, s.torsoHeight, z);
  pose.joints[J_RIGHT_SHOULDER] = Vec3(x - s.shoulderHalfWidth, s.shoulderHeight, z);
  pose.joints[J_LEFT_SHOULDER] = Vec3(x + s.shoulderHalfWidth, s.shoulderHeight, z);
  pose.joints[J_RIGHT_HIP] = Vec3(x - s.hipHalfWidth, s.hipHeight, z);
  pose.joints[J_LEFT_HIP] = Vec3(x + s.hipHalfWidth, s.hipHeight, z);
  pose.joints[J_RIGHT_KNEE] = Vec3(x - s.hipHalfWidth, s.kneeHeight, z);
  pose.joints[J_LEFT_KNEE] = Vec3(x + s.hipHalfWidth, s.kneeHeight, z);
  // The feet lie 5 cm nearer to the camera than the hips.
  pose.joints[J_RIGHT_FOOT] = Vec3(x - s.hipHalfWidth, s.footHeight, z - 0.05);
  pose.joints[J_LEFT_FOOT] = Vec3(x + s.hipHalfWidth, s.footHeight, z - 0.05);
  // Arms hanging straight down until the script places them.
  const double reach = s.upperArm + s.forearm;
  pose.joints[J_RIGHT_ELBOW] = pose.joints[J_RIGHT_SHOULDER] - Vec3(0, s.upperArm, 0);
  pose.joints[J_LEFT_ELBOW] = pose.joints[J_LEFT_SHOULDER] - Vec3(0, s.upperArm, 0);
  pose.joints[J_RIGHT_HAND] = pose.joints[J_RIGHT_SHOULDER] - Vec3(0, reach, 0);
  pose.joints[J_LEFT_HAND] = pose.joints[J_LEFT_SHOULDER] - Vec3(0, reach, 0);
  return pose;
}

// Shoulder, elbow and hand form a triangle with sides a, b and d, and the law of cosines gives the
// angle at the shoulder. With a = b = d = 0.3 the cosine is 0.5, so the elbow lies 0.15 along the
// line to the target and about 0.26 to the side. The shoulder is read again after elbow is
// written, so the two must not be the same object.
void solveArm(const BodyShape& s, const Vec3& shoulder, const Vec3& target, const Vec3& elbowHint, Vec3& elbow,
              Vec3& hand)
{
  const double a = s.upperArm, b = s.forearm;
  Vec3 toTarget = target - shoulder;
  double d = toTarget.norm();
  const Vec3 u = d > 1e-9 ? Vec3(toTarget / d) : Vec3(0, -1, 0);
  // Out of reach: the arm points at the target, straight. Too close: the
  // elbow folds as far as it can.
  d = std::min(std::max(d, std::fabs(a - b) + 1e-6), a + b);
  // The lower limit on d keeps the divisor above zero even for equal bone lengths; the clamps
  // absorb rounding when the arm is straight.
  const double cosAlpha = std::max(-1.0, std::min(1.0, (a * a + d * d - b * b) / (2.0 * a * d)));
  const double sinAlpha = std::sqrt(std::max(0.0, 1.0 - cosAlpha * cosAlpha));
  const Vec3 w = orthogonalTo(u, elbowHint, Vec3(0, -1, 0));
  elbow = shoulder + a * (cosAlpha * u + sinAlpha * w);
  // Uses the limited d: with a reach of 0.55 and a target 0.8 away, the hand stops at 0.55.
  hand = shoulder + d * u;
}

// A zero pointing vector means an unbent wrist, so the hand continues the forearm.
Vec3 handAxis(const Vec3& elbow, const Vec3& hand, const HandPose& hp)
{
  if (hp.pointing.norm() > 1e-9)
    return hp.pointing.normalized();
  const Vec3 u = hand - elbow;
  return u.norm() > 1e-9 ? Vec3(u.normalized()) : Vec3(0, -1, 0);
}

void handPrimitives(const BodyShape& s, const Vec3& elbow, const Vec3& hand, const HandPose& hp, bool left,
                    std::vector<Primitive>& out)
{
  const Part part = left ? PART_LEFT_HAND : PART_RIGHT_HAND;
  const Vec3 u = handAxis(elbow, hand, hp);
  const Vec3 n = orthogonalTo(u, hp.palmNormal, Vec3(0, 0, -1));
  // v points to the thumb's side of the hand.
  const Vec3 v = left ? Vec3(u.cross(n)) : Vec3(n.cross(u));
  auto opt = [&s](const Vec3& p) { return toOptical(s, p); };
  // Directions only flip y; adding the camera height, as for points, would distort them.
  auto optDir = [](const Vec3& d) { return Vec3(d.x(), -d.y(), d.z()); };

  if (hp.shape == HandShape::Closed)
  {
    // Fist: the curled fingers make a compact block no wider than the palm,
    // the thumb folded across its front.
    out.push_back(capsule(opt(hand - 0.025 * u), opt(hand + 0.03 * u), 0.042, part, kSkin));
    // Its surface stands about 7 mm proud of the fist on the palm side.
    out.push_back(sphere(opt(hand + 0.01 * u + 0.015 * v + 0.03 * n), 0.016, part, kSkin));
    return;
  }

  // Column order matches the half extents below: length, width, thickness. Flipping y keeps the
  // columns orthonormal.
  Eigen::Matrix3d axes;
  axes.col(0) = optDir(u);
  axes.col(1) = optDir(v);
  axes.col(2) = optDir(n);
  out.push_back(box(opt(hand), axes, Vec3(0.05, 0.043, 0.013), part, kSkin));
  // Fingers fanned out from the knuckles, index finger on the thumb's side.
  struct Finger
  {
    double across, angle, length;
  };
  // Offsets and angles are positive towards the thumb. The first two fingers are 0.021 apart at
  // the knuckles and about 0.034 at the tips, measured across the hand.
  const Finger fingers[4] = { { 0.032, 16.0, 0.075 }, { 0.011, 5.0, 0.083 }, { -0.011, -6.0, 0.078 },
                              { -0.032, -18.0, 0.063 } };
  for (const Finger& f : fingers)
  {
    // Starts 3 mm inside the palm's front edge at 0.05, so no gap shows.
    const Vec3 base = hand + 0.047 * u + f.across * v;
    out.push_back(capsule(opt(base), opt(base + f.length * fan(u, v, f.angle)), 0.0085, part, kSkin));
  }
  const Vec3 thumbBase = hand - 0.02 * u + 0.04 * v;
  out.push_back(capsule(opt(thumbBase), opt(thumbBase + 0.06 * fan(u, v, 58.0)), 0.011, part, kSkin));
}

std::vector<Primitive> bodyPrimitives(const BodyShape& s, const BodyPose& pose)
{
  std::vector<Primitive> out;
  // Enough without regrowth: 12 solids for head, trunk and legs, plus at most 8 per arm with an
  // open hand.
  out.reserve(40);
  const auto& J = pose.joints;
  auto opt = [&s](const Vec3& p) { return toOptical(s, p); };
  const Eigen::Matrix3d I = Eigen::Matrix3d::Identity();

  // Head with a little hair on top, neck.
  out.push_back(sphere(opt(J[J_HEAD]), s.headRadius, PART_HEAD, kSkin));
  // Shifted up and back and slightly smaller, so the skin sphere stays in front at the face.
  out.push_back(sphere(opt(J[J_HEAD] + Vec3(0, 0.03, 0.02)), s.headRadius * 0.98, PART_HEAD, kHair));
  out.push_back(capsule(opt(J[J_NECK] - Vec3(0, 0.07, 0)), opt(J[J_HEAD] - Vec3(0, 0.06, 0)), 0.055, PART_HEAD,
                        kSkin));

  // Trunk: chest box between shoulders and hips, rounded across the shoulders.
  const double top = s.shoulderHeight + 0.04, bottom = s.hipHeight - 0.02;
  // Placed from the shape, not the joints, so moving the joints alone does not move this box.
  const Vec3 trunkCentre(s.standX, 0.5 * (top + bottom), s.standZ);
  out.push_back(box(opt(trunkCentre), I, Vec3(s.shoulderHalfWidth - 0.03, 0.5 * (top - bottom), s.trunkHalfDepth),
                    PART_TRUNK, kShirt));
  out.push_back(capsule(opt(J[J_RIGHT_SHOULDER]), opt(J[J_LEFT_SHOULDER]), 0.065, PART_TRUNK, kShirt));
  // Overlaps the chest box by 7 cm in height; being 1 cm shallower, it stays behind the shirt
  // there.
  out.push_back(box(opt(Vec3(s.standX, s.hipHeight - 0.03, s.standZ)), I,
                    Vec3(s.hipHalfWidth + 0.06, 0.08, s.trunkHalfDepth - 0.01), PART_LEGS, kTrousers));

  // Legs.
  for (int side = 0; side < 2; ++side)
  {
    const Vec3& hip = J[side ? J_LEFT_HIP : J_RIGHT_HIP];
    const Vec3& knee = J[side ? J_LEFT_KNEE : J_RIGHT_KNEE];
    const Vec3& foot = J[side ? J_LEFT_FOOT : J_RIGHT_FOOT];
    out.push_back(capsule(opt(hip - Vec3(0, 0.03, 0)), opt(knee), 0.075, PART_LEGS, kTrousers));
    out.push_back(capsule(opt(knee), opt(foot + Vec3(0, 0.02, 0)), 0.058, PART_LEGS, kTrousers));
    // The shoe reaches 0.18 in front of the foot joint and 0.06 behind it.
    out.push_back(box(opt(foot + Vec3(0, -0.03, -0.06)), I, Vec3(0.045, 0.035, 0.12), PART_LEGS, 0x202020));
  }

  // Arms: upper arm, forearm up to the wrist, then the hand.
  for (int side = 0; side < 2; ++side)
  {
    const bool left = side == 1;
    const Vec3& shoulder = J[left ? J_LEFT_SHOULDER : J_RIGHT_SHOULDER];
    const Vec3& elbow = J[left ? J_LEFT_ELBOW : J_RIGHT_ELBOW];
    const Vec3& hand = J[left ? J_LEFT_HAND : J_RIGHT_HAND];
    const Part arm = left ? PART_LEFT_ARM : PART_RIGHT_ARM;
    const HandPose& hp = left ? pose.leftHand : pose.rightHand;
    // The hand joint is the palm's centre and 0.05 its half length, so the forearm ends at the
    // palm's rear edge even when the wrist is bent.
    const Vec3 wrist = hand - 0.05 * handAxis(elbow, hand, hp);
    out.push_back(capsule(opt(shoulder), opt(elbow), 0.047, arm, kShirt));
    out.push_back(capsule(opt(elbow), opt(wrist), 0.036, arm, kSkin));
    handPrimitives(s, elbow, hand, hp, left, out);
  }
  return out;
}

}  // namespace tavrel_kinect_synthetic

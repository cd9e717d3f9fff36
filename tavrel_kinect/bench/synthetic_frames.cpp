#include "synthetic_frames.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <Eigen/Geometry>
#include <sensor_msgs/PointField.h>

namespace tavrel_kinect_bench
{

namespace
{
typedef Eigen::Vector3d V3;

const float kNaN = std::numeric_limits<float>::quiet_NaN();
/** The projector sits this far beside the depth camera: it casts the shadows. */
const double kProjectorBaseline = 0.075;
/** Depth beyond which the camera reports nothing, metres. */
const double kMaxRange = 4.0;
/** Columns at the left border that never carry depth. */
const uint32_t kInvalidLeftColumns = 8;

enum Material : uint8_t
{
  kNone = 0,
  kSkin,
  kShirt,
  kTrousers,
  kHair,
  kWall,
  kFloor
};

/** A capsule (segment a-b, radius r), a sphere (a == b) or an oriented box. */
struct Primitive
{
  enum Kind
  {
    Capsule,
    Box
  } kind;
  V3 a, b;        // capsule ends
  double r = 0;   // capsule radius
  V3 centre;      // box centre
  V3 axis[3];     // box axes (orthonormal)
  V3 half;        // box half extents
  Material material;

  V3 boundCentre() const { return kind == Capsule ? V3(0.5 * (a + b)) : centre; }
  double boundRadius() const { return kind == Capsule ? 0.5 * (b - a).norm() + r : half.norm(); }

  /** Distance along the unit ray @p rd from the origin to the first hit, or -1. */
  double intersect(const V3& rd) const
  {
    if (kind == Capsule)
    {
      const V3 ba = b - a;
      const V3 oc = -a;
      const double baba = ba.dot(ba);
      if (baba == 0.0)
        return sphere(rd, a, r);
      const double bard = ba.dot(rd), baoc = ba.dot(oc), rdoc = rd.dot(oc), ococ = oc.dot(oc);
      const double qa = baba - bard * bard;
      const double qb = baba * rdoc - baoc * bard;
      const double qc = baba * ococ - baoc * baoc - r * r * baba;
      const double h = qb * qb - qa * qc;
      if (h < 0.0 || qa == 0.0)
        return -1.0;
      const double t = (-qb - std::sqrt(h)) / qa;
      const double y = baoc + t * bard;
      if (y > 0.0 && y < baba)
        return t;
      return sphere(rd, y <= 0.0 ? a : b, r);
    }
    double tmin = -1e30, tmax = 1e30;
    for (int i = 0; i < 3; ++i)
    {
      const double o = -centre.dot(axis[i]);
      const double d = rd.dot(axis[i]);
      if (std::fabs(d) < 1e-12)
      {
        if (std::fabs(o) > half[i])
          return -1.0;
        continue;
      }
      double t1 = (-half[i] - o) / d, t2 = (half[i] - o) / d;
      if (t1 > t2)
        std::swap(t1, t2);
      tmin = std::max(tmin, t1);
      tmax = std::min(tmax, t2);
    }
    if (tmax < std::max(tmin, 0.0))
      return -1.0;
    return tmin;
  }

  static double sphere(const V3& rd, const V3& c, double r)
  {
    const double b = rd.dot(c);
    const double h = b * b - (c.dot(c) - r * r);
    if (h < 0.0)
      return -1.0;
    return b - std::sqrt(h);
  }
};

Primitive capsule(const V3& a, const V3& b, double r, Material m)
{
  Primitive p;
  p.kind = Primitive::Capsule;
  p.a = a;
  p.b = b;
  p.r = r;
  p.material = m;
  return p;
}

Primitive box(const V3& c, const V3& x, const V3& y, const V3& z, const V3& half, Material m)
{
  Primitive p;
  p.kind = Primitive::Box;
  p.centre = c;
  p.axis[0] = x;
  p.axis[1] = y;
  p.axis[2] = z;
  p.half = half;
  p.material = m;
  return p;
}

/** Unit direction of the pixel ray through column @p u, row @p v. */
const V3& pixelRay(uint32_t u, uint32_t v)
{
  static const std::vector<V3> rays = [] {
    std::vector<V3> r(size_t(kWidth) * kHeight);
    for (uint32_t row = 0; row < kHeight; ++row)
      for (uint32_t col = 0; col < kWidth; ++col)
        r[size_t(row) * kWidth + col] = V3((col - kCx) / kFx, (row - kCy) / kFy, 1.0).normalized();
    return r;
  }();
  return rays[size_t(v) * kWidth + u];
}

double projectU(const V3& p) { return kCx + kFx * p.x() / p.z(); }

/** Direction in the camera frame: @p el up from horizontal, @p az from outward (0) to toward the camera (90). */
V3 armDirection(double el_deg, double az_deg, double side)
{
  const double el = el_deg * M_PI / 180.0, az = az_deg * M_PI / 180.0;
  return V3(side * std::cos(el) * std::cos(az), -std::sin(el), -std::cos(el) * std::sin(az)).normalized();
}

struct Arm
{
  V3 shoulder, elbow, wrist, hand;
  V3 forearm;  // unit, elbow to wrist
  bool open = false;
};

void addHand(const Arm& arm, std::mt19937& rng, std::vector<Primitive>& prims)
{
  const V3 f = arm.forearm;
  prims.push_back(capsule(arm.elbow, arm.wrist, 0.035, kSkin));
  if (!arm.open)
  {
    prims.push_back(capsule(arm.wrist, arm.hand, 0.03, kSkin));
    prims.push_back(capsule(arm.hand, arm.hand, 0.045, kSkin));
    return;
  }
  // The palm faces the camera as far as the forearm allows, twisted a little.
  V3 normal = V3(0, 0, -1) - f * -f.z();
  if (normal.norm() < 1e-3)
    normal = V3(1, 0, 0) - f * f.x();
  normal.normalize();
  std::uniform_real_distribution<double> twist(-40.0, 40.0);
  normal = Eigen::AngleAxisd(twist(rng) * M_PI / 180.0, f) * normal;
  const V3 across = normal.cross(f).normalized();
  prims.push_back(box(arm.hand, f, across, normal, V3(0.045, 0.042, 0.013), kSkin));
  std::uniform_real_distribution<double> spread(4.0, 14.0);
  const double step = spread(rng) * M_PI / 180.0;
  for (int k = 0; k < 4; ++k)
  {
    const double off = -0.03 + 0.02 * k;
    const V3 base = arm.hand + 0.04 * f + off * across;
    const V3 dir = Eigen::AngleAxisd((k - 1.5) * step, normal) * f;
    prims.push_back(capsule(base, base + 0.075 * dir, 0.009, kSkin));
  }
  const V3 thumb_base = arm.hand - 0.01 * f + 0.04 * across;
  prims.push_back(capsule(thumb_base, thumb_base + 0.06 * (across + 0.6 * f).normalized(), 0.011, kSkin));
}

Arm buildArm(const V3& shoulder, double side, double el1, double az1, double el2, double az2, bool open)
{
  Arm arm;
  arm.shoulder = shoulder;
  arm.elbow = shoulder + 0.30 * armDirection(el1, az1, side);
  arm.forearm = armDirection(el2, az2, side);
  arm.wrist = arm.elbow + 0.27 * arm.forearm;
  arm.hand = arm.wrist + 0.08 * arm.forearm;
  arm.open = open;
  return arm;
}

body_msgs::SkeletonJoint joint(const V3& p, std::normal_distribution<double>& jitter, std::mt19937& rng)
{
  body_msgs::SkeletonJoint j;
  j.position.x = p.x() + jitter(rng);
  j.position.y = p.y() + jitter(rng);
  j.position.z = p.z() + jitter(rng);
  j.confidence = 1.0f;
  return j;
}

uint32_t colourOf(Material m, uint32_t shirt, uint32_t u, uint32_t v)
{
  switch (m)
  {
    case kSkin:
      return 0xE0AC69;
    case kShirt:
      return shirt;
    case kTrousers:
      return 0x2B3A55;
    case kHair:
      return 0x3B2A1A;
    case kWall:
      return ((u / 40 + v / 40) % 2) ? 0xC8C8C0 : 0xB0B0A8;
    case kFloor:
      return 0x7A5C3E;
    default:
      return 0;
  }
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

  // The person: torso depth, lateral place, turn about the vertical axis.
  const double camera_height = U(0.8, 1.2);
  const double depth = U(1.5, 3.0);
  const double half_view = depth * kCx / kFx;
  double x0 = U(-0.45, 0.45) * half_view;
  const double yaw = U(-20.0, 20.0) * M_PI / 180.0;
  const Eigen::Matrix3d turn = Eigen::AngleAxisd(yaw, V3::UnitY()).toRotationMatrix();
  auto at = [&](double side_x, double height, double forward) -> V3 {
    // forward is toward the camera (negative z)
    return V3(x0, camera_height, depth) + turn * V3(side_x, -height, -forward);
  };

  // Arms: user's left at +x of the image. Poses range from hanging down to
  // raised, from out to the side to reaching toward the camera.
  const int special_side = (uni(rng) < 0.5) ? 0 : 1;  // 0 left, 1 right
  Arm arms[2];
  for (int s = 0; s < 2; ++s)
  {
    const double side = s == 0 ? 1.0 : -1.0;
    const V3 shoulder = at(side * 0.19, 1.42, 0.0);
    double el1 = U(-80.0, 60.0), az1 = U(0.0, 90.0), el2 = U(-60.0, 80.0), az2 = U(20.0, 140.0);
    if (frame.scenario != Scenario::Plain && s == special_side)
    {
      // Stretched out sideways, so the hand can sit at or beyond the border.
      el1 = U(-15.0, 25.0);
      az1 = U(0.0, 20.0);
      el2 = el1 + U(-10.0, 10.0);
      az2 = U(0.0, 20.0);
    }
    const bool open = uni(rng) < 0.5;
    arms[s] = buildArm(shoulder, side, el1, az1, el2, az2, open);
  }
  frame.left_open = arms[0].open;
  frame.right_open = arms[1].open;

  // Slide the person so the chosen hand lands where the scenario wants it.
  if (frame.scenario == Scenario::Border || frame.scenario == Scenario::OutOfView)
  {
    const Arm& a = arms[special_side];
    const bool right_edge = special_side == 0;  // the user's left arm reaches out to +x
    const double target_u = frame.scenario == Scenario::Border ? U(-10.0, 25.0) : U(-130.0, -60.0);
    const double u = right_edge ? double(kWidth - 1) - target_u : target_u;
    const double shift = (u - kCx) * a.hand.z() / kFx - a.hand.x();
    x0 += shift;
    for (Arm& arm : arms)
    {
      for (V3* p : { &arm.shoulder, &arm.elbow, &arm.wrist, &arm.hand })
        p->x() += shift;
    }
  }
  frame.distance = depth;

  const uint32_t shirts[] = { 0xB03030, 0x3060B0, 0x30A050, 0xD0D0D0, 0x202020 };
  const uint32_t shirt = shirts[index % 5];

  const V3 head = at(0.0, 1.62, 0.0), neck = at(0.0, 1.47, 0.0), torso = at(0.0, 1.15, 0.0);
  const V3 hip[2] = { at(0.10, 0.92, 0.0), at(-0.10, 0.92, 0.0) };
  const V3 knee[2] = { at(0.11, 0.50, 0.02), at(-0.11, 0.50, 0.02) };
  const V3 foot[2] = { at(0.12, 0.08, 0.0), at(-0.12, 0.08, 0.0) };

  std::vector<Primitive> prims;
  prims.push_back(capsule(head, head, 0.11, kSkin));
  prims.push_back(capsule(head + V3(0, -0.03, 0.02), head + V3(0, -0.03, 0.02), 0.105, kHair));
  prims.push_back(capsule(neck, head, 0.05, kSkin));
  prims.push_back(box(torso, turn * V3::UnitX(), turn * V3::UnitY(), turn * V3::UnitZ(), V3(0.17, 0.27, 0.11), kShirt));
  prims.push_back(capsule(arms[0].shoulder, arms[1].shoulder, 0.06, kShirt));
  prims.push_back(capsule(hip[0], hip[1], 0.1, kTrousers));
  for (int s = 0; s < 2; ++s)
  {
    prims.push_back(capsule(hip[s], knee[s], 0.07, kTrousers));
    prims.push_back(capsule(knee[s], foot[s], 0.05, kTrousers));
    prims.push_back(capsule(arms[s].shoulder, arms[s].elbow, 0.045, kShirt));
    addHand(arms[s], rng, prims);
  }

  // Render: background (wall, floor), then the body by its screen rectangles.
  const size_t n = size_t(kWidth) * kHeight;
  std::vector<double> range(n);  // along the unit ray
  std::vector<uint8_t> material(n);
  const double wall = U(3.3, 4.6);
  for (uint32_t v = 0; v < kHeight; ++v)
    for (uint32_t u = 0; u < kWidth; ++u)
    {
      const V3 rd = pixelRay(u, v);
      double t = wall / rd.z();
      Material m = kWall;
      if (rd.y() > 0.0 && camera_height / rd.y() < t)
      {
        t = camera_height / rd.y();
        m = kFloor;
      }
      range[v * kWidth + u] = t;
      material[v * kWidth + u] = m;
    }
  for (const Primitive& p : prims)
  {
    const V3 c = p.boundCentre();
    const double r = p.boundRadius();
    if (c.z() - r < 0.05)
      continue;
    double umin = 1e9, umax = -1e9, vmin = 1e9, vmax = -1e9;
    for (double dx : { -r, r })
      for (double dy : { -r, r })
        for (double dz : { -r, r })
        {
          const V3 q = c + V3(dx, dy, dz);
          umin = std::min(umin, projectU(q));
          umax = std::max(umax, projectU(q));
          const double pv = kCy + kFy * q.y() / q.z();
          vmin = std::min(vmin, pv);
          vmax = std::max(vmax, pv);
        }
    const int u0 = std::max(0, int(std::floor(umin))), u1 = std::min(int(kWidth) - 1, int(std::ceil(umax)));
    const int v0 = std::max(0, int(std::floor(vmin))), v1 = std::min(int(kHeight) - 1, int(std::ceil(vmax)));
    for (int v = v0; v <= v1; ++v)
      for (int u = u0; u <= u1; ++u)
      {
        const double t = p.intersect(pixelRay(u, v));
        const size_t i = size_t(v) * kWidth + u;
        if (t > 0.0 && t < range[i])
        {
          range[i] = t;
          material[i] = p.material;
        }
      }
  }

  // Depth along the optical axis, then the holes a structured-light camera leaves.
  std::vector<double> z(n);
  for (uint32_t v = 0; v < kHeight; ++v)
    for (uint32_t u = 0; u < kWidth; ++u)
      z[v * kWidth + u] = range[v * kWidth + u] * pixelRay(u, v).z();
  std::vector<uint8_t> hole(n, 0);
  for (uint32_t v = 0; v < kHeight; ++v)
  {
    const size_t row = size_t(v) * kWidth;
    for (uint32_t u = 0; u < kInvalidLeftColumns; ++u)
      hole[row + u] = 1;
    for (uint32_t u = 1; u < kWidth; ++u)
    {
      const double near = z[row + u], far = z[row + u - 1];
      // Shadow of a near edge on what lies behind it, on the edge's left.
      if (far - near > 0.05)
      {
        const int w = int(std::lround(kFx * kProjectorBaseline * (1.0 / near - 1.0 / far)));
        for (int k = 1; k <= w && int(u) - k >= 0; ++k)
          if (z[row + u - k] > near + 0.05)
            hole[row + u - k] = 1;
      }
      // No depth on the jump itself, now and then.
      if (std::fabs(far - near) > 0.03 && uni(rng) < 0.3)
        hole[row + u] = 1;
    }
  }
  const int patches = int(U(2.0, 7.0));
  for (int k = 0; k < patches; ++k)
  {
    const double pu = U(0.0, kWidth), pv = U(0.0, kHeight), ru = U(8.0, 45.0), rv = U(6.0, 35.0);
    for (int v = std::max(0, int(pv - rv)); v <= std::min(int(kHeight) - 1, int(pv + rv)); ++v)
      for (int u = std::max(0, int(pu - ru)); u <= std::min(int(kWidth) - 1, int(pu + ru)); ++u)
      {
        const double du = (u - pu) / ru, dv = (v - pv) / rv;
        const size_t i = size_t(v) * kWidth + u;
        if (du * du + dv * dv < 1.0 && (material[i] == kWall || material[i] == kFloor))
          hole[i] = 1;
      }
  }

  // The skeleton, with the tracker's jitter.
  std::normal_distribution<double> jitter(0.0, 0.01);
  body_msgs::SkeletonsPtr skels(new body_msgs::Skeletons);
  skels->header.seq = index + 1;
  skels->header.stamp = ros::Time(1000.0 + index / 30.0);
  skels->header.frame_id = "camera_rgb_optical_frame";
  skels->skeletons.resize(1);
  body_msgs::Skeleton& sk = skels->skeletons[0];
  sk.playerid = 1;
  sk.head = joint(head, jitter, rng);
  sk.neck = joint(neck, jitter, rng);
  sk.torso = joint(torso, jitter, rng);
  sk.left_shoulder = joint(arms[0].shoulder, jitter, rng);
  sk.right_shoulder = joint(arms[1].shoulder, jitter, rng);
  sk.left_elbow = joint(arms[0].elbow, jitter, rng);
  sk.right_elbow = joint(arms[1].elbow, jitter, rng);
  sk.left_hand = joint(arms[0].hand, jitter, rng);
  sk.right_hand = joint(arms[1].hand, jitter, rng);
  sk.left_hip = joint(hip[0], jitter, rng);
  sk.right_hip = joint(hip[1], jitter, rng);
  sk.left_knee = joint(knee[0], jitter, rng);
  sk.right_knee = joint(knee[1], jitter, rng);
  sk.left_foot = joint(foot[0], jitter, rng);
  sk.right_foot = joint(foot[1], jitter, rng);

  // A hand the camera does not see (a dropout): nothing within 0.15 m of
  // where the tracker puts it.
  const body_msgs::SkeletonJoint& lost = special_side == 0 ? sk.left_hand : sk.right_hand;
  const V3 lost_at(lost.position.x, lost.position.y, lost.position.z);

  sensor_msgs::PointCloud2Ptr cloud(new sensor_msgs::PointCloud2);
  cloud->header = skels->header;
  const char* names[4] = { "x", "y", "z", "rgb" };
  const uint32_t offsets[4] = { 0, 4, 8, 16 };
  for (int k = 0; k < 4; ++k)
  {
    sensor_msgs::PointField f;
    f.name = names[k];
    f.offset = offsets[k];
    f.datatype = sensor_msgs::PointField::FLOAT32;
    f.count = 1;
    cloud->fields.push_back(f);
  }
  cloud->height = kHeight;
  cloud->width = kWidth;
  cloud->is_bigendian = false;
  cloud->point_step = kPointStep;
  cloud->row_step = kPointStep * kWidth;
  cloud->is_dense = false;
  cloud->data.assign(size_t(cloud->row_step) * kHeight, 0);

  for (uint32_t v = 0; v < kHeight; ++v)
    for (uint32_t u = 0; u < kWidth; ++u)
    {
      const size_t i = size_t(v) * kWidth + u;
      float xyz[3] = { kNaN, kNaN, kNaN };
      const double zi = z[i];
      // Noise grows with the square of the depth, as for structured light.
      const double sigma = 0.0012 + 0.0019 * (zi - 0.4) * (zi - 0.4);
      const bool speckle = uni(rng) < 0.01;
      const double zn = zi + sigma * std::max(-3.0, std::min(3.0, (uni(rng) + uni(rng) + uni(rng) - 1.5) * 2.0));
      if (!hole[i] && !speckle && zi <= kMaxRange)
      {
        const V3 p((u - kCx) / kFx * zn, (v - kCy) / kFy * zn, zn);
        if (!(frame.scenario == Scenario::LostHand && (p - lost_at).norm() < 0.15))
        {
          xyz[0] = float(p.x());
          xyz[1] = float(p.y());
          xyz[2] = float(p.z());
          ++frame.valid_points;
        }
      }
      uint8_t* dst = &cloud->data[i * kPointStep];
      std::memcpy(dst, xyz, sizeof(xyz));
      const uint32_t rgb = colourOf(Material(material[i]), shirt, u, v);
      std::memcpy(dst + 16, &rgb, 4);
    }

  frame.cloud = cloud;
  frame.skeletons = skels;
  return frame;
}

}  // namespace tavrel_kinect_bench

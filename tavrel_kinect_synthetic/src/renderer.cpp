#include "tavrel_kinect_synthetic/renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include <body_msgs/skeleton_joints.h>
#include <sensor_msgs/PointField.h>

namespace tavrel_kinect_synthetic
{

namespace
{
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const uint32_t kWallColour = 0xc8c8be;
const uint32_t kFloorColour = 0x7a5a3c;
/** A jump in depth larger than this between neighbouring pixels is an object's edge, metres. */
const double kEdgeJump = 0.1;

/** Distance along the unit ray @p d from the origin to the solid, or a negative number for a miss. */
double intersect(const Primitive& p, const Vec3& d)
{
  switch (p.type)
  {
    case Primitive::SPHERE:
    {
      const double b = d.dot(p.a);
      const double c = p.a.squaredNorm() - p.radius * p.radius;
      const double h = b * b - c;
      return h < 0.0 ? -1.0 : b - std::sqrt(h);
    }
    case Primitive::CAPSULE:
    {
      // Ray against the infinite cylinder, then the spherical caps.
      const Vec3 ba = p.b - p.a;
      const Vec3 oa = -p.a;
      const double baba = ba.dot(ba), bard = ba.dot(d), baoa = ba.dot(oa);
      const double rdoa = d.dot(oa), oaoa = oa.dot(oa);
      const double a = baba - bard * bard;
      double b = baba * rdoa - baoa * bard;
      double c = baba * oaoa - baoa * baoa - p.radius * p.radius * baba;
      double h = b * b - a * c;
      if (h < 0.0)
        return -1.0;
      // Along the axis (a = 0) the ray meets the cap it comes to first.
      double y = bard > 0.0 ? -1.0 : baba + 1.0;
      if (a > 1e-12)
      {
        const double t = (-b - std::sqrt(h)) / a;
        y = baoa + t * bard;
        if (y > 0.0 && y < baba)
          return t;
      }
      const Vec3 oc = (y <= 0.0) ? oa : Vec3(-p.b);
      b = d.dot(oc);
      c = oc.dot(oc) - p.radius * p.radius;
      h = b * b - c;
      return h > 0.0 ? -b - std::sqrt(h) : -1.0;
    }
    case Primitive::BOX:
    {
      // Slabs in the box's own axes.
      const Vec3 o = p.axes.transpose() * (-p.a);
      const Vec3 dir = p.axes.transpose() * d;
      double tmin = -1e30, tmax = 1e30;
      for (int i = 0; i < 3; ++i)
      {
        if (std::fabs(dir[i]) < 1e-12)
        {
          if (std::fabs(o[i]) > p.halfExtents[i])
            return -1.0;
          continue;
        }
        double t1 = (-p.halfExtents[i] - o[i]) / dir[i];
        double t2 = (p.halfExtents[i] - o[i]) / dir[i];
        if (t1 > t2)
          std::swap(t1, t2);
        tmin = std::max(tmin, t1);
        tmax = std::min(tmax, t2);
        if (tmin > tmax)
          return -1.0;
      }
      return tmin > 0.0 ? tmin : -1.0;
    }
  }
  return -1.0;
}

/** Pixel rectangle of the projection of a sphere; false when it is not wholly in front of the camera. */
bool sphereBounds(const CameraModel& cam, const Vec3& c, double r, double& u0, double& u1, double& v0, double& v1)
{
  const double zn = c.z() - r, zf = c.z() + r;
  if (zn < 0.05)
    return false;
  u0 = cam.cx + cam.fx * std::min((c.x() - r) / zn, (c.x() - r) / zf);
  u1 = cam.cx + cam.fx * std::max((c.x() + r) / zn, (c.x() + r) / zf);
  v0 = cam.cy + cam.fy * std::min((c.y() - r) / zn, (c.y() - r) / zf);
  v1 = cam.cy + cam.fy * std::max((c.y() + r) / zn, (c.y() + r) / zf);
  return true;
}

/**
 * Pixels that the solid's projection may cover, clipped to the image: the
 * two end spheres of a capsule, the eight corners of a box. A solid that
 * reaches behind the camera gets the whole image. False when nothing is left.
 */
bool screenBounds(const CameraModel& cam, const Primitive& p, int& iu0, int& iu1, int& iv0, int& iv1)
{
  double u0 = 1e30, u1 = -1e30, v0 = 1e30, v1 = -1e30;
  bool inFront = true;
  auto addSphere = [&](const Vec3& c, double r) {
    double a, b, e, f;
    if (!sphereBounds(cam, c, r, a, b, e, f))
      inFront = false;
    else
    {
      u0 = std::min(u0, a);
      u1 = std::max(u1, b);
      v0 = std::min(v0, e);
      v1 = std::max(v1, f);
    }
  };
  switch (p.type)
  {
    case Primitive::SPHERE:
      addSphere(p.a, p.radius);
      break;
    case Primitive::CAPSULE:
      addSphere(p.a, p.radius);
      addSphere(p.b, p.radius);
      break;
    case Primitive::BOX:
      for (int k = 0; k < 8; ++k)
      {
        const Vec3 corner = p.a + p.axes * Vec3((k & 1 ? 1 : -1) * p.halfExtents.x(),
                                                (k & 2 ? 1 : -1) * p.halfExtents.y(),
                                                (k & 4 ? 1 : -1) * p.halfExtents.z());
        addSphere(corner, 0.0);
      }
      break;
  }
  if (!inFront)
  {
    u0 = 0;
    u1 = cam.width - 1;
    v0 = 0;
    v1 = cam.height - 1;
  }
  iu0 = std::max(0, int(std::floor(u0)));
  iu1 = std::min(cam.width - 1, int(std::ceil(u1)));
  iv0 = std::max(0, int(std::floor(v0)));
  iv1 = std::min(cam.height - 1, int(std::ceil(v1)));
  return iu0 <= iu1 && iv0 <= iv1;
}

/** Quantises @p z as a disparity-based sensor reports it. */
double quantise(const CameraModel& cam, double z)
{
  if (cam.disparityStep <= 0.0)
    return z;
  const double k = cam.fx * cam.baseline;
  const double disparity = std::round(k / z / cam.disparityStep) * cam.disparityStep;
  return disparity > 0.0 ? k / disparity : z;
}

uint64_t mix(uint64_t a, uint64_t b)
{
  uint64_t x = a * 0x9e3779b97f4a7c15ULL ^ (b + 0x632be59bd9b4e019ULL + (a << 6) + (a >> 2));
  x ^= x >> 31;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  return x;
}
}  // namespace

CameraModel CameraModel::withResolution(int width, int height)
{
  CameraModel cam;
  const double sx = width / 640.0, sy = height / 480.0;
  cam.width = width;
  cam.height = height;
  cam.fx *= sx;
  cam.fy *= sy;
  cam.cx = (cam.cx + 0.5) * sx - 0.5;
  cam.cy = (cam.cy + 0.5) * sy - 0.5;
  return cam;
}

Vec3 backProject(const CameraModel& cam, double u, double v, double z)
{
  return Vec3((u - cam.cx) / cam.fx * z, (v - cam.cy) / cam.fy * z, z);
}

void renderDepth(const CameraModel& cam, double cameraHeight, const std::vector<Primitive>& primitives,
                 uint64_t noiseSeed, DepthImage& out)
{
  const int W = cam.width, H = cam.height;
  out.width = W;
  out.height = H;
  out.z.assign(size_t(W) * H, kNaN);
  out.part.assign(size_t(W) * H, PART_NONE);
  out.rgb.assign(size_t(W) * H, 0);

  // Background: the wall, or the floor where it is nearer.
  for (int v = 0; v < H; ++v)
  {
    const double dy = (v - cam.cy) / cam.fy;
    const double floorZ = dy > 1e-9 ? cameraHeight / dy : 1e30;
    const bool onFloor = floorZ < cam.wallDistance;
    for (int u = 0; u < W; ++u)
    {
      const size_t i = size_t(v) * W + u;
      out.z[i] = float(onFloor ? floorZ : cam.wallDistance);
      out.part[i] = onFloor ? PART_FLOOR : PART_WALL;
      out.rgb[i] = onFloor ? kFloorColour : kWallColour;
    }
  }

  // Unit ray directions are needed for every pixel a solid may cover; their
  // lengths depend only on the camera, so they are kept between frames.
  if (out.rayLength.size() != size_t(W) * H || out.rayCamera != Eigen::Vector4d(cam.fx, cam.fy, cam.cx, cam.cy))
  {
    out.rayLength.resize(size_t(W) * H);
    for (int v = 0; v < H; ++v)
      for (int u = 0; u < W; ++u)
        out.rayLength[size_t(v) * W + u] =
            Vec3((u - cam.cx) / cam.fx, (v - cam.cy) / cam.fy, 1.0).norm();
    out.rayCamera = Eigen::Vector4d(cam.fx, cam.fy, cam.cx, cam.cy);
  }

  // The body: each solid only over the pixels that its projection may cover.
  for (const Primitive& p : primitives)
  {
    int u0, u1, v0, v1;
    if (!screenBounds(cam, p, u0, u1, v0, v1))
      continue;
    for (int v = v0; v <= v1; ++v)
    {
      const double ry = (v - cam.cy) / cam.fy;
      for (int u = u0; u <= u1; ++u)
      {
        const size_t i = size_t(v) * W + u;
        const double len = out.rayLength[i];
        const Vec3 ray = Vec3((u - cam.cx) / cam.fx, ry, 1.0) / len;
        const double t = intersect(p, ray);
        if (t <= 0.0)
          continue;
        const double z = t / len;
        if (z < out.z[i])
        {
          out.z[i] = float(z);
          out.part[i] = p.part;
          out.rgb[i] = p.rgb;
        }
      }
    }
  }

  // The projector beside the camera cannot light the background just left of
  // a nearer object's edge: no depth there.
  if (cam.baseline > 0.0)
  {
    for (int v = 0; v < H; ++v)
    {
      float* row = &out.z[size_t(v) * W];
      for (int u = 1; u < W; ++u)
      {
        if (!(row[u - 1] - row[u] > kEdgeJump))
          continue;
        const double width = cam.fx * cam.baseline * (1.0 / row[u] - 1.0 / row[u - 1]);
        const int first = std::max(0, u - int(std::lround(width)));
        for (int k = first; k < u; ++k)
        {
          if (row[k] - row[u] > kEdgeJump)
            row[k] = -1.0f;  // marked, cleared below so that later edges still see the depth
        }
      }
    }
  }

  std::mt19937_64 rng(mix(noiseSeed, 0x5eed));
  const uint64_t threshold = uint64_t(cam.dropout * double(std::numeric_limits<uint64_t>::max()));
  for (size_t i = 0; i < out.z.size(); ++i)
  {
    const bool drop = cam.dropout > 0.0 && rng() < threshold;
    if (drop || out.z[i] < 0.0f || out.z[i] > cam.maxRange)
    {
      out.z[i] = kNaN;
      out.part[i] = PART_NONE;
      out.rgb[i] = 0;
    }
    else
    {
      out.z[i] = float(quantise(cam, out.z[i]));
    }
  }
}

void fillCloud(const CameraModel& cam, const DepthImage& image, sensor_msgs::PointCloud2& msg)
{
  msg.height = uint32_t(image.height);
  msg.width = uint32_t(image.width);
  msg.fields.resize(4);
  const char* names[4] = { "x", "y", "z", "rgb" };
  const uint32_t offsets[4] = { 0, 4, 8, 16 };
  for (int i = 0; i < 4; ++i)
  {
    msg.fields[i].name = names[i];
    msg.fields[i].offset = offsets[i];
    msg.fields[i].datatype = sensor_msgs::PointField::FLOAT32;
    msg.fields[i].count = 1;
  }
  msg.is_bigendian = false;
  msg.point_step = 32;
  msg.row_step = msg.point_step * msg.width;
  msg.is_dense = false;
  msg.data.assign(size_t(msg.row_step) * msg.height, 0);

  for (int v = 0; v < image.height; ++v)
  {
    for (int u = 0; u < image.width; ++u)
    {
      const size_t i = size_t(v) * image.width + u;
      float xyz[3] = { kNaN, kNaN, kNaN };
      const float z = image.z[i];
      if (std::isfinite(z))
      {
        const Vec3 p = backProject(cam, u, v, z);
        xyz[0] = float(p.x());
        xyz[1] = float(p.y());
        xyz[2] = z;
      }
      uint8_t* point = &msg.data[i * msg.point_step];
      std::memcpy(point, xyz, sizeof(xyz));
      // Colour packed as the drivers do: 0x00RRGGBB reinterpreted as a float.
      const uint32_t rgb = image.rgb[i];
      std::memcpy(point + 16, &rgb, sizeof(rgb));
    }
  }
}

body_msgs::Skeleton makeSkeleton(const BodyShape& shape, const BodyPose& pose, double jitter, uint64_t seed)
{
  std::mt19937_64 rng(mix(seed, 0x5ce1));
  std::uniform_real_distribution<double> wobble(-jitter, jitter);
  body_msgs::Skeleton skel;
  skel.playerid = 1;
  for (int j = 0; j < J_COUNT; ++j)
  {
    const Vec3 p = toOptical(shape, pose.joints[j]);
    body_msgs::SkeletonJoint& joint = body_msgs::jointAt(skel, j);
    joint.position.x = p.x() + (jitter > 0 ? wobble(rng) : 0.0);
    joint.position.y = p.y() + (jitter > 0 ? wobble(rng) : 0.0);
    joint.position.z = p.z() + (jitter > 0 ? wobble(rng) : 0.0);
    joint.confidence = 1.0f;
  }
  return skel;
}

Vec3 skeletonJoint(const body_msgs::Skeleton& skel, Joint j)
{
  const geometry_msgs::Point& p = body_msgs::jointAt(skel, j).position;
  return Vec3(p.x, p.y, p.z);
}

}  // namespace tavrel_kinect_synthetic

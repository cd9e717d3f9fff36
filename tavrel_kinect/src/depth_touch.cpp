#include "tavrel_kinect/depth_touch.h"

#include "tavrel_kinect/hand_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace tavrel_kinect
{

namespace
{
/** Room for the palm's rounding to float when asking the extractor for the points around it. */
constexpr double kFloatSlack = 1e-5;

/** Where x, y and z of a cloud's points are, when each is a single FLOAT32 that every point holds. */
struct XyzReader
{
  bool ok = false;
  uint32_t offset[3] = { 0, 0, 0 };

  explicit XyzReader(const sensor_msgs::PointCloud2& cloud)
  {
    const char* names[3] = { "x", "y", "z" };
    for (int axis = 0; axis < 3; ++axis)
    {
      bool found = false;
      for (const sensor_msgs::PointField& f : cloud.fields)
        if (f.name == names[axis])
        {
          if (f.datatype != sensor_msgs::PointField::FLOAT32 || f.count > 1)
            return;
          offset[axis] = f.offset;
          found = true;
          break;
        }
      if (!found)
        return;
    }
    // Every coordinate byte of every point must lie inside the data.
    if (cloud.width == 0 || cloud.height == 0)
    {
      ok = true;
      return;
    }
    uint64_t last = 0;
    for (uint32_t o : offset)
      last = std::max<uint64_t>(last, o + 4ull);
    const uint64_t end =
        uint64_t(cloud.height - 1) * cloud.row_step + uint64_t(cloud.width - 1) * cloud.point_step + last;
    ok = end <= cloud.data.size();
  }

  pcl::PointXYZ at(const sensor_msgs::PointCloud2& cloud, uint64_t byte) const
  {
    pcl::PointXYZ p;
    std::memcpy(&p.x, &cloud.data[byte + offset[0]], 4);
    std::memcpy(&p.y, &cloud.data[byte + offset[1]], 4);
    std::memcpy(&p.z, &cloud.data[byte + offset[2]], 4);
    return p;
  }
};

double distance2(const pcl::PointXYZ& a, double x, double y, double z)
{
  const double dx = a.x - x, dy = a.y - y, dz = a.z - z;
  return dx * dx + dy * dy + dz * dz;
}

/** Squared distance of @p p from the segment from @p a to @p b. */
double segmentDistance2(const pcl::PointXYZ& p, const geometry_msgs::Point& a, const geometry_msgs::Vector3& b)
{
  const double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
  const double px = p.x - a.x, py = p.y - a.y, pz = p.z - a.z;
  const double len2 = ux * ux + uy * uy + uz * uz;
  double t = len2 > 0.0 ? (px * ux + py * uy + pz * uz) / len2 : 0.0;
  t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
  const double dx = px - t * ux, dy = py - t * uy, dz = pz - t * uz;
  return dx * dx + dy * dy + dz * dz;
}

/** Distance in the x-y plane, the differences taken in float as the joint test takes them. */
double planarDistance(const pcl::PointXYZ& a, const pcl::PointXYZ& b)
{
  const double dx = a.x - b.x;
  const double dy = a.y - b.y;
  return std::sqrt(dx * dx + dy * dy);
}

/** The shoulder or elbow of the arm other than the hand's on @p side (0 left, 1 right). */
bool isOtherArm(int side, Joint joint)
{
  return side == 0 ? joint == Joint::kRightShoulder || joint == Joint::kRightElbow
                   : joint == Joint::kLeftShoulder || joint == Joint::kLeftElbow;
}

bool finite(const pcl::PointXYZ& p)
{
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}
}  // namespace

void DepthTouch::update(const JointTable& joints, const body_msgs::Hand* hands, size_t hand_count,
                        const sensor_msgs::PointCloud2& cloud, const HandExtractor* extractor)
{
  std::array<std::array<bool, kJointCount>, 2> touch{};
  for (auto& side : reach_)
    side.fill(-1.0);
  palm_distance_ = -1.0;

  // Each side's record with points: its palm and its own points.
  const body_msgs::Hand* record[2] = { nullptr, nullptr };
  for (size_t i = 0; i < hand_count; ++i)
  {
    const int side = hands[i].left ? 0 : 1;
    if (record[side])
      continue;
    std::vector<pcl::PointXYZ>& points = hand_points_[size_t(side)];
    points.clear();
    const sensor_msgs::PointCloud2& own = hands[i].handcloud;
    const XyzReader reader(own);
    if (!reader.ok)
      continue;
    for (uint32_t row = 0; row < own.height; ++row)
      for (uint32_t col = 0; col < own.width; ++col)
      {
        const pcl::PointXYZ p = reader.at(own, uint64_t(row) * own.row_step + uint64_t(col) * own.point_step);
        if (finite(p))
          points.push_back(p);
      }
    const geometry_msgs::Vector3& palm = hands[i].palm.translation;
    if (!points.empty() && std::isfinite(palm.x) && std::isfinite(palm.y) && std::isfinite(palm.z))
      record[side] = &hands[i];
  }

  // Hands together: the palms, frame after frame.
  if (record[0] && record[1])
  {
    const geometry_msgs::Vector3& l = record[0]->palm.translation;
    const geometry_msgs::Vector3& r = record[1]->palm.translation;
    palm_distance_ = std::sqrt((l.x - r.x) * (l.x - r.x) + (l.y - r.y) * (l.y - r.y) + (l.z - r.z) * (l.z - r.z));
  }
  if (palm_distance_ >= 0.0 && palm_distance_ < settings_.handsApart)
    ++together_run_;
  else
    together_run_ = 0;
  if (together_run_ > settings_.handsFrames)
    together_run_ = settings_.handsFrames;  // only whether the run is long enough matters

  // Touches: only joints that the joint test finds and that a contact point can reach are looked at.
  const double reach_limit = kHandSearchRadius + settings_.contactGap + settings_.jointReach;
  bool any_candidate = false;
  Candidates candidate{};
  for (int side = 0; side < 2; ++side)
  {
    if (!record[side])
      continue;
    const geometry_msgs::Vector3& palm = record[side]->palm.translation;
    for (int code = 0; code < kJointCount; ++code)
    {
      const Joint joint = static_cast<Joint>(code);
      if (!isPoseJoint(joint) || !joints.tracked(joint))
        continue;
      const pcl::PointXYZ& j = joints.position(joint);
      // The joints must say so as well: the cloud only confirms.
      const pcl::PointXYZ& hand = joints.position(side == 0 ? Joint::kLeftHand : Joint::kRightHand);
      const bool over = joint == Joint::kHead ? touchesHead(hand, j) : touchesJoint(hand, j);
      const bool along_arm = !over && isOtherArm(side, joint) && planarDistance(hand, j) < settings_.armGate;
      if ((over || along_arm) && distance2(j, palm.x, palm.y, palm.z) < reach_limit * reach_limit)
      {
        candidate[size_t(side)][size_t(code)] = over ? kJointGate : kArmGate;
        any_candidate = true;
      }
    }
  }
  if (any_candidate)
  {
    const CandidateList* near[2] = { nullptr, nullptr };
    for (int side = 0; side < 2; ++side)
      if (record[side] && extractor)
      {
        const geometry_msgs::Vector3& palm = record[side]->palm.translation;
        near[side] = extractor->pointsAround(size_t(record[side] - hands),
                                             pcl::PointXYZ(float(palm.x), float(palm.y), float(palm.z)),
                                             kHandSearchRadius + settings_.contactGap + kFloatSlack);
      }
    findContacts(joints, record, candidate, cloud, near, touch);
  }
  for (size_t side = 0; side < 2; ++side)
    for (size_t code = 0; code < size_t(kJointCount); ++code)
    {
      int& run = touch_run_[side][code];
      run = touch[side][code] ? std::min(run + 1, settings_.touchFrames) : 0;
    }
}

void DepthTouch::takeContact(int side, const body_msgs::Hand& record, const pcl::PointXYZ& p, bool has_forearm)
{
  const double shell = kHandSearchRadius + settings_.contactGap;
  const geometry_msgs::Vector3& palm = record.palm.translation;
  const double dx = p.x - palm.x, dy = p.y - palm.y, dz = p.z - palm.z;
  // NaN coordinates fail every comparison and are never kept.
  if (!(std::fabs(dx) < shell && std::fabs(dy) < shell && std::fabs(dz) < shell))
    return;
  const double d2 = dx * dx + dy * dy + dz * dz;
  if (!(d2 < shell * shell) || d2 < kHandSearchRadius * kHandSearchRadius)
    return;
  if (has_forearm &&
      segmentDistance2(p, record.arm, palm) < settings_.forearmWidth * settings_.forearmWidth)
    return;
  const double gap2 = settings_.contactGap * settings_.contactGap;
  for (const pcl::PointXYZ& h : hand_points_[size_t(side)])
    if (distance2(h, p.x, p.y, p.z) < gap2)
    {
      contacts_[size_t(side)].push_back(p);
      return;
    }
}

void DepthTouch::findContacts(const JointTable& joints, const body_msgs::Hand* const record[2],
                              const Candidates& candidate,
                              const sensor_msgs::PointCloud2& cloud, const CandidateList* const near[2],
                              std::array<std::array<bool, kJointCount>, 2>& touch)
{
  bool has_forearm[2] = { false, false };
  bool wanted[2] = { false, false };
  for (int side = 0; side < 2; ++side)
  {
    contacts_[size_t(side)].clear();
    if (!record[side])
      continue;
    for (uint8_t c : candidate[size_t(side)])
      wanted[side] = wanted[side] || c != kNoGate;
    const geometry_msgs::Point& e = record[side]->arm;
    has_forearm[side] = settings_.forearmWidth > 0.0 && std::isfinite(e.x) && std::isfinite(e.y) && std::isfinite(e.z);
  }

  // The points just outside each hand's sphere that lie within the gap of
  // one of the hand's own points: from the extractor's points near the hand
  // where they hold the shell, otherwise from one pass over the cloud.
  bool pass = false;
  for (int side = 0; side < 2; ++side)
  {
    if (!wanted[side])
      continue;
    if (!near[side])
    {
      pass = true;
      continue;
    }
    for (size_t i = 0; i < near[side]->count; ++i)
      takeContact(side, *record[side], near[side]->buffer[i], has_forearm[side]);
  }
  if (pass)
  {
    const XyzReader reader(cloud);
    if (!reader.ok)
      return;
    ++cloud_passes_;
    for (uint32_t row = 0; row < cloud.height; ++row)
      for (uint32_t col = 0; col < cloud.width; ++col)
      {
        const pcl::PointXYZ p = reader.at(cloud, uint64_t(row) * cloud.row_step + uint64_t(col) * cloud.point_step);
        for (int side = 0; side < 2; ++side)
          if (wanted[side] && !near[side])
            takeContact(side, *record[side], p, has_forearm[side]);
      }
  }

  for (int side = 0; side < 2; ++side)
    for (int code = 0; code < kJointCount; ++code)
    {
      const uint8_t gate = candidate[size_t(side)][size_t(code)];
      if (gate == kNoGate)
        continue;
      const pcl::PointXYZ& j = joints.position(static_cast<Joint>(code));
      const double reach2 = settings_.jointReach * settings_.jointReach;
      double best2 = -1.0;
      int within = 0;
      for (const pcl::PointXYZ& c : contacts_[size_t(side)])
      {
        const double d2 = distance2(c, j.x, j.y, j.z);
        if (best2 < 0.0 || d2 < best2)
          best2 = d2;
        within += d2 < reach2;
      }
      if (best2 < 0.0)
        continue;
      reach_[size_t(side)][size_t(code)] = std::sqrt(best2);
      touch[size_t(side)][size_t(code)] = best2 < reach2 && (gate == kJointGate || within >= settings_.armContacts);
    }
}

}  // namespace tavrel_kinect

// A whole person in front of the camera, every joint tracked, with the moves
// of the mode gestures and of the turtle drive; its skeleton message and a
// small cloud of points at its hands. The frame scripts of the fuzz harness
// and the tests that run long or against faulty peers are made of these.
#ifndef TAVREL_KINECT_TEST_PERSON_H
#define TAVREL_KINECT_TEST_PERSON_H

#include <cmath>
#include <vector>

#include <body_msgs/Skeletons.h>
#include <sensor_msgs/PointCloud2.h>

#include "cloud_builders.h"
#include "skeleton_builders.h"

namespace tavrel_kinect
{
namespace test
{

/** Joint positions (metres) and confidences of one person, by body_msgs/Skeleton field. */
struct Person
{
  body_msgs::Skeleton skel;
  /** The joint whose body surface the right hand rests on (rightHandOn()), which bodyCloudOf() shows. */
  bool on_body = false;
  geometry_msgs::Point body_joint;

  /** Standing 2 m in front of the camera, arms down, every joint tracked. */
  Person()
  {
    skel.playerid = 1;
    setJoint(skel.head, 0.0, 0.5, 2.0);
    setJoint(skel.neck, 0.0, 0.35, 2.0);
    setJoint(skel.left_shoulder, -0.2, 0.3, 2.0);
    setJoint(skel.right_shoulder, 0.2, 0.3, 2.0);
    setJoint(skel.left_elbow, -0.25, 0.0, 2.0);
    setJoint(skel.right_elbow, 0.25, 0.0, 2.0);
    setJoint(skel.left_hand, -0.3, -0.25, 1.9);
    setJoint(skel.right_hand, 0.3, -0.25, 1.9);
    setJoint(skel.torso, 0.0, 0.05, 2.0);
    setJoint(skel.left_hip, -0.12, -0.3, 2.0);
    setJoint(skel.right_hip, 0.12, -0.3, 2.0);
    setJoint(skel.left_knee, -0.12, -0.75, 2.0);
    setJoint(skel.right_knee, 0.12, -0.75, 2.0);
    setJoint(skel.left_foot, -0.12, -1.2, 2.0);
    setJoint(skel.right_foot, 0.12, -1.2, 2.0);
  }
  Person& handsTogether()
  {
    setJoint(skel.left_hand, 0.0, -0.1, 1.7);
    setJoint(skel.right_hand, 0.02, -0.1, 1.7);
    return *this;
  }
  /** Right hand on a joint of the left side (the left shoulder, elbow or hip), a hand's depth in front of it. */
  Person& rightHandOn(const body_msgs::SkeletonJoint& j)
  {
    const geometry_msgs::Point p = j.position;
    setJoint(skel.right_hand, p.x, p.y, p.z - 0.05);
    on_body = true;
    body_joint = p;
    return *this;
  }
  /** Arms spread sideways at shoulder height, each hand @p reach from its shoulder. */
  Person& armsSpread(double reach)
  {
    setJoint(skel.left_hand, -0.2 - reach, 0.3, 2.0);
    setJoint(skel.right_hand, 0.2 + reach, 0.3, 2.0);
    return *this;
  }
  /** Both hands raised @p reach above the shoulders. */
  Person& armsUp(double reach)
  {
    setJoint(skel.left_hand, -0.2, 0.3 + reach, 2.0);
    setJoint(skel.right_hand, 0.2, 0.3 + reach, 2.0);
    return *this;
  }
};

/** A small blob of @p n points (at most 27) within 1.5 cm of @p p, appended to @p xyz. */
inline void addBlob(std::vector<float>& xyz, const geometry_msgs::Point& p, int n = 8)
{
  for (int i = 0; i < n && i < 27; ++i)
  {
    xyz.push_back(float(p.x + 0.01 * (i % 3 - 1)));
    xyz.push_back(float(p.y + 0.01 * (i / 3 % 3 - 1)));
    xyz.push_back(float(p.z + 0.005 * (i / 9 - 1)));
  }
}

/** The camera's view of @p person (xyzCloud()): a blob at each hand that lies at a finite place. */
inline sensor_msgs::PointCloud2 cloudOf(const Person& person, int points_per_hand = 8)
{
  std::vector<float> xyz;
  for (const body_msgs::SkeletonJoint* j : { &person.skel.left_hand, &person.skel.right_hand })
    if (std::isfinite(j->position.x) && std::isfinite(j->position.y) && std::isfinite(j->position.z))
      addBlob(xyz, j->position, points_per_hand);
  return xyzCloud(xyz);
}

/** Spacing of a body surface (bodyCloudOf()) that is one surface for the hand's own points, metres. */
constexpr double kJoinedBodySpacing = 0.02;

/**
 * cloudOf() and the body surface the right hand rests on (Person::rightHandOn()):
 * points @p spacing apart (0.025 m: closer than the 0.03 m at which the depth
 * rules take a point for a contact), 0.04 m in front of the joint (the
 * tracker's joints lie inside the body) and out to about 0.15 m from it in
 * x-y, 0.01 m behind the hand. The depth touch rules confirm a touch from
 * such a surface; cloudOf() alone shows the hands in the air. With the hand's
 * own points (HandPointsRule::kHand), which join points closer than the
 * depth step (0.0228 m at 2 m), the surface holds together as a camera's
 * pixels do only kJoinedBodySpacing apart: the hand's points then reach
 * over it, as over a real body.
 */
inline sensor_msgs::PointCloud2 bodyCloudOf(const Person& person, int points_per_hand = 8, double spacing = 0.025)
{
  std::vector<float> xyz;
  for (const body_msgs::SkeletonJoint* j : { &person.skel.left_hand, &person.skel.right_hand })
    if (std::isfinite(j->position.x) && std::isfinite(j->position.y) && std::isfinite(j->position.z))
      addBlob(xyz, j->position, points_per_hand);
  const geometry_msgs::Point& b = person.body_joint;
  const int n = int(0.15 / spacing + 1e-9);
  if (person.on_body && std::isfinite(b.x) && std::isfinite(b.y) && std::isfinite(b.z))
    for (int i = -n; i <= n; ++i)
      for (int k = -n; k <= n; ++k)
        if (i * i + k * k <= n * n)
        {
          xyz.push_back(float(b.x + spacing * i));
          xyz.push_back(float(b.y + spacing * k));
          xyz.push_back(float(b.z - 0.04));
        }
  return xyzCloud(xyz);
}

/** A Skeletons message holding @p person alone, its header left empty. */
inline body_msgs::Skeletons skeletonsOf(const Person& person)
{
  body_msgs::Skeletons s;
  s.skeletons.push_back(person.skel);
  return s;
}

}  // namespace test
}  // namespace tavrel_kinect

#endif  // TAVREL_KINECT_TEST_PERSON_H

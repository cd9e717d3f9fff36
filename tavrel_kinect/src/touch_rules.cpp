/*
 * Decides by strict distance limits whether a hand touches a joint, the head or the other hand,
 * and converts the rule set's name both ways. A NaN coordinate that enters a distance makes its
 * comparison false, so it gives no touch.
 */
#include "tavrel_kinect/touch_rules.h"

#include <cmath>

namespace tavrel_kinect
{

namespace
{
/** The differences are taken in float, as the coordinates are; the rest in double. */
double planarDistance(const pcl::PointXYZ& a, const pcl::PointXYZ& b)
{
  const double dx = a.x - b.x;
  const double dy = a.y - b.y;
  return std::sqrt(dx * dx + dy * dy);
}
}  // namespace

bool parseTouchRules(const std::string& name, TouchRules& rules)
{
  // Names match exactly, case included; any other leaves rules unchanged.
  if (name == "joints")
    rules = TouchRules::kJoints;
  else if (name == "depth")
    rules = TouchRules::kDepth;
  else
    return false;
  return true;
}

const char* touchRulesName(TouchRules rules)
{
  return rules == TouchRules::kDepth ? "depth" : "joints";
}

bool touchesJoint(const pcl::PointXYZ& hand, const pcl::PointXYZ& joint)
{
  // Depth is ignored: offsets of 0.03 and 0.04 give 0.05, a touch at any z.
  return planarDistance(hand, joint) < 0.06;
}

bool touchesHead(const pcl::PointXYZ& hand, const pcl::PointXYZ& head)
{
  return planarDistance(hand, head) < 0.09;
}

bool handsTouch(const pcl::PointXYZ& right, const pcl::PointXYZ& left)
{
  const double dx = right.x - left.x;
  const double dy = right.y - left.y;
  // Unlike the joint and head tests, depth counts here.
  const double dz = right.z - left.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz) < 0.09;
}

}  // namespace tavrel_kinect

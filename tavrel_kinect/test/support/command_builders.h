// Velocity commands as the detector sends them, and the Twist the bridge
// makes of them as a list of its six numbers.
#ifndef TAVREL_KINECT_TEST_COMMAND_BUILDERS_H
#define TAVREL_KINECT_TEST_COMMAND_BUILDERS_H

#include <vector>

#include <geometry_msgs/Twist.h>
#include <turtlesim/Velocity.h>

namespace tavrel_kinect
{
namespace test
{

inline turtlesim::Velocity velocity(float linear, float angular)
{
  turtlesim::Velocity v;
  v.linear = linear;
  v.angular = angular;
  return v;
}

/** The six components, x y z linear then x y z angular. */
inline std::vector<double> componentsOf(const geometry_msgs::Twist& t)
{
  return { t.linear.x, t.linear.y, t.linear.z, t.angular.x, t.angular.y, t.angular.z };
}

}  // namespace test
}  // namespace tavrel_kinect

#endif  // TAVREL_KINECT_TEST_COMMAND_BUILDERS_H

/*
 * A throttle for one instance's repeated log messages. The ROS_*_THROTTLE
 * macros keep one timer per call site, shared by every instance in the
 * process (every nodelet of a manager): one instance's messages would then
 * silence another's. Each node keeps its own throttles instead.
 */
#ifndef TAVREL_KINECT_LOG_THROTTLE_H
#define TAVREL_KINECT_LOG_THROTTLE_H

#include <ros/time.h>

namespace tavrel_kinect
{

class LogThrottle
{
public:
  /**
   * Whether a message may go out at @p now: the first always, a later one
   * when @p period_seconds of wall time have passed since the last that went.
   */
  bool ready(double period_seconds, const ros::WallTime& now = ros::WallTime::now())
  {
    if (!last_.isZero() && (now - last_).toSec() < period_seconds)
      return false;
    last_ = now;
    return true;
  }

private:
  ros::WallTime last_;
};

}  // namespace tavrel_kinect

#endif  // TAVREL_KINECT_LOG_THROTTLE_H

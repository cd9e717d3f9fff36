/*
 * Subtracts two ROS stamps in 64-bit integers and converts to double seconds only at the end.
 */
#include "tavrel_kinect/stamps.h"

#include <cstdint>

namespace tavrel_kinect
{

double stampDifference(const ros::Time& a, const ros::Time& b)
{
  constexpr int64_t kNsecPerSec = 1000000000;
  const int64_t sec = int64_t(int32_t(a.sec)) - int64_t(int32_t(b.sec));
  const int64_t nsec = int64_t(int32_t(a.nsec)) - int64_t(int32_t(b.nsec));
  int64_t nsec_part = nsec % kNsecPerSec;
  int64_t sec_part = sec + nsec / kNsecPerSec;
  // 5.1 s minus 3.9 s gives 2 s and -800000000 ns, carried here to 1 s and 200000000 ns.
  if (nsec_part < 0)
  {
    nsec_part += kNsecPerSec;
    --sec_part;
  }
  return double(sec_part) + 1e-9 * double(nsec_part);
}

}  // namespace tavrel_kinect

#include "tavrel_kinect/pairing.h"

#include <cmath>

namespace tavrel_kinect
{

double stampDifference(const ros::Time& a, const ros::Time& b)
{
  constexpr int64_t kNsecPerSec = 1000000000;
  const int64_t sec = int64_t(int32_t(a.sec)) - int64_t(int32_t(b.sec));
  const int64_t nsec = int64_t(int32_t(a.nsec)) - int64_t(int32_t(b.nsec));
  int64_t nsec_part = nsec % kNsecPerSec;
  int64_t sec_part = sec + nsec / kNsecPerSec;
  if (nsec_part < 0)
  {
    nsec_part += kNsecPerSec;
    --sec_part;
  }
  return double(sec_part) + 1e-9 * double(nsec_part);
}

Pairing::Outcome Pairing::offerSkeletons(const body_msgs::SkeletonsConstPtr& msg)
{
  skeletons_ = msg;
  return test();
}

Pairing::Outcome Pairing::offerCloud(const sensor_msgs::PointCloud2ConstPtr& msg)
{
  cloud_ = msg;
  return test();
}

Pairing::Outcome Pairing::test()
{
  if (!skeletons_ || !cloud_ || skeletons_->header.seq == last_skeleton_seq_ ||
      cloud_->header.seq == last_cloud_seq_)
    return Outcome::kStale;
  if (!(std::fabs(stampDifference(skeletons_->header.stamp, cloud_->header.stamp)) < kPairingWindow))
    return Outcome::kOutsideWindow;
  last_skeleton_seq_ = skeletons_->header.seq;
  last_cloud_seq_ = cloud_->header.seq;
  return Outcome::kAccepted;
}

}  // namespace tavrel_kinect

/*
 * Matches skeleton messages with point clouds by their stamps. Each offer stores its message,
 * tries to form a pair and returns the outcome; the pair is there to take only after kAccepted.
 * The newest rule tests just the latest message of each kind, while the nearest rule keeps a
 * sorted history of skeletons and one waiting cloud. Both end in accept(), which records the pair
 * so that later offers do not use its messages again.
 */
#include "tavrel_kinect/pairing.h"

#include <algorithm>
#include <cmath>

namespace tavrel_kinect
{

namespace
{
/** |a - b| in nanoseconds, exact, for telling which of two stamps is nearer. */
uint64_t stampDistanceNsec(const ros::Time& a, const ros::Time& b)
{
  // Seconds and nanoseconds are subtracted apart and may differ in sign: 10.9 s against 11.1 s
  // gives -1000000000 + 800000000, a distance of 200000000.
  const int64_t d = (int64_t(int32_t(a.sec)) - int64_t(int32_t(b.sec))) * 1000000000 +
                    (int64_t(int32_t(a.nsec)) - int64_t(int32_t(b.nsec)));
  return d < 0 ? uint64_t(-d) : uint64_t(d);
}
}  // namespace

bool parsePairingRule(const std::string& name, PairingRule& rule)
{
  if (name == "newest")
    rule = PairingRule::kNewest;
  else if (name == "nearest")
    rule = PairingRule::kNearest;
  else
    return false;
  return true;
}

const char* pairingRuleName(PairingRule rule)
{
  return rule == PairingRule::kNearest ? "nearest" : "newest";
}

void StampPeriod::add(const ros::Time& stamp)
{
  if (!has_last_)
  {
    last_ = stamp;
    has_last_ = true;
    return;
  }
  // A repeated or earlier stamp adds no step and leaves last_ alone. Stamps 0.00, 0.03, 0.02 and
  // 0.06 give two steps of 0.03.
  const double step = stampDifference(stamp, last_);
  if (!(step > 0.0))
    return;
  // Once kSteps are stored, each new step overwrites the oldest.
  steps_[count_ % kSteps] = step;
  ++count_;
  last_ = stamp;
}

// The median step, so that one lost frame does not stretch the period; 0 until there is a step.
// Steps 0.03, 0.03, 0.07 and 0.04 give the mean of the middle two, 0.035. A copy is sorted because
// the places in steps_ tell which step is the oldest.
double StampPeriod::seconds() const
{
  const size_t n = std::min(count_, kSteps);
  if (n == 0)
    return 0.0;
  std::array<double, kSteps> sorted = steps_;
  std::sort(sorted.begin(), sorted.begin() + n);
  return n % 2 == 1 ? sorted[n / 2] : 0.5 * (sorted[n / 2 - 1] + sorted[n / 2]);
}

Pairing::Outcome Pairing::offerSkeletons(const body_msgs::SkeletonsConstPtr& msg)
{
  skeletons_ = msg;
  if (rule_ == PairingRule::kNearest)
    return takeSkeletonNearest(msg);
  return testNewest();
}

Pairing::Outcome Pairing::offerCloud(const sensor_msgs::PointCloud2ConstPtr& msg)
{
  cloud_ = msg;
  if (rule_ == PairingRule::kNearest)
    return takeCloudNearest(msg);
  return testNewest();
}

void Pairing::accept(const body_msgs::SkeletonsConstPtr& skeletons, const sensor_msgs::PointCloud2ConstPtr& cloud)
{
  last_skeleton_seq_ = skeletons->header.seq;
  last_cloud_seq_ = cloud->header.seq;
  paired_skeletons_ = skeletons;
  paired_cloud_ = cloud;
}

Pairing::Outcome Pairing::missWindow(double gap)
{
  ++window_misses_;
  last_miss_gap_ = gap;
  return Outcome::kOutsideWindow;
}

// Both messages must be new since the last pair. After a miss both are kept, so the next arrival
// of either kind is tested against the other.
Pairing::Outcome Pairing::testNewest()
{
  if (!skeletons_ || !cloud_ || skeletons_->header.seq == last_skeleton_seq_ ||
      cloud_->header.seq == last_cloud_seq_)
    return Outcome::kStale;
  const double gap = stampDifference(skeletons_->header.stamp, cloud_->header.stamp);
  // A gap of exactly kPairingWindow is already a miss.
  if (!(std::fabs(gap) < kPairingWindow))
    return missWindow(gap);
  accept(skeletons_, cloud_);
  return Outcome::kAccepted;
}

// Used when stamps jump back by more than kHistorySeconds, as when a recording starts over.
// Without it, the tests against the last pair would refuse each message until the old time was
// reached again.
void Pairing::startAfresh()
{
  history_.clear();
  waiting_cloud_.reset();
  paired_skeletons_.reset();
  paired_cloud_.reset();
  last_skeleton_seq_ = 0;
  last_cloud_seq_ = 0;
  skeleton_period_.clear();
  cloud_period_.clear();
}

Pairing::Outcome Pairing::takeSkeletonNearest(const body_msgs::SkeletonsConstPtr& msg)
{
  const ros::Time& stamp = msg->header.stamp;
  if (skeleton_period_.hasNewest() && stampDifference(stamp, skeleton_period_.newest()) < -kHistorySeconds)
    startAfresh();
  if (msg->header.seq == last_skeleton_seq_)
    return Outcome::kStale;
  // Pairs only move forward in time: a skeleton no later than the last one paired is of no more
  // use.
  if (paired_skeletons_ && !(stampDifference(stamp, paired_skeletons_->header.stamp) > 0.0))
    return Outcome::kStale;
  for (const body_msgs::SkeletonsConstPtr& kept : history_)
    if (kept->header.seq == msg->header.seq || kept->header.stamp == stamp)
      return Outcome::kStale;
  // The history stays sorted by stamp, whatever order the skeletons come in.
  auto at = history_.end();
  while (at != history_.begin() && stampDifference((*std::prev(at))->header.stamp, stamp) > 0.0)
    --at;
  history_.insert(at, msg);
  skeleton_period_.add(stamp);
  // Keep the last second (by stamp) and at most kHistoryLength messages.
  const ros::Time& newest = history_.back()->header.stamp;
  // A skeleton that comes very late can be put in above and dropped again here.
  while (!history_.empty() &&
         (history_.size() > kHistoryLength ||
          !(stampDifference(newest, history_.front()->header.stamp) < kHistorySeconds)))
    history_.pop_front();
  return pairWaitingCloud();
}

Pairing::Outcome Pairing::takeCloudNearest(const sensor_msgs::PointCloud2ConstPtr& msg)
{
  const ros::Time& stamp = msg->header.stamp;
  if (cloud_period_.hasNewest() && stampDifference(stamp, cloud_period_.newest()) < -kHistorySeconds)
    startAfresh();
  if (msg->header.seq == last_cloud_seq_)
    return Outcome::kStale;
  if (paired_cloud_ && !(stampDifference(stamp, paired_cloud_->header.stamp) > 0.0))
    return Outcome::kStale;
  // Only one cloud waits; a new one takes the place of a cloud still without a partner.
  waiting_cloud_ = msg;
  cloud_period_.add(stamp);
  return pairWaitingCloud();
}

// Runs after each skeleton or cloud taken in, so a waiting cloud is tried again with every new
// skeleton. kOutsideWindow also stands for "still waiting"; only a gap that fails the window goes
// through missWindow() and is counted.
Pairing::Outcome Pairing::pairWaitingCloud()
{
  if (!waiting_cloud_ || history_.empty())
    return Outcome::kOutsideWindow;
  const ros::Time& cloud_stamp = waiting_cloud_->header.stamp;
  // The nearest kept skeleton; of two equally near, the earlier.
  auto best = history_.begin();
  uint64_t best_nsec = stampDistanceNsec((*best)->header.stamp, cloud_stamp);
  for (auto it = std::next(history_.begin()); it != history_.end(); ++it)
  {
    const uint64_t nsec = stampDistanceNsec((*it)->header.stamp, cloud_stamp);
    if (nsec < best_nsec)
    {
      best = it;
      best_nsec = nsec;
    }
  }
  // The window as the newest rule judges it.
  const double best_gap = stampDifference((*best)->header.stamp, cloud_stamp);
  if (!(std::fabs(best_gap) < kPairingWindow))
    return missWindow(best_gap);
  // A skeleton more than kSameFrameShare of a period before the cloud, when
  // no kept one is later, belongs to an earlier frame: the cloud waits for
  // the tracker's next skeleton ...
  const double skeleton_ahead = stampDifference((*best)->header.stamp, cloud_stamp);
  // The period is 0 until two stamps have come, which turns this test off. If kSameFrameShare were
  // 0.5 and the period 0.04 s, a cloud would wait when its nearest skeleton is more than 0.02 s
  // older.
  const double skeleton_period = skeleton_period_.seconds();
  if (skeleton_period > 0.0 && -skeleton_ahead > kSameFrameShare * skeleton_period &&
      stampDifference(history_.back()->header.stamp, cloud_stamp) < 0.0)
    return Outcome::kOutsideWindow;
  // ... and one more than that after the cloud belongs to a later frame: it
  // is left for the camera's next cloud.
  const double cloud_period = cloud_period_.seconds();
  if (cloud_period > 0.0 && skeleton_ahead > kSameFrameShare * cloud_period)
    return Outcome::kOutsideWindow;
  // Both pointers are copied first, because the erase ends best and the reset lets go of the
  // cloud.
  const body_msgs::SkeletonsConstPtr skeletons = *best;
  const sensor_msgs::PointCloud2ConstPtr cloud = waiting_cloud_;
  // Skeletons older than the one paired go too, as no later pair may go back to them; newer ones
  // stay for the next cloud.
  history_.erase(history_.begin(), std::next(best));
  waiting_cloud_.reset();
  accept(skeletons, cloud);
  return Outcome::kAccepted;
}

}  // namespace tavrel_kinect

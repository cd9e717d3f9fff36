/*
 * Pairing of the two input streams into frames, by one of two rules.
 *
 * Newest (the default): the newest skeleton message and the newest cloud
 * message form a frame when neither took part in the last frame and their
 * stamps are less than 0.15 s apart.
 *
 * Nearest (opt-in): the skeleton messages of the last second are kept, and
 * each cloud pairs with the kept skeleton whose stamp is nearest to its own.
 * The newest rule can lock in one frame behind: after one cloud that comes
 * late (after the next skeleton), it pairs every later cloud with the next
 * frame's skeleton for as long as the streams run. The nearest rule pairs
 * each cloud with its own skeleton again at once. Its rules:
 *
 *  - Skeleton history. A skeleton is kept while its stamp lies less than
 *    1 s before the newest kept skeleton's stamp, at most kHistoryLength of
 *    them, until it pairs. A skeleton whose stamp is not later than the
 *    skeleton of the last pair, or equals a kept one's, or whose seq equals
 *    a kept one's or the last pair's skeleton's, is dropped (kStale).
 *  - Waiting cloud. A cloud with a stamp later than the last pair's cloud
 *    and a seq other than that cloud's becomes the waiting cloud, replacing
 *    the one waiting before (which is dropped unpaired); others are dropped
 *    (kStale). A waiting cloud waits until it pairs or the next cloud
 *    replaces it.
 *  - Pair. Whichever message arrives, the waiting cloud pairs with the kept
 *    skeleton nearest to it by stamp (the earlier one of two equally near),
 *    if they are less than 0.15 s apart and belong to the same frame: a
 *    skeleton stamped more than kSameFrameShare (three quarters) of the
 *    skeleton period before the cloud, with no kept skeleton after it,
 *    belongs to an earlier frame, and the cloud waits for the next
 *    skeleton; one stamped more than that share of the cloud period after
 *    the cloud belongs to a later frame, and is left for the next cloud.
 *    So a cloud whose own skeleton is still on its way waits for it, and a
 *    lost message costs one frame instead of pairing every later cloud
 *    with a neighbour's skeleton. The periods are the median of each
 *    stream's last five stamp steps; until a stream has made one step,
 *    nothing is held back for it. The pair's skeleton and every kept
 *    skeleton older than it leave the history.
 *  - Stamps that jump back. A message stamped more than 1 s before the
 *    newest stamp its stream has sent (a replay started over, a simulated
 *    clock reset) clears the history, the waiting cloud, the last pair and
 *    the periods, and the pairing starts afresh with it.
 *  - Sequence numbers 0 never pair before the first pair, as with the
 *    newest rule.
 */
#ifndef TAVREL_KINECT_PAIRING_H
#define TAVREL_KINECT_PAIRING_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include <body_msgs/Skeletons.h>
#include <ros/time.h>
#include <sensor_msgs/PointCloud2.h>

#include "tavrel_kinect/stamps.h"

namespace tavrel_kinect
{

/** Two messages pair when their stamps are strictly closer than this, seconds. */
constexpr double kPairingWindow = 0.15;

enum class PairingRule
{
  kNewest,  ///< the newest message of each stream, the default
  kNearest  ///< each cloud with the skeleton nearest to it by stamp
};

/** "newest" or "nearest"; false (and @p rule untouched) for anything else. */
bool parsePairingRule(const std::string& name, PairingRule& rule);
const char* pairingRuleName(PairingRule rule);

/**
 * Steps between successive stamps of one stream, for the expected stamp of
 * its next message: the median of the last few positive steps.
 */
class StampPeriod
{
public:
  /** Takes the stamp of a message of the stream; only a step forward from the newest counts. */
  void add(const ros::Time& stamp);
  /** Seconds; 0 before the first positive step. */
  double seconds() const;
  /** The newest stamp taken; valid when hasNewest(). */
  const ros::Time& newest() const { return last_; }
  bool hasNewest() const { return has_last_; }
  void clear() { *this = StampPeriod(); }

private:
  static constexpr size_t kSteps = 5;
  std::array<double, kSteps> steps_{};
  size_t count_ = 0;  ///< steps taken so far, the newest at (count_ - 1) % kSteps
  ros::Time last_;
  bool has_last_ = false;
};

class Pairing
{
public:
  enum class Outcome
  {
    kStale,          ///< dropped, or nothing new to pair (a message already used, a stream that has sent nothing)
    kOutsideWindow,  ///< a new message was taken, but no pair forms yet
    kAccepted        ///< a new pair: pairedSkeletons() and pairedCloud() form it
  };

  /** Most skeleton messages the nearest rule keeps. */
  static constexpr size_t kHistoryLength = 256;
  /** Seconds of skeleton messages the nearest rule keeps, and the largest jump back it takes as stale. */
  static constexpr double kHistorySeconds = 1.0;
  /**
   * Nearest rule: a skeleton and a cloud stamped more than this share of the
   * other stream's period apart belong to different frames, if the other
   * stream's next message may still come.
   */
  static constexpr double kSameFrameShare = 0.75;

  explicit Pairing(PairingRule rule = PairingRule::kNewest) : rule_(rule) {}

  PairingRule rule() const { return rule_; }

  /** Takes @p msg as the newest skeleton message and tests for a pair. */
  Outcome offerSkeletons(const body_msgs::SkeletonsConstPtr& msg);
  /** Takes @p msg as the newest cloud message and tests for a pair. */
  Outcome offerCloud(const sensor_msgs::PointCloud2ConstPtr& msg);

  /** The newest skeleton message offered (null before the first). */
  const body_msgs::SkeletonsConstPtr& skeletons() const { return skeletons_; }
  /** The newest cloud message offered (null before the first). */
  const sensor_msgs::PointCloud2ConstPtr& cloud() const { return cloud_; }
  /** The two messages of the last pair (null before the first). */
  const body_msgs::SkeletonsConstPtr& pairedSkeletons() const { return paired_skeletons_; }
  const sensor_msgs::PointCloud2ConstPtr& pairedCloud() const { return paired_cloud_; }

  /**
   * Header seq of the skeleton and the cloud message of the last pair; 0
   * before the first, so that a message with seq 0 never pairs before it.
   */
  uint32_t lastSkeletonSeq() const { return last_skeleton_seq_; }
  uint32_t lastCloudSeq() const { return last_cloud_seq_; }

  /** Nearest rule: the skeleton messages kept for pairing, oldest stamp first. */
  const std::deque<body_msgs::SkeletonsConstPtr>& skeletonHistory() const { return history_; }
  /** Nearest rule: the cloud waiting for its skeleton (null when none waits). */
  const sensor_msgs::PointCloud2ConstPtr& waitingCloud() const { return waiting_cloud_; }

  /**
   * Times a new message found the skeleton and cloud it would pair 0.15 s
   * or more apart (kPairingWindow): the streams too far apart to form a
   * frame. Each message that meets such a gap counts once.
   */
  uint64_t windowMisses() const { return window_misses_; }
  /** The last such gap, skeleton stamp minus cloud stamp, seconds; 0 before the first. */
  double lastMissGap() const { return last_miss_gap_; }

private:
  Outcome testNewest();
  Outcome takeSkeletonNearest(const body_msgs::SkeletonsConstPtr& msg);
  Outcome takeCloudNearest(const sensor_msgs::PointCloud2ConstPtr& msg);
  Outcome pairWaitingCloud();
  void accept(const body_msgs::SkeletonsConstPtr& skeletons, const sensor_msgs::PointCloud2ConstPtr& cloud);
  /** Counts a miss of the window by @p gap seconds (skeleton minus cloud); returns kOutsideWindow. */
  Outcome missWindow(double gap);
  void startAfresh();

  PairingRule rule_;
  body_msgs::SkeletonsConstPtr skeletons_;
  sensor_msgs::PointCloud2ConstPtr cloud_;
  body_msgs::SkeletonsConstPtr paired_skeletons_;
  sensor_msgs::PointCloud2ConstPtr paired_cloud_;
  uint32_t last_skeleton_seq_ = 0;
  uint32_t last_cloud_seq_ = 0;

  // Nearest rule only.
  std::deque<body_msgs::SkeletonsConstPtr> history_;  ///< by stamp, oldest first
  sensor_msgs::PointCloud2ConstPtr waiting_cloud_;
  StampPeriod skeleton_period_;
  StampPeriod cloud_period_;

  uint64_t window_misses_ = 0;
  double last_miss_gap_ = 0.0;
};

}  // namespace tavrel_kinect

#endif  // TAVREL_KINECT_PAIRING_H

/*
 * Holding a short gesture until the hand detector has taken it.
 *
 * The detector's input queues hold one message each: when it is not
 * scheduled for a few frame periods, the camera's and the tracker's newer
 * messages replace the ones it has not taken, and a gesture shown for only
 * a few frames (the touch that starts the calibration lasts three, so that
 * the calibration's ten measured frames still see the arms spread and
 * raised) can pass unseen. A scene that holds such a step's last pose until
 * the detector has answered shows it to a slow detector as well.
 *
 * The detector reports each frame it takes with the headers of the pair,
 * its skeleton message's included: the step has been taken once a report
 * names one of the step's skeleton messages.
 * Plain C++ (no ROS), for the scene node and its tests.
 */
#ifndef TAVREL_KINECT_DEMO_GESTURE_HOLD_H
#define TAVREL_KINECT_DEMO_GESTURE_HOLD_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavrel_kinect_demo
{

class GestureHold
{
public:
  /** A new step to hold begins: what was sent and answered before counts no more. */
  void begin()
  {
    sent_.clear();
    seen_ = false;
  }
  /** A frame of the step went out, its skeleton message stamped @p stamp (nanoseconds). */
  void sent(uint64_t stamp) { sent_.push_back(stamp); }
  /** The detector reported a frame whose skeleton message was stamped @p stamp. */
  void answered(uint64_t stamp)
  {
    if (std::find(sent_.begin(), sent_.end(), stamp) != sent_.end())
      seen_ = true;
  }
  /** Whether the detector has taken a frame of the step. */
  bool seen() const { return seen_; }
  /** Frames of the step sent so far. */
  size_t framesSent() const { return sent_.size(); }

private:
  std::vector<uint64_t> sent_;
  bool seen_ = false;
};

}  // namespace tavrel_kinect_demo

#endif  // TAVREL_KINECT_DEMO_GESTURE_HOLD_H

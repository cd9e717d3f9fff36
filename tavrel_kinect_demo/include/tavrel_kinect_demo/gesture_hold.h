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
 * The detector answers each frame it pairs with a Hands message stamped with
 * the cloud of the pair; the skeleton of the pair is the newest one it holds,
 * which for the cloud of a step's second frame or later is a skeleton of the
 * step (the tracker's message of a frame goes out right after its cloud, so
 * the one before it has come). An answer for the step's first cloud does not
 * prove it: that cloud may have paired with the previous step's skeleton.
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
  /** A frame of the step went out with its cloud stamped @p stamp (nanoseconds). */
  void sent(uint64_t stamp) { sent_.push_back(stamp); }
  /** The detector answered the cloud stamped @p stamp. */
  void answered(uint64_t stamp)
  {
    if (sent_.size() > 1 && std::find(sent_.begin() + 1, sent_.end(), stamp) != sent_.end())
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

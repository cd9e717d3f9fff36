// libFuzzer harness: arbitrary bytes, read as a frame script (frame_script.h),
// go through the subscription callbacks, the pairing and the frame cycle of a
// HandDetector. Everything it puts out is checked as it goes out: a velocity
// command that is not a finite number aborts, and so do a refused cloud
// without a reason and hand clouds that do not match the hand records
// published after them. Built with -fsanitize=fuzzer,address,undefined.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "frame_script.h"

namespace
{

using namespace tavrel_kinect;

[[noreturn]] void fail(const char* what)
{
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

class CheckingOutputs : public FrameOutputs
{
public:
  /** Forgets the hand clouds of an input that ended (the next input starts a frame of its own). */
  void startInput() { pending_.clear(); }
  /** Hand clouds went out that no Hands message followed. */
  bool handCloudsPending() const { return !pending_.empty(); }

  void publishHandCloud(HandSide side, const sensor_msgs::PointCloud2& cloud) override
  {
    if (uint64_t(cloud.width) * cloud.height * cloud.point_step > cloud.data.size())
      fail("published hand cloud holds fewer bytes than its size says");
    pending_.push_back(PendingCloud{ side, cloud.width, cloud.height, cloud.data });
  }
  void publishHands(const body_msgs::Hands& hands) override
  {
    if (hands.hands.empty())
      fail("empty Hands message published");
    // Each record's cloud went out just before, on the topic of its side.
    if (pending_.size() != hands.hands.size())
      fail("number of hand clouds differs from the number of hand records");
    for (size_t i = 0; i < pending_.size(); ++i)
    {
      const body_msgs::Hand& hand = hands.hands[i];
      const PendingCloud& sent = pending_[i];
      if (sent.side != (hand.left ? HandSide::kLeft : HandSide::kRight))
        fail("hand cloud published for the other side than its record");
      if (sent.width != hand.handcloud.width || sent.height != hand.handcloud.height ||
          sent.data != hand.handcloud.data)
        fail("published hand cloud differs from its record's cloud");
    }
    pending_.clear();
  }
  void publishVelocity(const turtlesim::Velocity& vel) override
  {
    if (!std::isfinite(vel.linear) || !std::isfinite(vel.angular))
    {
      std::fprintf(stderr, "velocity command not finite: linear %g angular %g\n", vel.linear, vel.angular);
      std::abort();
    }
  }
  void writeConsole(const std::string&) override {}
  void cloudRefused(const std::string& defect) override
  {
    if (defect.empty())
      fail("cloud refused without a reason");
  }

private:
  struct PendingCloud
  {
    HandSide side;
    uint32_t width, height;
    std::vector<uint8_t> data;
  };
  std::vector<PendingCloud> pending_;
};

CheckingOutputs& outputs()
{
  static CheckingOutputs checking;
  return checking;
}

/**
 * The detector after each prelude. Replaying the prelude's frames for every
 * input would cost more than most inputs, so each prelude runs once and every
 * input starts on a copy of its end state (a copy carries the whole state
 * and puts out through the same outputs).
 */
const HandDetector& preludeEnd(uint8_t prelude)
{
  static const std::vector<HandDetector> ends = [] {
    std::vector<HandDetector> v;
    v.reserve(4);
    for (uint8_t p = 0; p < 4; ++p)
    {
      HandDetector detector(outputs());
      for (const script::Record& r : script::preludeRecords(p))
        script::deliver(detector, r);
      v.push_back(detector);
    }
    return v;
  }();
  return ends[prelude & 3];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size == 0)
    return 0;
  const HandDetector& start = preludeEnd(data[0]);
  outputs().startInput();
  HandDetector detector(start);
  for (const script::Record& r : script::splitRecords(data + 1, size - 1))
    script::deliver(detector, r);
  if (outputs().handCloudsPending())
    fail("hand clouds published without their Hands message");
  return 0;
}

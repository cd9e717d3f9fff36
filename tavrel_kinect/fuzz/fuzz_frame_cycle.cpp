// libFuzzer harness: arbitrary bytes, read as a frame script (frame_script.h),
// go through the subscription callbacks, the pairing and the frame cycle of a
// HandDetector, with the rules the script's first byte picks (every pairing
// rule, touch rules, hand points and hand state; the inputs run under each
// are counted and printed at exit). Everything it puts out is checked as it goes out: a velocity
// command that is not a finite number aborts, and so do hand clouds that do
// not match the hand records published after them, and a refusal without a
// reason, one that is not the defect of the frame's cloud, one made by a
// frame without a tracked hand, or one that comes with any other output.
// After every delivered message the newest skeleton and cloud are also cut
// into hands by the detector's extractor and by the reference extraction
// under the same hand rules (the hand's own points by the straightforward
// cut); records that differ in a single byte abort. Every new pair's stamps lie
// within the pairing window and neither of its messages took part in the pair
// before. With the depth touch rules, the evidence taken from the points the
// extractor kept near the hands must equal that taken from the whole cloud.
// Every cloud is delivered: a
// readable one has one point or at most a twelfth of its data's bytes as
// points, so an input's work is bounded by its size. Built with
// -fsanitize=fuzzer,address,undefined.
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "frame_script.h"
#include "reference_hand_extraction.h"
#include "tavrel_kinect/cloud_layout.h"
#include "tavrel_kinect/hand_geometry.h"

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

  /** Forgets the hand records published and the refusal made before the next message is delivered. */
  void startDelivery()
  {
    hands_published_ = false;
    refusal_.clear();
    outputs_ = 0;
    frame_ran_ = false;
  }
  /** Whether a frame ran during this delivery. */
  bool frameRan() const { return frame_ran_; }
  /** The defect refused during this delivery, or an empty string. */
  const std::string& refusal() const { return refusal_; }
  /** Whether anything but a refusal went out during this delivery. */
  bool putOut() const { return outputs_ > 0; }
  /** The records of the Hands message published since startDelivery(), or null. */
  const std::vector<body_msgs::Hand>* publishedHands() const { return hands_published_ ? &hands_ : nullptr; }

  void publishHandCloud(HandSide side, const sensor_msgs::PointCloud2& cloud) override
  {
    ++outputs_;
    if (uint64_t(cloud.width) * cloud.height * cloud.point_step > cloud.data.size())
      fail("published hand cloud holds fewer bytes than its size says");
    pending_.push_back(PendingCloud{ side, cloud.width, cloud.height, cloud.data });
  }
  void publishHands(const body_msgs::Hands& hands) override
  {
    ++outputs_;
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
    hands_ = hands.hands;
    hands_published_ = true;
  }
  void publishVelocity(const turtlesim::Velocity& vel) override
  {
    ++outputs_;
    if (!std::isfinite(vel.linear) || !std::isfinite(vel.angular))
    {
      std::fprintf(stderr, "velocity command not finite: linear %g angular %g\n", vel.linear, vel.angular);
      std::abort();
    }
  }
  void writeConsole(const std::string&) override { ++outputs_; }
  void frameFinished(const FrameSummary&) override { frame_ran_ = true; }
  void cloudRefused(const std::string& defect) override
  {
    if (defect.empty())
      fail("cloud refused without a reason");
    if (!refusal_.empty())
      fail("two refusals in one delivery");
    refusal_ = defect;
  }

private:
  struct PendingCloud
  {
    HandSide side;
    uint32_t width, height;
    std::vector<uint8_t> data;
  };
  std::vector<PendingCloud> pending_;
  std::vector<body_msgs::Hand> hands_;
  bool hands_published_ = false;
  bool frame_ran_ = false;
  std::string refusal_;
  int outputs_ = 0;
};

CheckingOutputs& outputs()
{
  static CheckingOutputs checking;
  return checking;
}

/**
 * A refusal in the delivery just made: the defect of the frame's cloud,
 * which the frame read for a tracked hand, and nothing else put out.
 */
void checkRefusal(const HandDetector& detector)
{
  const std::string& defect = outputs().refusal();
  if (defect.empty())
    return;
  if (outputs().putOut())
    fail("a refused frame put out more than its refusal");
  const body_msgs::SkeletonsConstPtr& skeletons = detector.pairing().pairedSkeletons();
  const sensor_msgs::PointCloud2ConstPtr& cloud = detector.pairing().pairedCloud();
  if (!skeletons || !cloud || checkCloudLayout(*cloud) != defect)
    fail("the refusal does not name the defect of the frame's cloud");
  if (skeletons->skeletons.empty() || !(isJointTracked(skeletons->skeletons.front().left_hand) ||
                                        isJointTracked(skeletons->skeletons.front().right_hand)))
    fail("a cloud refused by a frame that does not read it");
}

/** The bits of the prelude byte that the harness tells apart: the mode and the rules. */
constexpr uint8_t kPreludeBits = script::kPreludeModes | script::kRuleBits;

/**
 * The detector after each prelude, with the rules it picks. Replaying the
 * prelude's frames for every input would cost more than most inputs, so each
 * prelude runs once and every input starts on a copy of its end state (a copy
 * carries the whole state and puts out through the same outputs).
 */
const HandDetector& preludeEnd(uint8_t prelude)
{
  static std::array<std::unique_ptr<HandDetector>, kPreludeBits + 1> ends;
  std::unique_ptr<HandDetector>& end = ends[prelude & kPreludeBits];
  if (!end)
  {
    end.reset(new HandDetector(outputs(), script::settingsOf(prelude)));
    for (const script::Record& r : script::preludeRecords(prelude))
      script::deliver(*end, r);
  }
  return *end;
}

/** Inputs run under each combination of rules (by script::rulesName()), printed when the fuzzer exits. */
class RuleCounts
{
public:
  void add(uint8_t prelude) { ++counts_[prelude & script::kRuleBits]; }
  ~RuleCounts()
  {
    std::map<std::string, uint64_t> by_rules;
    for (size_t bits = 0; bits < counts_.size(); ++bits)
      if ((bits & script::kRuleBits) == bits)
        by_rules[script::rulesName(script::settingsOf(uint8_t(bits)))] += counts_[bits];
    for (const auto& rules : by_rules)
      std::fprintf(stderr, "fuzz rules: %s: %llu inputs\n", rules.first.c_str(),
                   static_cast<unsigned long long>(rules.second));
  }

private:
  std::array<uint64_t, script::kRuleBits + 1> counts_{};
};

/**
 * Every new pair: its stamps closer than the pairing window, and neither of
 * its messages one of the pair before (a message pairs once).
 */
class PairOracle
{
public:
  void startInput(const HandDetector& detector) { remember(detector); }
  void check(const HandDetector& detector)
  {
    const Pairing& p = detector.pairing();
    if (p.pairedSkeletons() && (p.pairedSkeletons() != skeletons_ || p.pairedCloud() != cloud_))
    {
      if (!(std::fabs(stampDifference(p.pairedSkeletons()->header.stamp, p.pairedCloud()->header.stamp)) <
            kPairingWindow))
        fail("a pair formed of stamps outside the pairing window");
      if (p.pairedSkeletons() == skeletons_ || p.pairedCloud() == cloud_)
        fail("a message took part in two pairs");
    }
    remember(detector);
  }

private:
  void remember(const HandDetector& detector)
  {
    skeletons_ = detector.pairing().pairedSkeletons();
    cloud_ = detector.pairing().pairedCloud();
  }
  body_msgs::SkeletonsConstPtr skeletons_;
  sensor_msgs::PointCloud2ConstPtr cloud_;
};

template <typename M>
bool sameBytes(const M& a, const M& b)
{
  return script::encode(a) == script::encode(b);
}

/** The parts in which two hand records differ, for the report of a mismatch. */
std::string differingParts(const body_msgs::Hand& fast, const body_msgs::Hand& reference)
{
  const sensor_msgs::PointCloud2& a = fast.handcloud;
  const sensor_msgs::PointCloud2& b = reference.handcloud;
  std::string parts;
  auto note = [&parts](bool differs, const std::string& what) {
    if (differs)
      parts += " " + what;
  };
  note(fast.left != reference.left, "left");
  note(!sameBytes(fast.arm, reference.arm), "arm");
  note(!sameBytes(fast.palm, reference.palm), "palm");
  note(fast.state != reference.state, "state (\"" + fast.state + "\", reference \"" + reference.state + "\")");
  note(fast.thumb != reference.thumb || fast.stamp != reference.stamp || fast.seq != reference.seq ||
           !sameBytes(fast.fingers, reference.fingers),
       "thumb/stamp/seq/fingers");
  note(!sameBytes(a.header, b.header), "handcloud.header");
  note(a.width != b.width || a.height != b.height,
       "handcloud size (" + std::to_string(a.width) + "x" + std::to_string(a.height) + ", reference " +
           std::to_string(b.width) + "x" + std::to_string(b.height) + ")");
  note(!sameBytes(a.fields, b.fields) || a.point_step != b.point_step || a.row_step != b.row_step ||
           a.is_bigendian != b.is_bigendian,
       "handcloud layout");
  note(a.data != b.data, "handcloud.data");
  note(a.is_dense != b.is_dense,
       "handcloud.is_dense (" + std::to_string(a.is_dense) + ", reference " + std::to_string(b.is_dense) + ")");
  return parts;
}

/**
 * Holds the extractor against the reference extraction after every delivered
 * message. When the message made a frame run, on the frame's skeleton (first
 * person) and cloud: the extractor's records are those the frame published (a
 * calibration frame lists them twice), so they are compared as published.
 * Otherwise, on the newest skeleton and cloud: a copy of the detector's
 * extractor, which carries its scratch from the frames before, extracts them
 * again. A pair already compared is not compared again, and a cloud that
 * cannot be read is not extracted from. With the depth touch rules, the
 * evidence of those records is taken twice, once with the extractor's points
 * near the hands standing in for the cloud, once from the whole cloud, and
 * must come out the same.
 */
class ExtractionOracle
{
public:
  void startInput()
  {
    skeletons_.reset();
    cloud_.reset();
  }

  /** @p published: the records of the Hands message the delivery made the detector publish, or null. */
  void check(const HandDetector& detector, const std::vector<body_msgs::Hand>* published)
  {
    const bool frame = published != nullptr;
    const body_msgs::SkeletonsConstPtr& skeletons =
        frame ? detector.pairing().pairedSkeletons() : detector.pairing().skeletons();
    const sensor_msgs::PointCloud2ConstPtr& cloud = frame ? detector.pairing().pairedCloud() : detector.pairing().cloud();
    if (!skeletons || !cloud || skeletons->skeletons.empty())
      return;
    if (skeletons == skeletons_ && cloud == cloud_)
      return;
    // Held, not just their addresses: a message freed meanwhile could be
    // followed by another one at the same address.
    skeletons_ = skeletons;
    cloud_ = cloud;
    if (!checkCloudLayout(*cloud).empty())
      return;
    const body_msgs::Skeleton& person = skeletons->skeletons.front();
    reference_.clear();
    reference::extractHandsUnder(detector.extractor().rules(), person, *cloud, reference_);
    if (published)
    {
      if (published->size() != reference_.size() && published->size() != 2 * reference_.size())
        mismatch("the frame published", published->size());
      for (size_t i = 0; i < published->size(); ++i)
        compare(i, (*published)[i], reference_[i % reference_.size()]);
      if (detector.touchRules() == TouchRules::kDepth)
        compareDepthEvidence(detector, person, *cloud, published->data(), reference_.size(), detector.extractor());
      return;
    }
    HandExtractor extractor = detector.extractor();
    fast_.clear();
    extractor.extract(person, *cloud, fast_);
    if (fast_.size() != reference_.size())
      mismatch("the extractor gave", fast_.size());
    for (size_t i = 0; i < fast_.size(); ++i)
      compare(i, fast_[i], reference_[i]);
    if (detector.touchRules() == TouchRules::kDepth)
      compareDepthEvidence(detector, person, *cloud, fast_.data(), fast_.size(), extractor);
  }

private:
  /** One update of the depth rules on @p hands, from @p extractor's points and from the whole cloud. */
  static void compareDepthEvidence(const HandDetector& detector, const body_msgs::Skeleton& person,
                                   const sensor_msgs::PointCloud2& cloud, const body_msgs::Hand* hands, size_t count,
                                   const HandExtractor& extractor)
  {
    JointTable joints;
    joints.update(person);
    DepthTouch by_lists(detector.settings().depth_touch), by_cloud(detector.settings().depth_touch);
    by_lists.update(joints, hands, count, cloud, &extractor);
    by_cloud.update(joints, hands, count, cloud);
    if (!sameBits(by_lists.palmDistance(), by_cloud.palmDistance()))
      fail("the depth rules' palm distance differs with the extractor's points");
    for (bool right : { false, true })
      for (int code = 0; code < kJointCount; ++code)
      {
        const Joint joint = static_cast<Joint>(code);
        if (!sameBits(by_lists.reach(right, joint), by_cloud.reach(right, joint)))
        {
          std::fprintf(stderr, "%s hand, joint %d: reach %.9g from the extractor's points, %.9g from the cloud\n",
                       right ? "right" : "left", code, by_lists.reach(right, joint), by_cloud.reach(right, joint));
          fail("the depth rules' evidence differs with the extractor's points");
        }
      }
  }
  static bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

  [[noreturn]] void mismatch(const char* what, size_t count) const
  {
    std::fprintf(stderr, "%s %zu hand records, the reference extraction %zu\n", what, count, reference_.size());
    std::abort();
  }
  static void compare(size_t index, const body_msgs::Hand& fast, const body_msgs::Hand& reference)
  {
    if (script::encode(fast) == script::encode(reference))
      return;
    std::fprintf(stderr, "hand record %zu (%s hand) differs from the reference in:%s\n", index,
                 reference.left ? "left" : "right", differingParts(fast, reference).c_str());
    std::abort();
  }

  body_msgs::SkeletonsConstPtr skeletons_;
  sensor_msgs::PointCloud2ConstPtr cloud_;
  std::vector<body_msgs::Hand> fast_, reference_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size == 0)
    return 0;
  static RuleCounts rule_counts;
  rule_counts.add(data[0]);
  const HandDetector& start = preludeEnd(data[0]);
  outputs().startInput();
  static ExtractionOracle oracle;
  static PairOracle pairs;
  oracle.startInput();
  HandDetector detector(start);
  pairs.startInput(detector);
  for (const script::Record& r : script::splitRecords(data + 1, size - 1))
  {
    outputs().startDelivery();
    if (script::deliver(detector, r))
    {
      checkRefusal(detector);
      pairs.check(detector);
      oracle.check(detector, outputs().publishedHands());
    }
  }
  if (outputs().handCloudsPending())
    fail("hand clouds published without their Hands message");
  return 0;
}

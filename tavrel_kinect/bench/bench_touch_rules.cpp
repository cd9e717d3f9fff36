// The frame path with either touch rule, side by side in one run: two
// detectors, one with the joint rules and one with the depth rules, take the
// same synthetic VGA frames (synthetic_frames.h), frame after frame, in
// alternating order, each timed around its whole frame (pairing,
// extraction, recognition, the depth evidence, the outputs to a sink that
// drops them). Prints the medians and the 90th percentiles of both, their
// ratio and the load average before and after: timings are for reading side
// by side only, never for pass or fail.
//
// A second round takes the same frames with each skeleton's right hip moved
// onto its right hand: the joint test then finds a touch in every frame, so
// the depth rules read the cloud in every frame (their worst case).
//
//   bench_touch_rules [--frames=N] [--passes=P] [--seed=S]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "synthetic_frames.h"
#include "tavrel_kinect/hand_detector.h"

namespace
{

namespace tb = tavrel_kinect_bench;
namespace tk = tavrel_kinect;

class Sink : public tk::FrameOutputs
{
public:
  void publishHandCloud(tk::HandSide, const sensor_msgs::PointCloud2&) override { ++outputs; }
  void publishHands(const body_msgs::Hands&) override { ++outputs; }
  void publishVelocity(const turtlesim::Velocity&) override { ++outputs; }
  void writeConsole(const std::string& text) override { console += text.size(); }
  void cloudRefused(const std::string&) override { ++refused; }
  long outputs = 0, console = 0, refused = 0;
};

void printLoad(const char* when)
{
  double load[3] = { 0, 0, 0 };
  if (FILE* f = std::fopen("/proc/loadavg", "r"))
  {
    if (std::fscanf(f, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3)
      load[0] = load[1] = load[2] = -1;
    std::fclose(f);
  }
  std::printf("load average %s: %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
}

double quantile(std::vector<double> v, double q)
{
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[std::min(v.size() - 1, size_t(q * double(v.size())))];
}

bool option(const char* arg, const char* name, unsigned& value)
{
  const size_t n = std::strlen(name);
  if (std::strncmp(arg, name, n) != 0 || arg[n] != '=')
    return false;
  value = unsigned(std::strtoul(arg + n + 1, nullptr, 10));
  return true;
}

/** One round of @p passes over @p set through a detector with each rule. */
void round(const std::vector<tb::Frame>& set, unsigned passes, bool hipOnHand)
{
  std::printf("%s\n", hipOnHand ? "the right hip moved onto the right hand in every frame:" : "the frames as made:");
  Sink sinks[2];
  tk::HandDetector joints(sinks[0]);
  tk::DetectorSettings by_depth;
  by_depth.touch_rules = tk::TouchRules::kDepth;
  tk::HandDetector depth(sinks[1], by_depth);
  tk::HandDetector* detectors[2] = { &joints, &depth };
  std::vector<double> ms[2];
  uint32_t seq = 0;
  for (unsigned pass = 0; pass < passes; ++pass)
    for (size_t f = 0; f < set.size(); ++f)
    {
      ++seq;
      // Fresh headers for every pair, made before the clock starts.
      sensor_msgs::PointCloud2Ptr cloud(new sensor_msgs::PointCloud2(*set[f].cloud));
      body_msgs::SkeletonsPtr skeletons(new body_msgs::Skeletons(*set[f].skeletons));
      if (hipOnHand)
        skeletons->skeletons[0].right_hip.position = skeletons->skeletons[0].right_hand.position;
      cloud->header.seq = skeletons->header.seq = seq;
      cloud->header.stamp = skeletons->header.stamp = ros::Time(1000.0 + seq / 30.0);
      for (int k = 0; k < 2; ++k)
      {
        const int which = (seq % 2 == 0) ? k : 1 - k;  // alternate who goes first
        const auto t0 = std::chrono::steady_clock::now();
        detectors[which]->onCloud(cloud);
        detectors[which]->onSkeletons(skeletons);
        const auto t1 = std::chrono::steady_clock::now();
        ms[which].push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
      }
    }
  const double m0 = quantile(ms[0], 0.5), m1 = quantile(ms[1], 0.5);
  const double p0 = quantile(ms[0], 0.9), p1 = quantile(ms[1], 0.9);
  std::printf("frames: %zu distinct VGA clouds x %u passes = %zu frames per rule\n", set.size(), passes, ms[0].size());
  std::printf("  %-8s median %.3f ms  p90 %.3f ms\n", "joints", m0, p0);
  std::printf("  %-8s median %.3f ms  p90 %.3f ms  (%llu frames read the whole cloud again for the depth evidence)\n",
              "depth",
              m1, p1, static_cast<unsigned long long>(depth.depthTouch()->cloudPasses()));
  std::printf("  depth / joints: median %.3f, p90 %.3f\n", m1 / m0, p1 / p0);
  std::printf("  console bytes: joints %ld, depth %ld; refused clouds %ld, %ld\n", sinks[0].console, sinks[1].console,
              sinks[0].refused, sinks[1].refused);
}

}  // namespace

int main(int argc, char** argv)
{
  unsigned frames = 60, passes = 10, seed = 7;
  for (int i = 1; i < argc; ++i)
    if (!option(argv[i], "--frames", frames) && !option(argv[i], "--passes", passes) &&
        !option(argv[i], "--seed", seed))
    {
      std::fprintf(stderr, "usage: bench_touch_rules [--frames=N] [--passes=P] [--seed=S]\n");
      return 2;
    }
  printLoad("before");
  std::vector<tb::Frame> set;
  for (unsigned i = 0; i < std::max(1u, frames); ++i)
    set.push_back(tb::makeFrame(seed, i));

  round(set, passes, false);
  round(set, passes, true);
  printLoad("after");
  return 0;
}

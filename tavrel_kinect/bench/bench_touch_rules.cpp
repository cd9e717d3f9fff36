// The frame path with the rules a user picks, side by side in one run:
// detectors with different rules take the same synthetic VGA frames
// (synthetic_frames.h), frame after frame, in rotating order, each timed
// around its whole frame (pairing, extraction, recognition, the depth
// evidence, the outputs to a sink that drops them). Prints the medians and
// the 90th percentiles, their ratios to the default's and the load average
// before and after: timings are for reading side by side only, never for
// pass or fail.
//
// The touch rules: joints against depth, then the same frames with each
// skeleton's right hip moved onto its right hand: the joint test then finds
// a touch in every frame, so the depth rules read the cloud in every frame
// (their worst case). The hand rules: the default (sphere+ratio) against the
// hand's own points with either call, and the shape call on the sphere.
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

/** A detector's rules, by name. */
struct Contender
{
  std::string name;
  tk::DetectorSettings settings;
};

/**
 * One round of @p passes over @p set through a detector for each of
 * @p contenders, each frame to all of them in turn (who goes first rotates),
 * each timed around its whole frame; prints the medians and 90th
 * percentiles, and their ratios to the first contender's.
 */
void round(const char* title, const std::vector<tb::Frame>& set, unsigned passes, bool hipOnHand,
           const std::vector<Contender>& contenders)
{
  std::printf("%s\n", title);
  const size_t n = contenders.size();
  std::vector<Sink> sinks(n);
  std::vector<tk::HandDetector> detectors;
  detectors.reserve(n);
  for (size_t k = 0; k < n; ++k)
    detectors.emplace_back(sinks[k], contenders[k].settings);
  std::vector<std::vector<double>> ms(n);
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
      for (size_t k = 0; k < n; ++k)
      {
        const size_t which = (k + seq) % n;  // rotate who goes first
        const auto t0 = std::chrono::steady_clock::now();
        detectors[which].onCloud(cloud);
        detectors[which].onSkeletons(skeletons);
        const auto t1 = std::chrono::steady_clock::now();
        ms[which].push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
      }
    }
  std::printf("frames: %zu distinct VGA clouds x %u passes = %zu frames per contender\n", set.size(), passes,
              ms[0].size());
  const double m0 = quantile(ms[0], 0.5), p0 = quantile(ms[0], 0.9);
  for (size_t k = 0; k < n; ++k)
  {
    const double m = quantile(ms[k], 0.5), p = quantile(ms[k], 0.9);
    std::printf("  %-22s median %.3f ms  p90 %.3f ms  / %s: median %.3f, p90 %.3f", contenders[k].name.c_str(), m, p,
                contenders[0].name.c_str(), m / m0, p / p0);
    if (contenders[k].settings.touch_rules == tk::TouchRules::kDepth)
      std::printf("  (%llu frames read the whole cloud again for the depth evidence)",
                  static_cast<unsigned long long>(detectors[k].depthTouch()->cloudPasses()));
    std::printf("\n");
  }
  std::printf("  console bytes:");
  for (size_t k = 0; k < n; ++k)
    std::printf(" %ld", sinks[k].console);
  std::printf("; refused clouds:");
  for (size_t k = 0; k < n; ++k)
    std::printf(" %ld", sinks[k].refused);
  std::printf("\n");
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

  tk::DetectorSettings by_depth;
  by_depth.touch_rules = tk::TouchRules::kDepth;
  const std::vector<Contender> touch = { { "joints", tk::DetectorSettings() }, { "depth", by_depth } };
  round("the touch rules, the frames as made:", set, passes, false, touch);
  round("the touch rules, the right hip moved onto the right hand in every frame:", set, passes, true, touch);

  tk::DetectorSettings hand_ratio, hand_shape, sphere_shape;
  hand_ratio.hand_points = hand_shape.hand_points = tk::HandPointsRule::kHand;
  hand_shape.hand_state = sphere_shape.hand_state = tk::HandStateRule::kShape;
  round("the hand rules, the frames as made:", set, passes, false,
        { { "sphere+ratio", tk::DetectorSettings() }, { "hand+ratio", hand_ratio }, { "hand+shape", hand_shape },
          { "sphere+shape", sphere_shape } });
  printLoad("after");
  return 0;
}

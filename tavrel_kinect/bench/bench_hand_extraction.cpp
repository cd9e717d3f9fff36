// Per-frame cost of cutting two hands out of a VGA cloud: the straightforward
// form, the same searches through PCL's kd-tree and organised-neighbour
// search, the node's own path (with each of its scan variants), and two
// floors: a memcpy of the cloud's bytes, and a read-only pass that loads
// every point's x, y and z and reduces them without writing anything. An
// exact method on an arbitrary cloud must read every point once, so the
// read-only pass is what it can at best approach.
//
// Every contender takes the frame as the node gets it (the cloud message and
// the skeleton) and does its own conversion and set-up. Each iteration is one
// frame; the frames are distinct and together far larger than the caches, so
// every frame is read from memory. After the runs the per-frame medians and
// their ratios are printed, computed from the samples of the same run; then
// the floors and the node's path once more, taken in turn frame by frame, so
// that a moment of other work on the machine cannot favour one of them.
//
// Options besides Google Benchmark's: --frames=N (distinct frames, default
// 300), --passes=N (times each contender walks through them, default 1),
// --seed=N (default 1), --verify=0 to skip the comparison of results.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <time.h>
#include <immintrin.h>
#include <vector>

#include <body_msgs/Hands.h>
#include <pcl/common/centroid.h>
#include <pcl/common/point_tests.h>
#include <pcl/kdtree/kdtree_flann.h>
#include <pcl/search/organized.h>
#include <pcl_conversions/pcl_conversions.h>
#include <ros/serialization.h>

#include "reference_hand_extraction.h"
#include "sample_statistics.h"
#include "synthetic_frames.h"
#include "tavrel_kinect/hand_classifier.h"
#include "tavrel_kinect/hand_extractor.h"
#include "tavrel_kinect/hand_geometry.h"

namespace
{
namespace tb = tavrel_kinect_bench;
using tb::percentile;
using tavrel_kinect::kHandRecentringPasses;
using tavrel_kinect::kHandSearchRadius;

struct Options
{
  uint32_t frames = 300;
  uint32_t passes = 1;
  uint32_t seed = 1;
  bool verify = true;
};
Options g_options;
std::vector<tb::Frame> g_frames;
std::vector<uint8_t> g_floor_buffer;
/** Seconds per frame: wall-clock time, and the CPU time of the running thread. */
struct Samples
{
  std::vector<double> wall, cpu;
};
std::map<std::string, Samples> g_samples;
std::string g_side_by_side;  // the summary of runSideBySide()

double threadCpuSeconds()
{
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

// ---- contenders that use a search structure --------------------------------

/**
 * The hand records of reference::extractHands(), with the radius searches
 * done by @p search (centre, indices sorted ascending) over @p cloud: same
 * centroids, same re-centring, same sub-cloud, same classification.
 */
template <typename Search>
void handsWith(const body_msgs::Skeleton& skel, const sensor_msgs::PointCloud2& msg,
               const pcl::PointCloud<pcl::PointXYZ>& cloud, Search& search, std::vector<body_msgs::Hand>& out)
{
  const struct
  {
    const body_msgs::SkeletonJoint& hand;
    const body_msgs::SkeletonJoint& elbow;
    bool left;
  } sides[2] = { { skel.left_hand, skel.left_elbow, true }, { skel.right_hand, skel.right_elbow, false } };
  pcl::Indices inds;
  for (const auto& side : sides)
  {
    if (!tavrel_kinect::isJointTracked(side.hand))
      continue;
    body_msgs::Hand hand;
    hand.arm = side.elbow.position;
    hand.palm = tavrel_kinect::pointToTransform(side.hand.position);
    pcl::PointXYZ handpos;
    tavrel_kinect::copyXYZ(hand.palm.translation, handpos);
    search(handpos, inds);
    Eigen::Vector4f centroid;
    for (int pass = 0; pass < kHandRecentringPasses; ++pass)
    {
      centroid.setZero();
      pcl::compute3DCentroid(cloud, inds, centroid);
      handpos = tavrel_kinect::recentredSearchCentre(centroid, hand.arm, hand.palm.translation);
      search(handpos, inds);
    }
    pcl::PointCloud<pcl::PointXYZ> handcloud;
    tavrel_kinect::reference::copyPoints(cloud, inds, handcloud);
    pcl::toROSMsg(handcloud, hand.handcloud);
    tavrel_kinect::copyXYZ(handpos, hand.palm.translation);
    hand.state = tavrel_kinect::classifyHand(handcloud);
    hand.thumb = -1;
    hand.stamp = msg.header.stamp;
    hand.handcloud.header = msg.header;
    hand.left = side.left;
    out.push_back(std::move(hand));
  }
}

bool anyHandTracked(const body_msgs::Skeleton& skel)
{
  return tavrel_kinect::isJointTracked(skel.left_hand) || tavrel_kinect::isJointTracked(skel.right_hand);
}

/** The searches through a kd-tree (FLANN), built on the converted cloud every frame. */
void kdtreeHands(const body_msgs::Skeleton& skel, const sensor_msgs::PointCloud2& msg,
                 std::vector<body_msgs::Hand>& out)
{
  if (!anyHandTracked(skel))
    return;
  pcl::PointCloud<pcl::PointXYZ>::Ptr cloud(new pcl::PointCloud<pcl::PointXYZ>);
  pcl::fromROSMsg(msg, *cloud);
  pcl::KdTreeFLANN<pcl::PointXYZ> tree;  // exact search (epsilon 0)
  tree.setInputCloud(cloud);
  std::vector<float> distances;
  auto search = [&](const pcl::PointXYZ& centre, pcl::Indices& inds) {
    inds.clear();
    if (!pcl::isFinite(centre))
      return;
    tree.radiusSearch(centre, kHandSearchRadius, inds, distances);
    std::sort(inds.begin(), inds.end());
  };
  handsWith(skel, msg, *cloud, search, out);
}

/** The searches through PCL's organised-neighbour search (projection of the sphere into the image). */
void organizedHands(const body_msgs::Skeleton& skel, const sensor_msgs::PointCloud2& msg,
                    std::vector<body_msgs::Hand>& out)
{
  if (!anyHandTracked(skel))
    return;
  pcl::PointCloud<pcl::PointXYZ>::Ptr cloud(new pcl::PointCloud<pcl::PointXYZ>);
  pcl::fromROSMsg(msg, *cloud);
  pcl::search::OrganizedNeighbor<pcl::PointXYZ> organized(false);
  organized.setInputCloud(cloud);
  std::vector<float> distances;
  auto search = [&](const pcl::PointXYZ& centre, pcl::Indices& inds) {
    inds.clear();
    if (!pcl::isFinite(centre))
      return;
    organized.radiusSearch(centre, kHandSearchRadius, inds, distances);
    std::sort(inds.begin(), inds.end());
  };
  handsWith(skel, msg, *cloud, search, out);
}

// ---- the read-only floor ----------------------------------------------------

/**
 * The smallest and largest x, y and z of the cloud: every point's three
 * coordinates loaded once, nothing written but the result. Sixteen bytes a
 * point from x on, eight points a step where the processor has AVX2
 * (otherwise four, with SSE2), two accumulators to keep the loads flowing.
 * Needs x, y, z at 0, 4, 8 (the frames' layout) and 16 bytes from each point.
 */
__attribute__((target("avx2"))) float readOnlyAvx2(const sensor_msgs::PointCloud2& c)
{
  const uint8_t* p = c.data.data();
  const size_t step = c.point_step, n = size_t(c.width) * c.height;
  __m256 lo0 = _mm256_set1_ps(1e30f), lo1 = lo0, hi0 = _mm256_set1_ps(-1e30f), hi1 = hi0;
  size_t i = 0;
  for (; i + 4 <= n; i += 4, p += 4 * step)
  {
    const __m256 a = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(reinterpret_cast<const float*>(p))),
                                          _mm_loadu_ps(reinterpret_cast<const float*>(p + step)), 1);
    const __m256 b = _mm256_insertf128_ps(
        _mm256_castps128_ps256(_mm_loadu_ps(reinterpret_cast<const float*>(p + 2 * step))),
        _mm_loadu_ps(reinterpret_cast<const float*>(p + 3 * step)), 1);
    lo0 = _mm256_min_ps(lo0, a);
    hi0 = _mm256_max_ps(hi0, a);
    lo1 = _mm256_min_ps(lo1, b);
    hi1 = _mm256_max_ps(hi1, b);
  }
  float out[8];
  _mm256_storeu_ps(out, _mm256_add_ps(_mm256_min_ps(lo0, lo1), _mm256_max_ps(hi0, hi1)));
  float r = 0.0f;
  for (float v : out)
    r += v;
  for (; i < n; ++i, p += step)
  {
    float xyz[3];
    std::memcpy(xyz, p, sizeof xyz);
    r += xyz[0] + xyz[1] + xyz[2];
  }
  return r;
}

float readOnlySse2(const sensor_msgs::PointCloud2& c)
{
  const uint8_t* p = c.data.data();
  const size_t step = c.point_step, n = size_t(c.width) * c.height;
  __m128 lo0 = _mm_set1_ps(1e30f), lo1 = lo0, hi0 = _mm_set1_ps(-1e30f), hi1 = hi0;
  size_t i = 0;
  for (; i + 2 <= n; i += 2, p += 2 * step)
  {
    const __m128 a = _mm_loadu_ps(reinterpret_cast<const float*>(p));
    const __m128 b = _mm_loadu_ps(reinterpret_cast<const float*>(p + step));
    lo0 = _mm_min_ps(lo0, a);
    hi0 = _mm_max_ps(hi0, a);
    lo1 = _mm_min_ps(lo1, b);
    hi1 = _mm_max_ps(hi1, b);
  }
  float out[4];
  _mm_storeu_ps(out, _mm_add_ps(_mm_min_ps(lo0, lo1), _mm_max_ps(hi0, hi1)));
  float r = out[0] + out[1] + out[2] + out[3];
  for (; i < n; ++i, p += step)
  {
    float xyz[3];
    std::memcpy(xyz, p, sizeof xyz);
    r += xyz[0] + xyz[1] + xyz[2];
  }
  return r;
}

float readOnlyPass(const sensor_msgs::PointCloud2& c)
{
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2 ? readOnlyAvx2(c) : readOnlySse2(c);
}

// ---- the contenders as the benchmark runs them -----------------------------

typedef std::function<void(const body_msgs::Skeleton&, const sensor_msgs::PointCloud2&,
                           std::vector<body_msgs::Hand>&)>
    HandsFn;

enum class Floor
{
  kNone,
  kMemcpy,
  kReadOnly
};

struct Contender
{
  std::string name;
  std::string what;
  HandsFn hands;  // empty for a floor
  Floor floor = Floor::kNone;
};

using tavrel_kinect::HandExtractor;
using tavrel_kinect::ScanVariant;

/** An extractor kept across frames, as the node keeps it. */
HandsFn extractorWith(ScanVariant variant)
{
  auto extractor = std::make_shared<HandExtractor>(variant);
  return [extractor](const body_msgs::Skeleton& s, const sensor_msgs::PointCloud2& c,
                     std::vector<body_msgs::Hand>& h) { extractor->extract(s, c, h); };
}

const char* variantName(ScanVariant v)
{
  switch (v)
  {
    case ScanVariant::kScalar:
      return "scalar";
    case ScanVariant::kSse2:
      return "SSE2";
    case ScanVariant::kAvx2:
      return "AVX2";
    default:
      return "auto";
  }
}

HandExtractor g_extractor;  // the node's own choice of variant; its full scans are counted

const std::vector<Contender>& contenders()
{
  static const std::vector<Contender> list = [] {
    std::vector<Contender> l;
    l.push_back({ "memcpy", "memcpy of the cloud's data (floor)", HandsFn(), Floor::kMemcpy });
    l.push_back({ "readonly", "loads every point's x, y, z, writes nothing (floor)", HandsFn(), Floor::kReadOnly });
    l.push_back({ "node", std::string("HandExtractor::extract (the node's path, ") +
                              variantName(g_extractor.variant()) + ")",
                  [](const body_msgs::Skeleton& s, const sensor_msgs::PointCloud2& c,
                     std::vector<body_msgs::Hand>& h) { g_extractor.extract(s, c, h); } });
    for (ScanVariant v : { ScanVariant::kScalar, ScanVariant::kSse2, ScanVariant::kAvx2 })
      if (HandExtractor::supported(v))
        l.push_back({ std::string("node_") + variantName(v), std::string("the node's path, scan forced to ") +
                                                                  variantName(v), extractorWith(v) });
    l.push_back({ "straightforward", "reference::extractHands (fromROSMsg per hand, 4 scans per hand)",
                  tavrel_kinect::reference::extractHands });
    l.push_back({ "organized", "pcl::search::OrganizedNeighbor, set up per frame", organizedHands });
    l.push_back({ "kdtree", "pcl::KdTreeFLANN, built per frame", kdtreeHands });
    return l;
  }();
  return list;
}

/** Runs @p c on frame @p f once; returns the wall-clock seconds and sets @p cpu to the thread's CPU seconds. */
double timeOnce(const Contender& c, const tb::Frame& f, double& cpu)
{
  const double c0 = threadCpuSeconds();
  const auto t0 = std::chrono::steady_clock::now();
  if (c.hands)
  {
    body_msgs::Hands hands;
    c.hands(f.skeletons->skeletons[0], *f.cloud, hands.hands);
    benchmark::DoNotOptimize(hands.hands.data());
  }
  else if (c.floor == Floor::kMemcpy)
  {
    std::memcpy(g_floor_buffer.data(), f.cloud->data.data(), f.cloud->data.size());
    benchmark::ClobberMemory();
  }
  else
  {
    benchmark::DoNotOptimize(readOnlyPass(*f.cloud));
  }
  const auto t1 = std::chrono::steady_clock::now();
  cpu = threadCpuSeconds() - c0;
  return std::chrono::duration<double>(t1 - t0).count();
}

void runContender(benchmark::State& state, const Contender& c)
{
  Samples& samples = g_samples[c.name];
  std::vector<double> mine, mine_cpu;
  size_t i = 0;
  for (auto _ : state)
  {
    double cpu = 0.0;
    const double dt = timeOnce(c, g_frames[i++ % g_frames.size()], cpu);
    state.SetIterationTime(dt);
    mine.push_back(dt);
    mine_cpu.push_back(cpu);
  }
  state.counters["median_ms"] = percentile(mine, 0.5) * 1e3;
  state.counters["cpu_median_ms"] = percentile(mine_cpu, 0.5) * 1e3;
  samples.wall.insert(samples.wall.end(), mine.begin(), mine.end());
  samples.cpu.insert(samples.cpu.end(), mine_cpu.begin(), mine_cpu.end());
}

/**
 * The two floors and the node's path taken in turn, frame by frame, in six
 * sweeps over the frames: in sweep j frame f goes to contender (f + j) mod 3
 * in the first three sweeps and (j - f) mod 3 in the last three, so that each
 * contender meets every frame twice, never one read a step or two before, and
 * follows each of the other two equally often (one may leave dirty or
 * evicted caches to the next). Work that shares the machine for a moment then
 * slows all three alike, where the runs above take each contender on its own.
 */
void runSideBySide()
{
  const char* names[3] = { "memcpy", "readonly", "node" };
  const Contender* three[3] = {};
  for (int k = 0; k < 3; ++k)
    for (const Contender& c : contenders())
      if (c.name == names[k])
        three[k] = &c;
  Samples samples[3];
  const size_t n = g_frames.size();
  for (uint32_t pass = 0; pass < g_options.passes; ++pass)
    for (size_t j = 0; j < 6; ++j)
      for (size_t f = 0; f < n; ++f)
      {
        const int k = int(j < 3 ? (f + j) % 3 : (j + 3 * n - f) % 3);
        double cpu = 0.0;
        samples[k].wall.push_back(timeOnce(*three[k], g_frames[f], cpu));
        samples[k].cpu.push_back(cpu);
      }
  char line[512];
  std::snprintf(line, sizeof line, "\nSide by side (memcpy, read-only pass and node taken in turn, frame by frame):\n");
  g_side_by_side = line;
  for (std::vector<double> Samples::*which : { &Samples::wall, &Samples::cpu })
  {
    double m[3];
    for (int k = 0; k < 3; ++k)
      m[k] = percentile(samples[k].*which, 0.5);
    std::snprintf(line, sizeof line, "  %-4s median ms: memcpy %.3f, read-only %.3f, node %.3f; node / memcpy %.2f (target: at most "
                "1.0), node / read-only %.2f (target: at most 1.3)\n",
                  which == &Samples::wall ? "wall" : "CPU", m[0] * 1e3, m[1] * 1e3, m[2] * 1e3, m[2] / m[0],
                  m[2] / m[1]);
    g_side_by_side += line;
  }
}

// ---- frames, checks and the summary ----------------------------------------

void generateFrames()
{
  const auto t0 = std::chrono::steady_clock::now();
  g_frames.resize(g_options.frames);
  const unsigned workers = std::max(1u, std::min(2u, std::thread::hardware_concurrency()));
  std::vector<std::thread> threads;
  for (unsigned w = 0; w < workers; ++w)
    threads.emplace_back([w, workers] {
      for (uint32_t i = w; i < g_options.frames; i += workers)
        g_frames[i] = tb::makeFrame(g_options.seed, i);
    });
  for (std::thread& t : threads)
    t.join();
  g_floor_buffer.assign(g_frames[0].cloud->data.size(), 1);
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

  std::map<tb::Scenario, int> scenarios;
  double valid = 0.0;
  for (const tb::Frame& f : g_frames)
  {
    ++scenarios[f.scenario];
    valid += f.valid_points;
  }
  const double mb = double(g_frames.size()) * double(g_frames[0].cloud->data.size()) / 1e6;
  std::printf("frames: %u distinct VGA XYZRGB clouds (%.1f MB each, %.0f MB in all), generated in %.1f s; "
              "%.0f%% of the points have depth\n",
              g_options.frames, g_frames[0].cloud->data.size() / 1e6, mb, secs,
              100.0 * valid / (double(g_frames.size()) * tb::kWidth * tb::kHeight));
  for (const auto& s : scenarios)
    std::printf("  %-32s %4d frames\n", tb::scenarioName(s.first), s.second);
}

template <typename M>
std::vector<uint8_t> bytesOf(const M& m)
{
  std::vector<uint8_t> out(ros::serialization::serializationLength(m));
  ros::serialization::OStream s(out.data(), uint32_t(out.size()));
  ros::serialization::serialize(s, m);
  return out;
}

/** Runs every contender once on every frame and compares its Hands with the straightforward form's, byte for byte. */
void verify()
{
  const Contender* reference = nullptr;
  for (const Contender& c : contenders())
    if (c.name == "straightforward")
      reference = &c;

  std::vector<std::vector<uint8_t>> expected(g_frames.size());
  int hands = 0, closed = 0, empty = 0, far_from_tracker = 0;
  std::vector<double> sizes;
  for (size_t i = 0; i < g_frames.size(); ++i)
  {
    body_msgs::Hands h;
    reference->hands(g_frames[i].skeletons->skeletons[0], *g_frames[i].cloud, h.hands);
    expected[i] = bytesOf(h);
    const body_msgs::Skeleton& sk = g_frames[i].skeletons->skeletons[0];
    for (const body_msgs::Hand& hand : h.hands)
    {
      ++hands;
      closed += hand.state == tavrel_kinect::kClosedHandState;
      empty += hand.handcloud.width == 0;
      sizes.push_back(hand.handcloud.width);
      const geometry_msgs::Point& tracked = hand.left ? sk.left_hand.position : sk.right_hand.position;
      const double dz = hand.palm.translation.z - tracked.z;
      far_from_tracker += std::fabs(dz) > 0.5;  // re-centred near the sensor origin
    }
  }
  std::printf("reference results: %d hands, %d closed / %d open, median %.0f points a hand, "
              "%d empty hand clouds, %d hands re-centred near the sensor origin\n",
              hands, closed, hands - closed, percentile(sizes, 0.5), empty, far_from_tracker);

  const uint64_t scans_before = g_extractor.fullScans();
  for (const Contender& c : contenders())
  {
    if (!c.hands || &c == reference)
      continue;
    int differing = 0;
    int hand_diffs = 0;
    for (size_t i = 0; i < g_frames.size(); ++i)
    {
      body_msgs::Hands h;
      c.hands(g_frames[i].skeletons->skeletons[0], *g_frames[i].cloud, h.hands);
      if (bytesOf(h) == expected[i])
        continue;
      ++differing;
      body_msgs::Hands ref;
      reference->hands(g_frames[i].skeletons->skeletons[0], *g_frames[i].cloud, ref.hands);
      for (size_t k = 0; k < std::max(h.hands.size(), ref.hands.size()); ++k)
      {
        if (k < h.hands.size() && k < ref.hands.size() && bytesOf(h.hands[k]) == bytesOf(ref.hands[k]))
          continue;
        ++hand_diffs;
        if (hand_diffs <= 3 && k < h.hands.size() && k < ref.hands.size())
          std::printf("    frame %zu (%s) hand %zu: %u points vs %u, palm z %.6f vs %.6f, %s vs %s\n", i,
                      tb::scenarioName(g_frames[i].scenario), k, h.hands[k].handcloud.width,
                      ref.hands[k].handcloud.width, h.hands[k].palm.translation.z,
                      ref.hands[k].palm.translation.z, h.hands[k].state.c_str(), ref.hands[k].state.c_str());
      }
    }
    std::printf("  %-16s %s: %d of %zu frames differ from the straightforward form (%d hands)\n", c.name.c_str(),
                differing == 0 ? "bit-identical" : "NOT identical", differing, g_frames.size(), hand_diffs);
  }
  std::printf("  node path: %llu full-cloud fallback scans over these frames\n",
              static_cast<unsigned long long>(g_extractor.fullScans() - scans_before));
}

double g_load_before[3] = { -1, -1, -1 };

void readLoad(double load[3])
{
  if (getloadavg(load, 3) < 0)
    load[0] = load[1] = load[2] = -1.0;
}

void printTable(const char* title, std::vector<double> Samples::*which)
{
  auto median = [which](const char* name) {
    auto it = g_samples.find(name);
    return it == g_samples.end() ? 0.0 : percentile(it->second.*which, 0.5);
  };
  const double straight = median("straightforward");
  const double floor = median("memcpy");
  const double read_only = median("readonly");
  std::printf("\n%s\n", title);
  std::printf("  %-16s %7s %10s %9s %12s %9s %9s  %s\n", "contender", "frames", "median ms", "p90 ms",
              "vs straight", "vs memcpy", "vs read", "what");
  for (const Contender& c : contenders())
  {
    auto it = g_samples.find(c.name);
    if (it == g_samples.end())
      continue;
    const std::vector<double>& v = it->second.*which;
    const double m = percentile(v, 0.5);
    char vs_straight[32] = "-", vs_floor[32] = "-", vs_read[32] = "-";
    if (straight > 0.0)
      std::snprintf(vs_straight, sizeof(vs_straight), "%.3f", m / straight);
    if (floor > 0.0)
      std::snprintf(vs_floor, sizeof(vs_floor), "%.2f", m / floor);
    if (read_only > 0.0)
      std::snprintf(vs_read, sizeof(vs_read), "%.2f", m / read_only);
    std::printf("  %-16s %7zu %10.3f %9.3f %12s %9s %9s  %s\n", c.name.c_str(), v.size(), m * 1e3,
                percentile(v, 0.9) * 1e3, vs_straight, vs_floor, vs_read, c.what.c_str());
  }
  const double node = median("node");
  if (node > 0.0)
  {
    if (floor > 0.0)
      std::printf("  node / memcpy:            %7.2f  (target: at most 1.0)\n", node / floor);
    if (read_only > 0.0)
      std::printf("  node / read-only floor:   %7.2f  (target: at most 1.3)\n", node / read_only);
    if (straight > 0.0)
      std::printf("  straightforward / node:   %7.1f  (target: at least 10)\n", straight / node);
    const double kd = median("kdtree");
    if (kd > 0.0)
      std::printf("  kdtree / node:            %7.1f  (target: at least 50)\n", kd / node);
    const double org = median("organized");
    if (org > 0.0)
      std::printf("  organized / node:         %7.1f\n", org / node);
  }
}

void printSummary()
{
  double load[3];
  readLoad(load);
  // The run itself keeps one core busy, so the load after it is about 1
  // higher than what the rest of the machine did meanwhile.
  std::printf("\nPer-frame cost of two hands, from this run (load average before: %.2f %.2f %.2f; after, this run's "
              "own thread included: %.2f %.2f %.2f)\n",
              g_load_before[0], g_load_before[1], g_load_before[2], load[0], load[1], load[2]);
  if (g_load_before[0] > 0.5 || load[0] > 1.5)
    std::printf("WARNING: load average above 0.5: other work shares the machine, and a memcpy slows down more\n"
                "than a read-only pass; do not quote these figures.\n");
  printTable("Wall-clock time per frame:", &Samples::wall);
  printTable("CPU time of the benchmark thread per frame (time spent descheduled left out):", &Samples::cpu);
  std::fputs(g_side_by_side.c_str(), stdout);
}

bool parseOption(const char* arg, const char* name, uint32_t& value)
{
  const size_t n = std::strlen(name);
  if (std::strncmp(arg, name, n) != 0 || arg[n] != '=')
    return false;
  value = uint32_t(std::strtoul(arg + n + 1, nullptr, 10));
  return true;
}
}  // namespace

int main(int argc, char** argv)
{
  benchmark::Initialize(&argc, argv);
  std::vector<char*> rest = { argv[0] };
  for (int i = 1; i < argc; ++i)
  {
    uint32_t verify = 1;
    if (parseOption(argv[i], "--frames", g_options.frames) || parseOption(argv[i], "--passes", g_options.passes) ||
        parseOption(argv[i], "--seed", g_options.seed))
      continue;
    if (parseOption(argv[i], "--verify", verify))
    {
      g_options.verify = verify != 0;
      continue;
    }
    rest.push_back(argv[i]);
  }
  int rest_argc = int(rest.size());
  if (benchmark::ReportUnrecognizedArguments(rest_argc, rest.data()))
    return 1;
  g_options.frames = std::max(1u, g_options.frames);
  g_options.passes = std::max(1u, g_options.passes);

  readLoad(g_load_before);
  generateFrames();
  if (g_options.verify)
    verify();

  for (const Contender& c : contenders())
    benchmark::RegisterBenchmark(c.name.c_str(), [&c](benchmark::State& s) { runContender(s, c); })
        ->Iterations(int64_t(g_options.frames) * g_options.passes)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  runSideBySide();
  printSummary();
  benchmark::Shutdown();
  return 0;
}

// End-to-end timing of the hand detector under a real master: this node
// plays camera driver and skeleton tracker (synthetic VGA clouds and matching
// skeletons at a fixed rate) and records when the results come back.
//
// Each pair gets the time of ros::Time::now() just before it is published as
// its stamp; the arrival time of the result minus that stamp is the latency
// (one machine, one clock). Every pair sent is pairable (equal stamps, fresh
// sequence numbers), so each one without a result is a pair the detector
// could have paired and did not.
//
// Private parameters:
//   ~role      "source" (default) or "echo": an echo republishes each cloud's
//              header on /e2e_echo and does nothing else (the null detector)
//   ~target    what answers the source: "standalone" (a hand detector in
//              another process; results on /hands), "nodelet" (the hand
//              detector nodelet loaded into this process, as into a camera
//              driver's manager), "echo" (an echo in another process),
//              "direct" (this process subscribes the cloud itself),
//              "nodelets" (~streams detector nodelets loaded into this
//              process, each with a stream of its own, see below)
//   ~rate      pairs per second (30)
//   ~duration  measured seconds (20), after ~warmup seconds (2)
//   ~frames    distinct frames cycled through (30); with "nodelets", shared
//              out among the streams (at least 3 each)
//   ~seed      of the synthetic frames (7); stream i of "nodelets" uses ~seed + i
//   ~streams   detectors and streams of "nodelets" (1)
//
// "nodelets" makes this process a nodelet manager holding ~streams hand
// detectors, as a camera driver's manager would hold one per camera: stream i
// has its own /stream<i>/skeletons and /stream<i>/camera/rgb/points, remapped
// into detector i, which publishes in /stream<i>; the streams send at ~rate
// with their phases spread evenly over the period. Clouds and results pass
// as pointers (no serialisation), so a result's latency is the time from
// handing the pair over until the detector has published its result: the
// wait in the detector's queue, its callback and the publish. The process's
// CPU time (sources, detectors and result subscribers together) is printed
// as a share of one core over the measured seconds.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <body_msgs/Hands.h>
#include <body_msgs/Skeletons.h>
#include <nodelet/loader.h>
#include <sys/resource.h>
#include <ros/callback_queue.h>
#include <ros/ros.h>
#include <sensor_msgs/PointCloud2.h>
#include <std_msgs/Header.h>

#include "sample_statistics.h"
#include "synthetic_frames.h"

namespace
{
namespace tb = tavrel_kinect_bench;
using tb::percentile;

const char* const kCloudTopic = "/camera/rgb/points";
const char* const kSkeletonTopic = "/skeletons";
const char* const kEchoTopic = "/e2e_echo";

int runEcho()
{
  ros::NodeHandle nh;
  ros::Publisher pub = nh.advertise<std_msgs::Header>(kEchoTopic, 100);
  ros::Subscriber sub = nh.subscribe<sensor_msgs::PointCloud2>(
      kCloudTopic, 1, [&pub](const sensor_msgs::PointCloud2ConstPtr& c) { pub.publish(c->header); });
  ros::spin();
  return 0;
}

/** Arrivals of results, keyed by the stamp of the pair (the cloud's stamp) they answer. */
class Sink
{
public:
  struct Arrival
  {
    double latency = 0.0;  ///< seconds
    bool has_hand = false;
    bool left = false;
    geometry_msgs::Point arm;  ///< the elbow of the skeleton the detector paired the cloud with
  };

  void arrived(const ros::Time& stamp, const body_msgs::Hand* hand = nullptr)
  {
    Arrival a;
    a.latency = (ros::Time::now() - stamp).toSec();
    if (hand)
    {
      a.has_hand = true;
      a.left = hand->left;
      a.arm = hand->arm;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (!arrivals_.emplace(stamp.toNSec(), a).second)
      ++duplicates_;
  }
  std::map<uint64_t, Arrival> arrivals() const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return arrivals_;
  }
  int duplicates() const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return duplicates_;
  }

private:
  mutable std::mutex mutex_;
  std::map<uint64_t, Arrival> arrivals_;
  int duplicates_ = 0;
};

template <typename Pred>
bool waitFor(Pred done, double timeout)
{
  const ros::WallTime end = ros::WallTime::now() + ros::WallDuration(timeout);
  while (ros::ok() && ros::WallTime::now() < end)
  {
    if (done())
      return true;
    ros::WallDuration(0.05).sleep();
  }
  return done();
}

int runSource(const ros::NodeHandle& pnh)
{
  std::string target;
  double rate, duration, warmup;
  int frame_count, seed;
  pnh.param<std::string>("target", target, "standalone");
  pnh.param("rate", rate, 30.0);
  pnh.param("duration", duration, 20.0);
  pnh.param("warmup", warmup, 2.0);
  pnh.param("frames", frame_count, 30);
  pnh.param("seed", seed, 7);
  if (target != "standalone" && target != "nodelet" && target != "echo" && target != "direct")
  {
    ROS_ERROR("hand_e2e: unknown target '%s'", target.c_str());
    return 2;
  }
  frame_count = std::max(1, frame_count);

  std::vector<tb::Frame> frames;
  for (int i = 0; i < frame_count; ++i)
    frames.push_back(tb::makeFrame(uint32_t(seed), uint32_t(i)));
  // The clouds are sent from this pool; a cloud is reused once nobody else holds it.
  std::vector<sensor_msgs::PointCloud2Ptr> pool;
  std::vector<body_msgs::SkeletonsConstPtr> skeletons;
  for (tb::Frame& f : frames)
  {
    pool.push_back(f.cloud);
    skeletons.push_back(f.skeletons);
  }
  frames.clear();

  ros::NodeHandle nh;
  ros::Publisher skel_pub = nh.advertise<body_msgs::Skeletons>(kSkeletonTopic, 5);
  ros::Publisher cloud_pub = nh.advertise<sensor_msgs::PointCloud2>(kCloudTopic, 5);

  // Results are taken on a thread of their own, so nothing here delays them.
  Sink sink;
  ros::CallbackQueue sink_queue;
  ros::NodeHandle sink_nh;
  sink_nh.setCallbackQueue(&sink_queue);
  // Without TCP_NODELAY the last segment of a result can wait for a delayed
  // acknowledgement (tens of milliseconds): that would time this end, not the detector.
  const ros::TransportHints no_delay = ros::TransportHints().tcpNoDelay();
  ros::Subscriber result_sub;
  if (target == "standalone" || target == "nodelet")
    result_sub = sink_nh.subscribe<body_msgs::Hands>(
        "/hands", 100,
        [&sink](const body_msgs::HandsConstPtr& h) {
          if (!h->hands.empty())
            sink.arrived(h->hands[0].stamp, &h->hands[0]);
        },
        ros::VoidConstPtr(), no_delay);
  else if (target == "echo")
    result_sub = sink_nh.subscribe<std_msgs::Header>(
        kEchoTopic, 100, [&sink](const std_msgs::HeaderConstPtr& h) { sink.arrived(h->stamp); }, ros::VoidConstPtr(),
        no_delay);
  else
    result_sub = sink_nh.subscribe<sensor_msgs::PointCloud2>(
        kCloudTopic, 1, [&sink](const sensor_msgs::PointCloud2ConstPtr& c) { sink.arrived(c->header.stamp); });
  ros::AsyncSpinner spinner(1, &sink_queue);
  spinner.start();

  std::unique_ptr<nodelet::Loader> loader;
  if (target == "nodelet")
  {
    loader.reset(new nodelet::Loader(false));
    if (!loader->load("/hand_detector", "tavrel_kinect/HandDetectorNodelet", nodelet::M_string(),
                      nodelet::V_string()))
    {
      ROS_ERROR("hand_e2e: the hand detector nodelet did not load");
      return 1;
    }
  }

  const bool own_skeleton_reader = target == "standalone" || target == "nodelet";
  if (!waitFor(
          [&] {
            return cloud_pub.getNumSubscribers() >= 1 && result_sub.getNumPublishers() >= 1 &&
                   (!own_skeleton_reader || skel_pub.getNumSubscribers() >= 1);
          },
          30.0))
  {
    ROS_ERROR("hand_e2e: no %s connected within 30 s", target.c_str());
    return 1;
  }

  std::vector<std::pair<ros::Time, size_t>> sent;  // stamp, frame
  std::vector<double> publish_cost;
  int copies = 0;
  const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(1.0 / rate));
  const auto start = std::chrono::steady_clock::now();
  auto next = start;
  for (uint32_t k = 0; ros::ok(); ++k)
  {
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (elapsed >= warmup + duration)
      break;
    const size_t f = k % pool.size();
    // A cloud still held downstream is never touched again: send a copy.
    if (pool[f].use_count() > 1)
    {
      pool[f].reset(new sensor_msgs::PointCloud2(*pool[f]));
      ++copies;
    }
    sensor_msgs::PointCloud2Ptr cloud = pool[f];
    body_msgs::SkeletonsPtr skel(new body_msgs::Skeletons(*skeletons[f]));
    const ros::Time stamp = ros::Time::now();
    cloud->header.seq = skel->header.seq = k + 1;
    cloud->header.stamp = skel->header.stamp = stamp;
    if (elapsed >= warmup)
      sent.emplace_back(stamp, f);
    const auto p0 = std::chrono::steady_clock::now();
    skel_pub.publish(skel);
    cloud_pub.publish(cloud);
    publish_cost.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - p0).count());
    cloud.reset();

    next += period;
    const auto now = std::chrono::steady_clock::now();
    if (next < now)
      next = now;  // behind: send the next pair at once, without a burst
    std::this_thread::sleep_until(next);
  }
  const double sent_over = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() - warmup;
  ros::WallDuration(1.0).sleep();  // results still on their way
  spinner.stop();
  if (loader)
    loader->clear();

  // A cloud paired with the skeleton of another frame (the next one, when
  // the cloud came late) carries that skeleton's elbow.
  const std::map<uint64_t, Sink::Arrival> arrivals = sink.arrivals();
  std::vector<double> lat;
  int other_skeleton = 0, judged = 0;
  for (const auto& s : sent)
  {
    auto it = arrivals.find(s.first.toNSec());
    if (it == arrivals.end())
      continue;
    lat.push_back(it->second.latency * 1e3);
    if (it->second.has_hand)
    {
      ++judged;
      const body_msgs::Skeleton& own = skeletons[s.second]->skeletons[0];
      const geometry_msgs::Point& elbow = it->second.left ? own.left_elbow.position : own.right_elbow.position;
      if (!(elbow == it->second.arm))
        ++other_skeleton;
    }
  }
  const size_t missed = sent.size() - lat.size();
  double load[3] = { -1.0, -1.0, -1.0 };
  getloadavg(load, 3);
  std::printf("hand_e2e target=%s: %zu pairs in %.1f s (%.1f Hz), %zu results, %zu missed, %d duplicates; "
              "latency ms: median %.2f, p99 %.2f, max %.2f; own-frame pairs %.1f%% (%d of %d results with a hand, "
              "%d with another frame's skeleton); "
              "publish() median %.2f ms; %d clouds copied; load average %.2f\n",
              target.c_str(), sent.size(), sent_over, double(sent.size()) / sent_over, lat.size(), missed,
              sink.duplicates(), percentile(lat, 0.5), percentile(lat, 0.99),
              lat.empty() ? 0.0 : *std::max_element(lat.begin(), lat.end()),
              judged ? 100.0 * double(judged - other_skeleton) / double(judged) : 0.0, judged - other_skeleton, judged,
              other_skeleton,
              percentile(publish_cost, 0.5) * 1e3, copies, load[0]);
  std::fflush(stdout);
  return 0;
}
/** CPU seconds of this process so far, user and system. */
void processCpu(double& user, double& system)
{
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  user = double(usage.ru_utime.tv_sec) + 1e-6 * double(usage.ru_utime.tv_usec);
  system = double(usage.ru_stime.tv_sec) + 1e-6 * double(usage.ru_stime.tv_usec);
}

/** One camera and tracker of the "nodelets" setting, with its detector's results. */
struct Stream
{
  std::string ns;
  std::vector<sensor_msgs::PointCloud2Ptr> pool;  ///< reused once nobody else holds a cloud
  std::vector<body_msgs::SkeletonsConstPtr> skeletons;
  ros::Publisher skel_pub, cloud_pub;
  ros::Subscriber result_sub;
  Sink sink;
  std::vector<ros::Time> sent;  ///< stamps of the measured pairs
  int copies = 0;
};

int runNodelets(const ros::NodeHandle& pnh)
{
  double rate, duration, warmup;
  int frame_count, seed, stream_count;
  pnh.param("rate", rate, 30.0);
  pnh.param("duration", duration, 20.0);
  pnh.param("warmup", warmup, 2.0);
  pnh.param("frames", frame_count, 30);
  pnh.param("seed", seed, 7);
  pnh.param("streams", stream_count, 1);
  if (stream_count < 1)
  {
    ROS_ERROR("hand_e2e: ~streams must be at least 1");
    return 2;
  }
  const int per_stream = std::max(3, (frame_count + stream_count - 1) / stream_count);

  // Results are taken on a thread of their own. (Declared before the
  // streams, whose subscribers use it, so that it outlives them.)
  ros::CallbackQueue sink_queue;
  ros::NodeHandle sink_nh;
  sink_nh.setCallbackQueue(&sink_queue);
  ros::NodeHandle nh;
  std::vector<std::unique_ptr<Stream>> streams;
  for (int i = 0; i < stream_count; ++i)
  {
    std::unique_ptr<Stream> s(new Stream);
    s->ns = "/stream" + std::to_string(i);
    for (int k = 0; k < per_stream; ++k)
    {
      tb::Frame f = tb::makeFrame(uint32_t(seed + i), uint32_t(k));
      s->pool.push_back(f.cloud);
      s->skeletons.push_back(f.skeletons);
    }
    s->skel_pub = nh.advertise<body_msgs::Skeletons>(s->ns + kSkeletonTopic, 5);
    s->cloud_pub = nh.advertise<sensor_msgs::PointCloud2>(s->ns + kCloudTopic, 5);
    Sink* sink = &s->sink;
    s->result_sub = sink_nh.subscribe<body_msgs::Hands>(s->ns + "/hands", 100, [sink](const body_msgs::HandsConstPtr& h) {
      if (!h->hands.empty())
        sink->arrived(h->hands[0].stamp, &h->hands[0]);
    });
    streams.push_back(std::move(s));
  }
  ros::AsyncSpinner spinner(1, &sink_queue);
  spinner.start();

  // The manager: the detectors run on its worker threads (one per core by
  // default), each nodelet's callbacks one at a time.
  nodelet::Loader loader(false);
  for (const std::unique_ptr<Stream>& s : streams)
  {
    nodelet::M_string remappings;
    remappings[kSkeletonTopic] = s->ns + kSkeletonTopic;
    remappings[kCloudTopic] = s->ns + kCloudTopic;
    if (!loader.load(s->ns + "/hand_detector", "tavrel_kinect/HandDetectorNodelet", remappings, nodelet::V_string()))
    {
      ROS_ERROR("hand_e2e: the hand detector nodelet for %s did not load", s->ns.c_str());
      return 1;
    }
  }
  if (!waitFor(
          [&] {
            for (const std::unique_ptr<Stream>& s : streams)
              if (s->cloud_pub.getNumSubscribers() < 1 || s->skel_pub.getNumSubscribers() < 1 ||
                  s->result_sub.getNumPublishers() < 1)
                return false;
            return true;
          },
          30.0))
  {
    ROS_ERROR("hand_e2e: the detectors did not connect within 30 s");
    return 1;
  }

  using Clock = std::chrono::steady_clock;
  const Clock::duration period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
  const Clock::time_point start = Clock::now();
  const Clock::time_point measure_from =
      start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(warmup));
  const Clock::time_point end =
      measure_from + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(duration));
  double user0 = 0.0, system0 = 0.0, user1 = 0.0, system1 = 0.0;
  bool measuring = false;
  // Pair k of stream i goes out at start + k periods + i / N of a period.
  for (uint32_t k = 0; ros::ok(); ++k)
  {
    const Clock::time_point cycle = start + period * k;
    if (cycle >= end)
      break;
    for (size_t i = 0; i < streams.size(); ++i)
    {
      std::this_thread::sleep_until(cycle + period * i / streams.size());
      const Clock::time_point now = Clock::now();
      if (!measuring && now >= measure_from)
      {
        measuring = true;
        processCpu(user0, system0);
      }
      Stream& s = *streams[i];
      const size_t f = k % s.pool.size();
      // A cloud still held downstream is never touched again: send a copy.
      if (s.pool[f].use_count() > 1)
      {
        s.pool[f].reset(new sensor_msgs::PointCloud2(*s.pool[f]));
        ++s.copies;
      }
      sensor_msgs::PointCloud2Ptr cloud = s.pool[f];
      body_msgs::SkeletonsPtr skel(new body_msgs::Skeletons(*s.skeletons[f]));
      const ros::Time stamp = ros::Time::now();
      cloud->header.seq = skel->header.seq = k + 1;
      cloud->header.stamp = skel->header.stamp = stamp;
      if (measuring)
        s.sent.push_back(stamp);
      s.skel_pub.publish(skel);
      s.cloud_pub.publish(cloud);
    }
  }
  processCpu(user1, system1);
  const double measured = std::chrono::duration<double>(Clock::now() - measure_from).count();
  ros::WallDuration(1.0).sleep();  // results still on their way
  spinner.stop();
  loader.clear();

  double load[3] = { -1.0, -1.0, -1.0 };
  getloadavg(load, 3);
  std::vector<double> all;
  for (size_t i = 0; i < streams.size(); ++i)
  {
    const Stream& s = *streams[i];
    const std::map<uint64_t, Sink::Arrival> arrivals = s.sink.arrivals();
    std::vector<double> lat;
    for (const ros::Time& t : s.sent)
    {
      auto it = arrivals.find(t.toNSec());
      if (it != arrivals.end())
        lat.push_back(it->second.latency * 1e3);
    }
    all.insert(all.end(), lat.begin(), lat.end());
    std::printf("hand_e2e target=nodelets streams=%zu stream=%zu: %zu pairs sent, %zu processed (%.1f Hz), %zu missed; "
                "latency ms: median %.2f, p99 %.2f; %d clouds copied\n",
                streams.size(), i, s.sent.size(), lat.size(), double(lat.size()) / measured, s.sent.size() - lat.size(),
                percentile(lat, 0.5), percentile(lat, 0.99), s.copies);
  }
  const double cpu = (user1 - user0) + (system1 - system0);
  std::printf("hand_e2e target=nodelets streams=%zu: all streams latency ms: median %.2f, p99 %.2f; process CPU %.0f%% "
              "of one core (user %.1f s, system %.1f s in %.1f s); load average %.2f\n",
              streams.size(), percentile(all, 0.5), percentile(all, 0.99), 100.0 * cpu / measured, user1 - user0,
              system1 - system0, measured, load[0]);
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv)
{
  ros::init(argc, argv, "hand_e2e");
  ros::NodeHandle pnh("~");
  std::string role;
  pnh.param<std::string>("role", role, "source");
  if (role == "echo")
    return runEcho();
  std::string target;
  pnh.param<std::string>("target", target, "standalone");
  if (target == "nodelets")
    return runNodelets(pnh);
  return runSource(pnh);
}

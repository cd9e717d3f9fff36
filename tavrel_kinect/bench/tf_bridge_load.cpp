// What the TF skeleton bridge costs per cloud, under a real master: this
// node plays camera driver and tracker (synthetic VGA clouds, 9.8 MB each,
// and the tracker's fifteen joint frames on TF, at a fixed rate) and reads
// from /proc the CPU time that the bridge's process spends meanwhile.
//
// Private parameters:
//   ~role      "source" (default), or "full": a subscriber that deserialises
//              every cloud whole and does nothing else (the control for the
//              bridge node, which deserialises only the header)
//   ~target    what takes the clouds: "node" (a tf_skeletons node or a
//              "full" subscriber in another process, whose pid is
//              ~target_pid), "nodelet" (the TfSkeletonsNodelet loaded into
//              this process, as into a camera driver's manager), "none"
//              (nobody: this process alone, the baseline for "nodelet")
//   ~target_pid  the other process, for "node"
//   ~label     what the printed line calls the setting (~target)
//   ~rate      clouds per second (30)
//   ~duration  measured seconds (20), after ~warmup seconds (3)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <body_msgs/Skeletons.h>
#include <body_msgs/skeleton_joints.h>
#include <nodelet/loader.h>
#include <ros/callback_queue.h>
#include <ros/ros.h>
#include <sensor_msgs/PointCloud2.h>
#include <tf2_ros/transform_broadcaster.h>
#include <unistd.h>

#include "synthetic_frames.h"

namespace
{
namespace tb = tavrel_kinect_bench;

/** From /proc/<pid>/stat: user and system CPU seconds and minor page faults. */
struct ProcessTimes
{
  double user = 0.0, system = 0.0;
  double minor_faults = 0.0;
  double cpu() const { return user + system; }
  ProcessTimes operator-(const ProcessTimes& o) const
  {
    return ProcessTimes{ user - o.user, system - o.system, minor_faults - o.minor_faults };
  }
};

/** The times of process @p pid ("self" for this one); all 0 when unreadable. */
ProcessTimes processTimes(const std::string& pid)
{
  ProcessTimes t;
  std::ifstream in("/proc/" + pid + "/stat");
  std::string stat;
  if (!std::getline(in, stat))
    return t;
  // Fields after the command's closing parenthesis, from field 3 (state):
  // minflt is field 10, utime 14, stime 15.
  std::istringstream rest(stat.substr(stat.rfind(')') + 2));
  std::string field;
  for (int n = 3; n <= 15 && rest >> field; ++n)
  {
    if (n == 10)
      t.minor_faults = double(std::stoull(field));
    if (n == 14)
      t.user = double(std::stoull(field)) / double(sysconf(_SC_CLK_TCK));
    if (n == 15)
      t.system = double(std::stoull(field)) / double(sysconf(_SC_CLK_TCK));
  }
  return t;
}

double loadAverage()
{
  double load[1] = { -1.0 };
  getloadavg(load, 1);
  return load[0];
}

/** The tracker's joint frames for @p skeleton, as openni_tracker names them for user 1. */
std::vector<geometry_msgs::TransformStamped> jointFrames(const body_msgs::Skeleton& s, const std::string& parent,
                                                         const ros::Time& stamp)
{
  std::vector<geometry_msgs::TransformStamped> out;
  for (const body_msgs::SkeletonJointField& j : body_msgs::kSkeletonJointFields)
  {
    geometry_msgs::TransformStamped t;
    t.header.frame_id = parent;
    t.header.stamp = stamp;
    t.child_frame_id = std::string(j.name) + "_1";
    t.transform.translation.x = (s.*j.member).position.x;
    t.transform.translation.y = (s.*j.member).position.y;
    t.transform.translation.z = (s.*j.member).position.z;
    t.transform.rotation.w = 1.0;
    out.push_back(t);
  }
  return out;
}

int runFull()
{
  ros::NodeHandle nh;
  size_t bytes = 0;
  ros::Subscriber sub = nh.subscribe<sensor_msgs::PointCloud2>(
      "/camera/rgb/points", 1, [&bytes](const sensor_msgs::PointCloud2ConstPtr& c) { bytes += c->data.size(); });
  ros::spin();
  return 0;
}

int runSource(const ros::NodeHandle& pnh)
{
  std::string target, label;
  int target_pid = 0;
  double rate, duration, warmup;
  pnh.param<std::string>("target", target, "node");
  pnh.param("target_pid", target_pid, 0);
  pnh.param("label", label, target);
  pnh.param("rate", rate, 30.0);
  pnh.param("duration", duration, 20.0);
  pnh.param("warmup", warmup, 3.0);
  if (target != "node" && target != "nodelet" && target != "none")
  {
    ROS_ERROR("tf_bridge_load: unknown target '%s'", target.c_str());
    return 2;
  }
  if (target == "node" && target_pid <= 0)
  {
    ROS_ERROR("tf_bridge_load: target node wants ~target_pid");
    return 2;
  }

  std::vector<sensor_msgs::PointCloud2Ptr> pool;
  std::vector<body_msgs::Skeleton> skeletons;
  for (uint32_t i = 0; i < 30; ++i)
  {
    tb::Frame f = tb::makeFrame(7, i);
    pool.push_back(f.cloud);
    skeletons.push_back(f.skeletons->skeletons[0]);
  }

  ros::NodeHandle nh;
  ros::Publisher cloud_pub = nh.advertise<sensor_msgs::PointCloud2>("/camera/rgb/points", 5);
  tf2_ros::TransformBroadcaster tf;

  // Answers are counted on a thread of their own.
  ros::CallbackQueue answers_queue;
  ros::NodeHandle answers_nh;
  answers_nh.setCallbackQueue(&answers_queue);
  size_t answers = 0, with_skeleton = 0;
  ros::Subscriber answers_sub = answers_nh.subscribe<body_msgs::Skeletons>(
      "/skeletons", 100, [&](const body_msgs::SkeletonsConstPtr& m) {
        ++answers;
        with_skeleton += m->skeletons.empty() ? 0 : 1;
      });
  ros::AsyncSpinner spinner(1, &answers_queue);
  spinner.start();

  std::unique_ptr<nodelet::Loader> loader;
  if (target == "nodelet")
  {
    loader.reset(new nodelet::Loader(false));
    if (!loader->load("/tf_skeletons", "tavrel_kinect/TfSkeletonsNodelet", nodelet::M_string(), nodelet::V_string()))
    {
      ROS_ERROR("tf_bridge_load: the bridge nodelet did not load");
      return 1;
    }
  }
  if (target != "none")
  {
    const ros::WallTime until = ros::WallTime::now() + ros::WallDuration(30.0);
    while (ros::ok() && cloud_pub.getNumSubscribers() < 1 && ros::WallTime::now() < until)
      ros::WallDuration(0.05).sleep();
    if (cloud_pub.getNumSubscribers() < 1)
    {
      ROS_ERROR("tf_bridge_load: nobody took the clouds within 30 s");
      return 1;
    }
  }

  const std::string measured = target == "node" ? std::to_string(target_pid) : std::string("self");
  const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(1.0 / rate));
  const auto start = std::chrono::steady_clock::now();
  auto next = start;
  bool measuring = false;
  ProcessTimes times0, self0;
  double load0 = 0.0;
  size_t sent = 0, answers0 = 0, with_skeleton0 = 0, copies = 0;
  std::chrono::steady_clock::time_point t0;
  for (uint32_t k = 0; ros::ok(); ++k)
  {
    const auto now = std::chrono::steady_clock::now();
    const double elapsed = std::chrono::duration<double>(now - start).count();
    if (elapsed >= warmup + duration)
      break;
    if (!measuring && elapsed >= warmup)
    {
      measuring = true;
      t0 = now;
      times0 = processTimes(measured);
      self0 = processTimes("self");
      load0 = loadAverage();
      answers0 = answers;
      with_skeleton0 = with_skeleton;
    }
    const size_t f = k % pool.size();
    if (pool[f].use_count() > 1)  // still held downstream: never touched again
    {
      pool[f].reset(new sensor_msgs::PointCloud2(*pool[f]));
      ++copies;
    }
    const ros::Time stamp = ros::Time::now();
    pool[f]->header.stamp = stamp;
    tf.sendTransform(jointFrames(skeletons[f], pool[f]->header.frame_id, stamp));
    cloud_pub.publish(pool[f]);
    if (measuring)
      ++sent;
    next += period;
    if (next < std::chrono::steady_clock::now())
      next = std::chrono::steady_clock::now();
    std::this_thread::sleep_until(next);
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const ProcessTimes times = processTimes(measured) - times0;
  const double cpu = times.cpu();
  const double self = (processTimes("self") - self0).cpu();
  const double load1 = loadAverage();
  ros::WallDuration(0.5).sleep();
  spinner.stop();
  if (loader)
    loader->clear();

  std::printf("tf_bridge_load %s: %zu clouds in %.1f s (%.1f Hz), %zu Skeletons back (%zu with a skeleton); "
              "CPU of %s: %.3f s (user %.3f, system %.3f) = %.1f %% of a core = %.3f ms a cloud, %.0f minor page "
              "faults a cloud; publishing process %.3f s; %zu clouds copied; load average %.2f -> %.2f\n",
              label.c_str(), sent, wall, double(sent) / wall, answers - answers0, with_skeleton - with_skeleton0,
              target == "node" ? "the other process" : "this process", cpu, times.user, times.system,
              100.0 * cpu / wall, sent ? 1e3 * cpu / double(sent) : 0.0,
              sent ? times.minor_faults / double(sent) : 0.0, self, copies, load0, load1);
  std::fflush(stdout);
  return 0;
}
}  // namespace

int main(int argc, char** argv)
{
  ros::init(argc, argv, "tf_bridge_load");
  ros::NodeHandle pnh("~");
  std::string role;
  pnh.param<std::string>("role", role, "source");
  if (role == "full")
    return runFull();
  return runSource(pnh);
}

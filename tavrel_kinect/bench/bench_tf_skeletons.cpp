// The bridge's own work per cloud, without ROS: one TfSkeletons::build() on
// a tf2 buffer that holds the joint frames of a tracker at 30 Hz (one user,
// or one user who left and one who stays, tied to the camera through a
// static transform or not), looked up at the newest cloud's stamp.
#include <string>

#include <benchmark/benchmark.h>
#include <tf2/buffer_core.h>

#include "tavrel_kinect/tf_skeletons.h"
#include "tf_builders.h"

namespace
{
using namespace tavrel_kinect;

const char kCamera[] = "camera_rgb_optical_frame";

/** @p seconds of a tracker at 30 Hz: users 1 .. @p users, user 1 gone for the last second when @p first_left. */
void fill(tf2::BufferCore& buffer, int users, bool first_left, bool via_tracker_frame, ros::Time& last)
{
  const JointFrameNaming naming;
  const std::string parent = via_tracker_frame ? "tracker_depth_frame" : kCamera;
  if (via_tracker_frame)
    buffer.setTransform(test::QuarterTurnZ{ 0.1, 0.0, 0.0 }.transform(kCamera, parent, ros::Time()), "bench", true);
  const int frames = 9 * 30;
  for (int f = 0; f < frames; ++f)
  {
    last = ros::Time(1000.0 + f / 30.0);
    for (int user = 1; user <= users; ++user)
    {
      if (first_left && user == 1 && f > frames - 30)
        continue;
      for (size_t i = 0; i < kSkeletonJoints; ++i)
        buffer.setTransform(
            test::transformStamped(parent, naming.frame(i, user), last, test::point(0.1 * i, 0.1 * user, 2.0)),
            "bench");
    }
  }
}

void buildPerCloud(benchmark::State& state)
{
  tf2::BufferCore buffer;
  ros::Time last;
  fill(buffer, int(state.range(0)), state.range(0) > 1, state.range(1) != 0, last);
  TfSkeletons skeletons(buffer, JointFrameNaming());
  std_msgs::Header cloud;
  cloud.frame_id = kCamera;
  cloud.stamp = last + ros::Duration(0.01);  // the tracker's newest frame a little older than the cloud
  std::string error;
  for (auto _ : state)
  {
    body_msgs::SkeletonsPtr msg = skeletons.build(cloud, error);
    benchmark::DoNotOptimize(msg);
    if (msg->skeletons.empty())
      state.SkipWithError("no skeleton");
  }
}
// Args: users (2: the first one left), joints in a tracker frame behind a static transform.
BENCHMARK(buildPerCloud)->Args({ 1, 0 })->Args({ 1, 1 })->Args({ 2, 0 })->Unit(benchmark::kMicrosecond);
}  // namespace

BENCHMARK_MAIN();

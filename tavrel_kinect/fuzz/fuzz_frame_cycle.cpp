// libFuzzer harness: arbitrary bytes, read as a frame script (frame_script.h),
// go through the subscription callbacks, the pairing and the frame cycle of a
// fresh HandDetector. Everything it would publish is captured; a velocity
// command that is not a finite number aborts, and so does a refused cloud
// without a reason. Built with -fsanitize=fuzzer,address,undefined.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <vector>

#include "frame_script.h"

namespace
{

using namespace tavrel_kinect;

class CheckingOutputs : public FrameOutputs
{
public:
  void publishHandCloud(int index, const sensor_msgs::PointCloud2& cloud) override
  {
    if (index != 0 && index != 1)
      fail("hand cloud for a third hand");
    if (uint64_t(cloud.width) * cloud.height * cloud.point_step > cloud.data.size())
      fail("published hand cloud holds fewer bytes than its size says");
  }
  void publishHands(const body_msgs::Hands& hands) override
  {
    if (hands.hands.empty())
      fail("empty Hands message published");
  }
  void publishVelocity(const turtlesim::Velocity& vel) override
  {
    if (!std::isfinite(vel.linear) || !std::isfinite(vel.angular))
    {
      std::fprintf(stderr, "velocity command not finite: linear %g angular %g\n", vel.linear, vel.angular);
      std::abort();
    }
  }
  void cloudRejected(const std::string& defect) override
  {
    if (defect.empty())
      fail("cloud refused without a reason");
  }

private:
  static void fail(const char* what)
  {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
  }
};

std::FILE* g_null_console = nullptr;

/**
 * What a detector and the process-wide flags hold after a prelude. Replaying
 * the prelude's frames for every input would cost more than most inputs, so
 * each prelude runs once and its end state is copied into the fresh detector.
 * Every member that carries state between frames is copied; the extractor
 * holds only scratch buffers.
 */
struct Snapshot
{
  double linear, angular;
  turtlesim::Velocity vel;
  float left_pub, right_pub, height_pub;
  body_msgs::SkeletonsConstPtr skelmsg;
  sensor_msgs::PointCloud2ConstPtr pcloudmsg;
  int lastskelseq, lastcloudseq, calibNum;
  std::vector<HandDetector::calibrationBundle> calibData;
  HandDetector::calibrationBundle calib;
  pcl::PointXYZ skelpos[kJointCount];
  bool isJoint[kJointCount];
  PointPair ruke, ramena;
  int32_t recog, calibFlag, dist, lhand, tRecog, stateBefore, turtlePub, distCount;
  stateMachine right, left;

  explicit Snapshot(const HandDetector& d)
    : linear(d.linear_), angular(d.angular_), vel(d.vel), left_pub(d.left_pub), right_pub(d.right_pub)
    , height_pub(d.height_pub), skelmsg(d.skelmsg), pcloudmsg(d.pcloudmsg), lastskelseq(d.lastskelseq)
    , lastcloudseq(d.lastcloudseq), calibNum(d.calibNum), calibData(d.calibData), calib(d.calib)
    , ruke(d.ruke), ramena(d.ramena), recog(RECOG_FLAG), calibFlag(CALIB_FLAG), dist(DIST_FLAG)
    , lhand(LHAND_FLAG), tRecog(tRecogCounter), stateBefore(STATE_BEFORE), turtlePub(turtlePubCounter)
    , distCount(distCounter), right(rightState), left(leftState)
  {
    std::copy(d.skelpos, d.skelpos + kJointCount, skelpos);
    std::copy(d.isJoint, d.isJoint + kJointCount, isJoint);
  }

  void restore(HandDetector& d) const
  {
    d.linear_ = linear;
    d.angular_ = angular;
    d.vel = vel;
    d.left_pub = left_pub;
    d.right_pub = right_pub;
    d.height_pub = height_pub;
    d.skelmsg = skelmsg;
    d.pcloudmsg = pcloudmsg;
    d.lastskelseq = lastskelseq;
    d.lastcloudseq = lastcloudseq;
    d.calibNum = calibNum;
    d.calibData = calibData;
    d.calib = calib;
    std::copy(skelpos, skelpos + kJointCount, d.skelpos);
    std::copy(isJoint, isJoint + kJointCount, d.isJoint);
    d.ruke = ruke;
    d.ramena = ramena;
    RECOG_FLAG = recog;
    CALIB_FLAG = calibFlag;
    DIST_FLAG = dist;
    LHAND_FLAG = lhand;
    tRecogCounter = tRecog;
    STATE_BEFORE = stateBefore;
    turtlePubCounter = turtlePub;
    distCounter = distCount;
    rightState = right;
    leftState = left;
  }
};

const Snapshot& preludeEnd(uint8_t prelude)
{
  static const std::vector<Snapshot> ends = [] {
    std::vector<Snapshot> v;
    for (uint8_t p = 0; p < 4; ++p)
    {
      resetProcessState();
      CheckingOutputs outputs;
      HandDetector detector(outputs);
      for (const script::Record& r : script::preludeRecords(p))
        script::deliver(detector, r);
      v.emplace_back(detector);
    }
    return v;
  }();
  return ends[prelude & 3];
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  // Pose reports and prompts would flood the fuzzer's log.
  g_null_console = std::fopen("/dev/null", "w");
  tavrel_kinect::setConsoleStream(g_null_console);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size == 0)
    return 0;
  resetProcessState();
  CheckingOutputs outputs;
  HandDetector detector(outputs);
  preludeEnd(data[0]).restore(detector);
  for (const script::Record& r : script::splitRecords(data + 1, size - 1))
    script::deliver(detector, r);
  return 0;
}

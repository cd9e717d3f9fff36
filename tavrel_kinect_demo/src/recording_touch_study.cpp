// Recordings of real people through the detector's core, without a master:
// every frame of each recording goes, in lock step, to a fresh HandDetector
// (one per recording), with the touch rules asked for, and each frame's
// report is taken as the player takes it over a master. Prints per
// recording the key=value line of a recording run (as the player writes it)
// followed by the touch counts of the rules:
//
//   joint_reports=   pose reports of a hand at a joint or the head
//   target_reports=  of those, at the head, left shoulder, left elbow or
//                    left hip (the joints that drive the gestures)
//
// With --dump FILE (depth rules only) it also writes, for every frame that
// updated the joint table, the distances the depth rules decide on: the
// palms' distance and, per hand and joint, the distance from the joint to the
// hand's nearest contact point (-1: none within the reach).
//
//   recording_touch_study [--rules joints|depth] [--hands-apart M]
//       [--hands-frames N] [--gap M] [--reach M] [--touch-frames N] [--forearm M] [--arm-gate M] [--arm-contacts N]
//       [--dump FILE] DIR...
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "tavrel_kinect/hand_detector.h"
#include "tavrel_kinect_demo/recording.h"
#include "tavrel_kinect_demo/recording_run.h"

namespace
{

using namespace tavrel_kinect_demo;
namespace tk = tavrel_kinect;

/** Takes the report of each frame; everything else the detector puts out is dropped. */
class FrameCapture : public tk::FrameOutputs
{
public:
  explicit FrameCapture(FrameAnswers& answers) : answers_(answers) {}
  void publishHandCloud(tk::HandSide, const sensor_msgs::PointCloud2&) override {}
  void publishHands(const body_msgs::Hands&) override {}
  void publishVelocity(const turtlesim::Velocity&) override {}
  void writeConsole(const std::string&) override {}
  void cloudRefused(const std::string& defect) override { std::cerr << "cloud refused: " << defect << "\n"; }
  bool wantsFrameReport() override { return true; }
  void publishFrameReport(const tavrel_kinect_msgs::FrameReport& report) override { answers_.take(report); }

private:
  FrameAnswers& answers_;
};

/** Pose reports of a hand at a joint or the head; and of those, at the gesture targets. */
void touchReports(const FrameRecord& frame, long& joints, long& targets)
{
  const std::set<int> targetPoses = { int(tk::Pose::kHead), int(tk::poseOf(tk::Joint::kLeftShoulder)),
                                      int(tk::poseOf(tk::Joint::kLeftElbow)), int(tk::poseOf(tk::Joint::kLeftHip)) };
  for (const Gesture& g : frame.gestures)
    if (g.kind == Gesture::POSE_REPORT && g.pose != int(tk::Pose::kHandsTogether))
    {
      ++joints;
      targets += long(targetPoses.count(g.pose));
    }
}

int usage()
{
  std::cerr << "usage: recording_touch_study [--rules joints|depth] [--hands-apart M] [--hands-frames N] [--gap M]"
               " [--reach M] [--touch-frames N] [--forearm M] [--arm-gate M] [--arm-contacts N]"
               " [--dump FILE] DIR...\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv)
{
  tk::DetectorSettings detector_settings;
  tk::TouchRules& rules = detector_settings.touch_rules;
  tk::DepthTouchSettings& settings = detector_settings.depth_touch;
  std::string dumpPath;
  std::vector<std::string> dirs;
  for (int i = 1; i < argc; ++i)
  {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == "--rules" && hasValue)
    {
      if (!tk::parseTouchRules(argv[++i], rules))
        return usage();
    }
    else if (a == "--hands-apart" && hasValue)
      settings.handsApart = std::atof(argv[++i]);
    else if (a == "--hands-frames" && hasValue)
      settings.handsFrames = std::atoi(argv[++i]);
    else if (a == "--gap" && hasValue)
      settings.contactGap = std::atof(argv[++i]);
    else if (a == "--reach" && hasValue)
      settings.jointReach = std::atof(argv[++i]);
    else if (a == "--touch-frames" && hasValue)
      settings.touchFrames = std::atoi(argv[++i]);
    else if (a == "--forearm" && hasValue)
      settings.forearmWidth = std::atof(argv[++i]);
    else if (a == "--arm-gate" && hasValue)
      settings.armGate = std::atof(argv[++i]);
    else if (a == "--arm-contacts" && hasValue)
      settings.armContacts = std::atoi(argv[++i]);
    else if (a == "--dump" && hasValue)
      dumpPath = argv[++i];
    else if (!a.empty() && a[0] == '-')
      return usage();
    else
      for (const std::string& d : findRecordings(a))
        dirs.push_back(d);
  }
  if (dirs.empty())
    return usage();
  std::ofstream dump;
  if (!dumpPath.empty())
  {
    if (rules != tk::TouchRules::kDepth)
      return usage();
    dump.open(dumpPath);
    dump << "recording frame palms";
    for (const char* side : { "L", "R" })
      for (int code = 0; code < tk::kJointCount; ++code)
        if (tk::isPoseJoint(static_cast<tk::Joint>(code)))
          dump << " " << side << code;
    dump << "\n";
  }

  int status = 0;
  for (const std::string& dir : dirs)
  {
    Recording recording;
    std::string error;
    if (!recording.open(dir, error))
    {
      std::cerr << error << "\n";
      status = 1;
      continue;
    }
    const RecordingCamera& camera = recording.camera();
    FrameAnswers answers;
    FrameCapture capture(answers);
    tk::HandDetector detector(capture, detector_settings);
    RecordingRun run(recording.name(), camera.action, camera.actionName);
    long jointReports = 0, targetReports = 0;
    for (int k = 0; k < recording.frames(); ++k)
    {
      const ros::Time stamp(100.0 + k / (camera.rate > 0 ? camera.rate : 30.0));
      const uint32_t seq = uint32_t(k + 1);
      answers.sent(k, stamp.toNSec());
      detector.onCloud(boost::make_shared<sensor_msgs::PointCloud2>(
          depthCloud(camera, recording.depth(k), CloudLayout::kXyz, stamp, seq)));
      detector.onSkeletons(
          boost::make_shared<body_msgs::Skeletons>(trackerSkeletons(camera, recording.joints(k), stamp, seq)));
      const PlayedFrame frame = answers.played(k, k / camera.rate);
      run.addFrame(frame);
      touchReports(frame.record, jointReports, targetReports);
      if (dump.is_open())
      {
        const tk::DepthTouch& depth = *detector.depthTouch();
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.4f", depth.palmDistance());
        dump << recording.name() << " " << k << " " << buf;
        for (bool right : { false, true })
          for (int code = 0; code < tk::kJointCount; ++code)
            if (tk::isPoseJoint(static_cast<tk::Joint>(code)))
            {
              std::snprintf(buf, sizeof buf, "%.4f", depth.reach(right, static_cast<tk::Joint>(code)));
              dump << " " << buf;
            }
        dump << "\n";
      }
    }
    std::string line = run.keyValues();
    if (!line.empty() && line.back() == '\n')
      line.pop_back();
    std::cout << "# " << line << " joint_reports=" << jointReports
              << " target_reports=" << targetReports << "\n";
  }
  return status;
}

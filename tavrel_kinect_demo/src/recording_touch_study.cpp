// Recordings of real people through the detector's core, without a master:
// every frame of each recording goes, in lock step, to a fresh HandDetector
// (one per recording), with the rules asked for, and each frame's report is
// taken as the player takes it over a master. Prints per recording the
// key=value line of a recording run (as the player writes it, the rules in
// force among them) followed by the touch counts of the rules:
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
// With --hands-csv FILE it writes, per frame and side, what the detector
// published of the hand: "recording,frame,side,points,state" (side left or
// right; state open, closed, unknown, or none where there was no record);
// with --joints also the tracker's hand and torso joints of that frame
// (",hand_x,hand_y,hand_z,torso_x,torso_y,torso_z", metres), which
// hand_label_measure reads. --hand-points and --hand-state pick the hand
// rules, --touch-rules (or --rules) the touch rules. --pictures DIR draws
// each recording's contact sheet and timeline into DIR, tiles W pixels wide.
//
//   recording_touch_study [--rules|--touch-rules joints|depth] [--hand-points sphere|hand]
//       [--hand-state ratio|shape] [--hands-csv FILE [--joints]] [--pictures DIR [--tile-width W]] [--hands-apart M]
//       [--hands-frames N] [--gap M] [--reach M] [--touch-frames N] [--forearm M] [--arm-gate M] [--arm-contacts N]
//       [--wrist M] [--depth-steps N] [--dump FILE] DIR...
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "tavrel_kinect/hand_classifier.h"
#include "tavrel_kinect/hand_detector.h"
#include "tavrel_kinect_demo/recording.h"
#include "tavrel_kinect_demo/recording_pictures.h"
#include "tavrel_kinect_demo/recording_run.h"
#include "tavrel_kinect_demo/run_pictures.h"

namespace
{

using namespace tavrel_kinect_demo;
namespace tk = tavrel_kinect;

/**
 * Takes the report of each frame, and keeps the frame's hand records for
 * what a report does not carry (their points, for the pictures; the state
 * each record names); everything else the detector puts out is dropped.
 */
class FrameCapture : public tk::FrameOutputs
{
public:
  explicit FrameCapture(FrameAnswers& answers) : answers_(answers) {}
  void publishHandCloud(tk::HandSide, const sensor_msgs::PointCloud2&) override {}
  void publishHands(const body_msgs::Hands& hands) override { hands_ = hands; }
  void publishVelocity(const turtlesim::Velocity&) override {}
  void writeConsole(const std::string&) override {}
  void cloudRefused(const std::string& defect) override { std::cerr << "cloud refused: " << defect << "\n"; }
  bool wantsFrameReport() override { return true; }
  void publishFrameReport(const tavrel_kinect_msgs::FrameReport& report) override { answers_.take(report); }

  /** Forgets the hand records of the frame before. */
  void reset() { hands_ = body_msgs::Hands(); }
  body_msgs::Hands hands_;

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
  std::cerr << "usage: recording_touch_study [--rules|--touch-rules joints|depth] [--hand-points sphere|hand]"
               " [--hand-state ratio|shape] [--hands-csv FILE [--joints]] [--pictures DIR [--tile-width W]] [--hands-apart M]"
               " [--hands-frames N]"
               " [--gap M] [--reach M] [--touch-frames N] [--forearm M] [--arm-gate M] [--arm-contacts N]"
               " [--wrist M] [--depth-steps N] [--dump FILE] DIR...\n";
  return 2;
}

/** The place of the joint @p name in a recording's joints (kJointNames). */
size_t recordingJoint(const char* name)
{
  return size_t(std::find_if(kJointNames.begin(), kJointNames.end(),
                             [name](const char* n) { return std::strcmp(n, name) == 0; }) -
                kJointNames.begin());
}

/** What a hands CSV says of a record's state. */
const char* csvState(const body_msgs::Hand* hand)
{
  if (!hand)
    return "none";
  if (hand->state == tk::kOpenHandState)
    return "open";
  if (hand->state == tk::kClosedHandState)
    return "closed";
  return "unknown";
}

}  // namespace

int main(int argc, char** argv)
{
  tk::DetectorSettings detector_settings;
  tk::TouchRules& rules = detector_settings.touch_rules;
  tk::DepthTouchSettings& settings = detector_settings.depth_touch;
  std::string dumpPath, handsPath, picturesDir;
  int tileWidth = kRecordingTileWidth;
  bool withJoints = false;
  std::vector<std::string> dirs;
  for (int i = 1; i < argc; ++i)
  {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if ((a == "--rules" || a == "--touch-rules") && hasValue)
    {
      if (!tk::parseTouchRules(argv[++i], rules))
        return usage();
    }
    else if (a == "--hand-points" && hasValue)
    {
      if (!tk::parseHandPoints(argv[++i], detector_settings.hand_points))
        return usage();
    }
    else if (a == "--hand-state" && hasValue)
    {
      if (!tk::parseHandState(argv[++i], detector_settings.hand_state))
        return usage();
    }
    else if (a == "--hands-csv" && hasValue)
      handsPath = argv[++i];
    else if (a == "--joints")
      withJoints = true;
    else if (a == "--pictures" && hasValue)
      picturesDir = argv[++i];
    else if (a == "--tile-width" && hasValue)
      tileWidth = std::max(64, std::atoi(argv[++i]));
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
    else if (a == "--wrist" && hasValue)
      detector_settings.hand_cut.wristBehindHand = std::atof(argv[++i]);
    else if (a == "--depth-steps" && hasValue)
      detector_settings.hand_cut.depthSteps = std::atof(argv[++i]);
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
  if (dirs.empty() || (withJoints && handsPath.empty()))
    return usage();
  std::ofstream handsCsv;
  if (!handsPath.empty())
  {
    handsCsv.open(handsPath);
    if (!handsCsv)
    {
      std::cerr << handsPath << ": cannot be written\n";
      return 1;
    }
    handsCsv << "recording,frame,side,points,state" << (withJoints ? ",hand_x,hand_y,hand_z,torso_x,torso_y,torso_z" : "")
             << "\n";
  }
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
    std::vector<RecordingFrame> pictured;
    long jointReports = 0, targetReports = 0;
    for (int k = 0; k < recording.frames(); ++k)
    {
      capture.reset();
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
      if (!picturesDir.empty())
      {
        RecordingFrame picture;
        picture.frame = frame;
        for (const body_msgs::Hand& h : capture.hands_.hands)
          if (picture.points[h.left ? 0 : 1].empty())
            picture.points[h.left ? 0 : 1] = cloudPoints(h.handcloud);
        pictured.push_back(std::move(picture));
      }
      if (handsCsv.is_open())
        for (const bool left : { true, false })
        {
          // A calibration frame lists each hand twice: the first record counts.
          const body_msgs::Hand* hand = nullptr;
          for (const body_msgs::Hand& h : capture.hands_.hands)
            if (h.left == left && !hand)
              hand = &h;
          handsCsv << recording.name() << "," << k << "," << (left ? "left" : "right") << ","
                   << (hand ? size_t(hand->handcloud.width) * hand->handcloud.height : 0) << "," << csvState(hand);
          if (withJoints)
          {
            const FrameJoints& joints = recording.joints(k);
            const TrackedJoint& j = joints[recordingJoint(left ? "left_hand" : "right_hand")];
            const TrackedJoint& t = joints[recordingJoint("torso")];
            char buf[128];
            std::snprintf(buf, sizeof buf, ",%.4f,%.4f,%.4f,%.4f,%.4f,%.4f", j.x, j.y, j.z, t.x, t.y, t.z);
            handsCsv << buf;
          }
          handsCsv << "\n";
        }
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
    if (!picturesDir.empty())
    {
      std::string sheet, timeline;
      if (!drawRecordingPictures(recording, pictured, run.rules(), picturesDir, tileWidth, sheet, timeline, error))
      {
        std::cerr << error << "\n";
        status = 1;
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

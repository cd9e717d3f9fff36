/*
 * Frame reports for the demo's tests, as the detector sends them: hand
 * records with clouds of a given size, gesture events, and a run of reports
 * in the order of the full script.
 */
#ifndef TAVREL_KINECT_DEMO_TEST_FRAME_REPORTS_H
#define TAVREL_KINECT_DEMO_TEST_FRAME_REPORTS_H

#include <cstring>
#include <string>
#include <vector>

#include <body_msgs/Hand.h>
#include <tavrel_kinect_msgs/FrameReport.h>

namespace tavrel_kinect_demo
{
namespace test
{

using tavrel_kinect_msgs::FrameReport;
using Event = tavrel_kinect_msgs::GestureEvent;

/** A hand record with @p points points (x, y, z, at 0, 4, 8; 16 bytes a point) about its palm at (@p x, 0, 2). */
inline body_msgs::Hand hand(bool left, const char* state, uint32_t points = 20, double x = 0.0)
{
  body_msgs::Hand h;
  h.left = left;
  h.state = state;
  h.palm.translation.x = x == 0.0 ? (left ? 0.2 : -0.2) : x;
  h.palm.translation.z = 2.0;
  sensor_msgs::PointCloud2& c = h.handcloud;
  c.width = points;
  c.height = points > 0 ? 1 : 0;
  for (const char* name : { "x", "y", "z" })
  {
    sensor_msgs::PointField f;
    f.name = name;
    f.offset = uint32_t(4 * c.fields.size());
    f.datatype = sensor_msgs::PointField::FLOAT32;
    f.count = 1;
    c.fields.push_back(f);
  }
  c.point_step = 16;
  c.row_step = 16 * points;
  c.data.assign(c.row_step, 0);
  for (uint32_t i = 0; i < points; ++i)
  {
    const float p[3] = { float(h.palm.translation.x) + 0.001f * float(i), 0.0f, 2.0f };
    std::memcpy(&c.data[16 * i], p, sizeof p);
  }
  return h;
}

inline const char* open() { return "Saka otvorena"; }
inline const char* closed() { return "Saka zatvorena"; }

inline Event event(uint8_t kind, bool right, int pose, const char* subject)
{
  Event e;
  e.kind = kind;
  e.right_hand = right;
  e.pose = int16_t(pose);
  e.subject = subject;
  return e;
}

/** Reports of one run, a frame every 1/30 s from 100 s, both hands open unless said otherwise. */
class Reports
{
public:
  FrameReport& next(const std::string& console = "", std::vector<Event> gestures = {})
  {
    FrameReport r;
    ++seq_;
    r.cloud_header.seq = r.skeletons_header.seq = seq_;
    r.cloud_header.stamp = r.skeletons_header.stamp = ros::Time(100.0 + seq_ / 30.0);
    r.cloud_header.frame_id = "camera_rgb_optical_frame";
    tavrel_kinect_msgs::RuleInForce pairing, touch;
    pairing.rule = "pairing";
    pairing.choice = "newest";
    touch.rule = "touch_rules";
    touch.choice = "joints";
    r.rules = { pairing, touch };
    r.mode_before = r.mode_after = mode_;
    r.person = true;
    r.hands = { hand(true, open()), hand(false, open()) };
    r.console = console;
    r.gestures = std::move(gestures);
    reports.push_back(r);
    return reports.back();
  }
  /** The next report ends in @p mode: the mode after it, and before the one after. */
  void modeAfter(FrameReport& r, uint8_t mode)
  {
    r.mode_after = mode;
    mode_ = mode;
  }
  size_t last() const { return reports.size() - 1; }

  std::vector<FrameReport> reports;

private:
  uint32_t seq_ = 0;
  uint8_t mode_ = FrameReport::RECOGNITION;
};

/**
 * A run in the order of the full script: a report, hands together, the
 * calibration (ten frames), 100 commands, the left hand switched on, 21
 * read-outs and a report after them.
 */
struct FullRun : Reports
{
  size_t poseReport, handsTogether, prompt, lastCalibration, firstCommand, strongest, lastCommand, leftHand,
      firstReadout, lastReadout, backReport;

  FullRun()
  {
    next();
    next("Clean state machine \n RHANDP i HEAD\n",
         { event(Event::CLEAN_STATE_MACHINE, true, 0, "HEAD"), event(Event::POSE_REPORT, true, 0, "HEAD") });
    poseReport = last();
    next();
    next("HANDSTOGETHER \n  RHANDP i LHAND\n",
         { event(Event::HANDS_TOGETHER, true, 100, "LHAND"), event(Event::POSE_REPORT, true, 100, "LHAND") });
    handsTogether = last();
    FrameReport& into = next("Usli u calib flag\n RHANDP i LEFT_SHOULDERPOS\nKalibracija u toku,slijedite upute \n"
                             "Postavite se paralelno sa senzorskim uredajem\nRasirite ruke\n.\n",
                             { event(Event::CALIBRATION_ENTERED, true, 5, "LEFT_SHOULDERPOS"),
                               event(Event::POSE_REPORT, true, 5, "LEFT_SHOULDERPOS") });
    into.calibration_frame = 1;
    modeAfter(into, FrameReport::CALIBRATION);
    prompt = last();
    for (int i = 2; i <= 10; ++i)
      next(i == 6 ? "Ispruzite ruke u zrak\n.\n" : ".\n").calibration_frame = i;
    lastCalibration = last();
    for (int i = 1; i <= 100; ++i)
    {
      FrameReport& r = next();
      r.command = i;
      r.velocity.linear = i == 37 ? -1.0f : i == 60 ? 1.0f : 0.5f;
      r.velocity.angular = i == 37 ? 1.5f : i == 60 ? -1.5f : 0.2f;
      if (i == 1)
        firstCommand = last();
      if (i == 37)
        strongest = last();  // as strong as command 60, and earlier
      if (i == 100)
        modeAfter(r, FrameReport::RECOGNITION);
    }
    lastCommand = last();
    next();
    next("  RHANDP i LHAND\n", { event(Event::POSE_REPORT, true, 100, "LHAND") });
    next("LHAND 1 RHANDP i LEFT_ELBOWPOS\n",
         { event(Event::LEFT_HAND_ON, true, 7, "LEFT_ELBOWPOS"), event(Event::POSE_REPORT, true, 7, "LEFT_ELBOWPOS") });
    leftHand = last();
    for (int i = 0; i < 10; ++i)
      next();
    next("  RHANDP i LHAND\n", { event(Event::POSE_REPORT, true, 100, "LHAND") });
    FrameReport& distance = next(" RHANDP i LEFT_HIPPOS\n\t Distanca||0.35|| |1|\n",
                                 { event(Event::DISTANCE_ENTERED, true, 9, "LEFT_HIPPOS"),
                                   event(Event::POSE_REPORT, true, 9, "LEFT_HIPPOS") });
    distance.readout = 1;
    distance.readout_distance = 0.35f;
    modeAfter(distance, FrameReport::DISTANCE);
    firstReadout = last();
    for (int n = 2; n <= 21; ++n)
    {
      FrameReport& r = next("\t Distanca||0.4" + std::to_string(n % 10) + "|| |" + std::to_string(n) + "|\n" +
                            (n == 21 ? std::string(50, '\n') : std::string()));
      r.readout = n;
      r.readout_distance = 0.4f + 0.01f * float(n % 10);
      if (n == 21)
        modeAfter(r, FrameReport::RECOGNITION);
    }
    lastReadout = last();
    next();
    next("Clean state machine \n LHANDP i HEAD\n",
         { event(Event::CLEAN_STATE_MACHINE, false, 0, "HEAD"), event(Event::POSE_REPORT, false, 0, "HEAD") });
    backReport = last();
    next();
  }
};

}  // namespace test
}  // namespace tavrel_kinect_demo

#endif  // TAVREL_KINECT_DEMO_TEST_FRAME_REPORTS_H

// FrameOutputs for the tests: one that records every output in order, the
// console text included, and one that drops everything.
#ifndef TAVREL_KINECT_TEST_RECORDING_OUTPUTS_H
#define TAVREL_KINECT_TEST_RECORDING_OUTPUTS_H

#include <string>
#include <vector>

#include "tavrel_kinect/frame_outputs.h"

namespace tavrel_kinect
{
namespace test
{

/** One output of the detector. */
struct Publication
{
  enum Kind
  {
    kHandCloud,
    kHands,
    kVelocity,
    kCloudRefused
  };
  explicit Publication(Kind k) : kind(k) {}
  Kind kind;
  HandSide side = HandSide::kLeft;  ///< kHandCloud
  sensor_msgs::PointCloud2 cloud;   ///< kHandCloud
  body_msgs::Hands hands;           ///< kHands
  turtlesim::Velocity velocity;     ///< kVelocity
  std::string defect;               ///< kCloudRefused
};

/** Records every publication in order, and the console text apart from them. */
class RecordingOutputs : public FrameOutputs
{
public:
  void publishHandCloud(HandSide side, const sensor_msgs::PointCloud2& cloud) override
  {
    Publication p(Publication::kHandCloud);
    p.side = side;
    p.cloud = cloud;
    log.push_back(p);
  }
  void publishHands(const body_msgs::Hands& hands) override
  {
    Publication p(Publication::kHands);
    p.hands = hands;
    log.push_back(p);
  }
  void publishVelocity(const turtlesim::Velocity& command) override
  {
    Publication p(Publication::kVelocity);
    p.velocity = command;
    log.push_back(p);
  }
  void writeConsole(const std::string& text) override { console += text; }
  void cloudRefused(const std::string& defect) override
  {
    Publication p(Publication::kCloudRefused);
    p.defect = defect;
    log.push_back(p);
  }

  /**
   * The recorded publications as one line, for example "hand0 hand1 hands(2)":
   * hand clouds by topic ("hand0" left, "hand1" right), Hands with their
   * record count, "vel", and "refused".
   */
  std::string sequence() const
  {
    std::string out;
    for (const Publication& p : log)
    {
      if (!out.empty())
        out += ' ';
      switch (p.kind)
      {
        case Publication::kHandCloud:
          out += p.side == HandSide::kLeft ? "hand0" : "hand1";
          break;
        case Publication::kHands:
          out += "hands(" + std::to_string(p.hands.hands.size()) + ")";
          break;
        case Publication::kVelocity:
          out += "vel";
          break;
        case Publication::kCloudRefused:
          out += "refused";
          break;
      }
    }
    return out;
  }

  /** The velocity commands recorded so far. */
  std::vector<turtlesim::Velocity> velocities() const
  {
    std::vector<turtlesim::Velocity> out;
    for (const Publication& p : log)
      if (p.kind == Publication::kVelocity)
        out.push_back(p.velocity);
    return out;
  }

  /** Console text written since the previous call. */
  std::string takeConsole()
  {
    std::string text;
    text.swap(console);
    return text;
  }

  /** Forgets everything recorded. */
  void clear()
  {
    log.clear();
    console.clear();
  }

  std::vector<Publication> log;
  std::string console;
};

/** Drops every output. */
class NullOutputs : public FrameOutputs
{
public:
  void publishHandCloud(HandSide, const sensor_msgs::PointCloud2&) override {}
  void publishHands(const body_msgs::Hands&) override {}
  void publishVelocity(const turtlesim::Velocity&) override {}
  void writeConsole(const std::string&) override {}
  void cloudRefused(const std::string&) override {}
};

}  // namespace test
}  // namespace tavrel_kinect

#endif  // TAVREL_KINECT_TEST_RECORDING_OUTPUTS_H

/*
 * What the nodes say on /diagnostics: the detector's frames and what kept
 * frames from forming, a bridge's skeletons and bodies. The ROS shells count
 * (tallies) and publish through diagnostic_updater once a period; these
 * functions turn two tallies a period apart into the status a person reads
 * in `rostopic echo /diagnostics` or rqt_runtime_monitor.
 */
#ifndef TAVREL_KINECT_NODE_DIAGNOSTICS_H
#define TAVREL_KINECT_NODE_DIAGNOSTICS_H

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <diagnostic_msgs/DiagnosticStatus.h>

#include "tavrel_kinect/hand_detector.h"

namespace tavrel_kinect
{

/** What a detector node has taken in and done since it started. */
struct DetectorTally
{
  uint64_t clouds = 0;             ///< cloud messages received
  uint64_t skeleton_messages = 0;  ///< skeleton messages received
  uint64_t frames = 0;             ///< pairs accepted: frames that ran
  uint64_t clouds_refused = 0;     ///< frames ended by a cloud that cannot be read
  std::string last_refusal;        ///< why the last of them was refused
  uint64_t window_misses = 0;      ///< Pairing::windowMisses()
  double last_miss_gap = 0.0;      ///< Pairing::lastMissGap(), seconds
};

/** The rules and scales a detector runs with, as name and value: "pairing" "newest", ... */
std::vector<std::pair<std::string, std::string>> settingsInForce(const DetectorSettings& settings);

/**
 * The detector's status from @p now and the tally of one period before,
 * @p before, @p seconds of wall time apart; @p cloud_topic and
 * @p skeletons_topic as the node resolved them, for the messages.
 *
 * Level OK while frames form and no cloud was refused in the period, with
 * the message "<frames> frames a second". WARN otherwise, the message saying
 * what is wrong: "clouds refused: <last reason>", "no clouds on <topic>", "no
 * skeletons on <topic>", "skeletons and clouds too far apart to pair: <gap>
 * s (window 0.15 s)", or "no pairs formed". The values: the rates and totals,
 * the last refusal and the last gap, the mode and settingsInForce().
 */
void describeDetector(const DetectorTally& now, const DetectorTally& before, double seconds,
                      const DetectorSettings& settings, Mode mode, const std::string& cloud_topic,
                      const std::string& skeletons_topic, diagnostic_msgs::DiagnosticStatus& status);

/** What a skeleton bridge has taken in and published since it started. */
struct BridgeTally
{
  uint64_t inputs = 0;                ///< messages taken in (clouds, marker arrays)
  uint64_t published = 0;             ///< Skeletons messages published
  uint64_t with_body = 0;             ///< of which held at least one skeleton
  size_t bodies_last = 0;             ///< skeletons in the last message published
  int followed = 0;                   ///< playerid of the first skeleton of the last message (when it had one)
  std::set<int> bodies_seen;          ///< every playerid published so far
  uint64_t problems = 0;              ///< defects and failures met (bad markers, TF errors)
  std::string last_problem;           ///< the last of them
};

/**
 * A bridge's status from @p now and @p before, @p seconds apart.
 * @p input_topic is what the bridge takes in, resolved. Level OK while
 * inputs come and no problem was met in the period ("<n> skeletons a
 * second, following body 3", "<n> skeletons a second, nobody seen"); WARN
 * with "no input on <topic>" or the last problem of the period otherwise.
 */
void describeBridge(const BridgeTally& now, const BridgeTally& before, double seconds, const std::string& input_topic,
                    diagnostic_msgs::DiagnosticStatus& status);

}  // namespace tavrel_kinect

#endif  // TAVREL_KINECT_NODE_DIAGNOSTICS_H

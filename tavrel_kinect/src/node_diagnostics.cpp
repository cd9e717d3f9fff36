/*
 * Fills a diagnostic status from two tallies of running counts and the seconds between them. What
 * grew from the earlier tally to the later one decides the level and the message, by the first
 * case that applies; the key and value list follows whatever that case was. Nothing is remembered
 * here, so the caller keeps the earlier tally. Values are appended and not cleared, so a status
 * that is used again would collect them twice.
 */
#include "tavrel_kinect/node_diagnostics.h"

#include <cstdio>

#include "tavrel_kinect/hand_markers.h"
#include "tavrel_kinect/parameter_check.h"

namespace tavrel_kinect
{

namespace
{
using diagnostic_msgs::DiagnosticStatus;
using diagnostic_msgs::KeyValue;

/** Events a second between two counts @p seconds apart; 0 for no time. */
double rate(uint64_t now, uint64_t before, double seconds)
{
  // A count that went back gives 0 as well, since the unsigned subtraction would wrap round to a
  // huge number. From 100 to 150 in 10 s gives 5.
  return seconds > 0.0 && now >= before ? double(now - before) / seconds : 0.0;
}

std::string fixed(double value, int decimals)
{
  char text[48];
  std::snprintf(text, sizeof(text), "%.*f", decimals, value);
  return text;
}

void add(DiagnosticStatus& status, const std::string& key, const std::string& value)
{
  KeyValue entry;
  entry.key = key;
  entry.value = value;
  status.values.push_back(entry);
}

void add(DiagnosticStatus& status, const std::string& key, uint64_t value)
{
  add(status, key, std::to_string(value));
}

void set(DiagnosticStatus& status, unsigned char level, const std::string& message)
{
  status.level = level;
  status.message = message;
}
}  // namespace

// Lists the two scales first, then one entry for each rule in the order rulesInForce() gives, so a
// rule added there shows up in the status without a change here.
std::vector<std::pair<std::string, std::string>> settingsInForce(const DetectorSettings& settings)
{
  std::vector<std::pair<std::string, std::string>> in_force = {
    { "scale_linear", formatNumber(settings.scales.linear) },
    { "scale_angular", formatNumber(settings.scales.angular) },
  };
  for (const RuleChoice& r : rulesInForce(settings))
    in_force.emplace_back(r.rule, r.choice);
  return in_force;
}

void describeDetector(const DetectorTally& now, const DetectorTally& before, double seconds,
                      const DetectorSettings& settings, Mode mode, const std::string& cloud_topic,
                      const std::string& skeletons_topic, DiagnosticStatus& status)
{
  const double frames = rate(now.frames, before.frames, seconds);
  // Taken from the counts and not from the rate, which is 0 when no time has passed. The cases
  // below run from the most telling to the least: a refused cloud warns even if frames were
  // formed, and a missing input is named before the pairing is blamed. With 30 new clouds, no new
  // skeleton messages and no frames, the message is "no skeletons on" the topic.
  const bool frames_formed = now.frames > before.frames;
  if (now.clouds_refused > before.clouds_refused)
    set(status, DiagnosticStatus::WARN, "clouds refused: " + now.last_refusal);
  else if (frames_formed)
    set(status, DiagnosticStatus::OK, fixed(frames, 1) + " frames a second");
  else if (now.clouds == before.clouds && now.skeleton_messages == before.skeleton_messages)
    set(status, DiagnosticStatus::WARN, "no clouds on " + cloud_topic + " and no skeletons on " + skeletons_topic);
  else if (now.clouds == before.clouds)
    set(status, DiagnosticStatus::WARN, "no clouds on " + cloud_topic);
  else if (now.skeleton_messages == before.skeleton_messages)
    set(status, DiagnosticStatus::WARN, "no skeletons on " + skeletons_topic);
  else if (now.window_misses > before.window_misses)
    set(status, DiagnosticStatus::WARN,
        "skeletons and clouds too far apart to pair: " + fixed(now.last_miss_gap, 3) + " s (window " +
            formatNumber(kPairingWindow) + " s)");
  else
    set(status, DiagnosticStatus::WARN, "no pairs formed");

  // The values a second cover the time between the two tallies; the plain counts are running
  // totals.
  add(status, "Frames a second", fixed(frames, 1));
  add(status, "Clouds a second", fixed(rate(now.clouds, before.clouds, seconds), 1));
  add(status, "Skeleton messages a second", fixed(rate(now.skeleton_messages, before.skeleton_messages, seconds), 1));
  add(status, "Frames", now.frames);
  add(status, "Clouds refused", now.clouds_refused);
  add(status, "Last refusal", now.last_refusal.empty() ? "none" : now.last_refusal);
  add(status, "Pairs missed, stamps too far apart", now.window_misses);
  // Shown once there has been a miss in the running total, not just since the last tally. Before
  // that it reads "none", because 0.000 would look like a measured gap.
  add(status, "Last gap, skeleton minus cloud (s)", now.window_misses ? fixed(now.last_miss_gap, 3) : "none");
  add(status, "Mode", modeName(mode));
  for (const auto& setting : settingsInForce(settings))
    add(status, setting.first, setting.second);
}

void describeBridge(const BridgeTally& now, const BridgeTally& before, double seconds, const std::string& input_topic,
                    DiagnosticStatus& status)
{
  // A new problem outranks the number of bodies, so a bridge that still publishes can warn. Input
  // with nobody in it is OK; only a lack of input counts as silence.
  const double skeletons = rate(now.published, before.published, seconds);
  if (now.inputs == before.inputs)
    set(status, DiagnosticStatus::WARN, "no input on " + input_topic);
  else if (now.problems > before.problems)
    set(status, DiagnosticStatus::WARN, now.last_problem);
  else if (now.bodies_last > 0)
    set(status, DiagnosticStatus::OK,
        fixed(skeletons, 1) + " skeletons a second, following body " + std::to_string(now.followed));
  else
    set(status, DiagnosticStatus::OK, fixed(skeletons, 1) + " skeletons a second, nobody seen");

  add(status, "Skeletons a second", fixed(skeletons, 1));
  add(status, "Inputs a second", fixed(rate(now.inputs, before.inputs, seconds), 1));
  add(status, "Skeleton messages", now.published);
  add(status, "Messages with a body", now.with_body);
  add(status, "Bodies in the last message", uint64_t(now.bodies_last));
  // The followed id means something only while the last message holds a body, so it is not shown
  // otherwise.
  add(status, "Body followed", now.bodies_last > 0 ? std::to_string(now.followed) : "none");
  add(status, "Bodies seen", uint64_t(now.bodies_seen.size()));
  add(status, "Problems", now.problems);
  // Stays after the warning has gone, as the level looks only at problems that are new since the
  // earlier tally.
  add(status, "Last problem", now.last_problem.empty() ? "none" : now.last_problem);
}

}  // namespace tavrel_kinect

/*
 * Turns a recorded run into the rows of a timeline: mode spans, hand-state spans per side, gesture
 * events, and single marks for calibration frames, commands and distances. One pass over the
 * frames fills them all, with times in seconds from the first frame, so the frames must already be
 * in time order. The median frame step stands in for the length of the last frame, which has no
 * successor.
 */
#include "tavrel_kinect_demo/run_timeline.h"

#include <algorithm>
#include <map>

namespace tavrel_kinect_demo
{

namespace
{
/** The median step between successive frames, 0 with fewer than two. */
double framePeriod(const std::vector<FrameRecord>& frames)
{
  std::vector<double> steps;
  // Frames with equal times add no step, so the result is also 0 when all times coincide.
  for (size_t i = 1; i < frames.size(); ++i)
    if (frames[i].time > frames[i - 1].time)
      steps.push_back(frames[i].time - frames[i - 1].time);
  if (steps.empty())
    return 0.0;
  // The median keeps one long pause from counting: steps 0.1, 0.1, 2.0 give 0.1. An even count
  // takes the upper middle value.
  std::nth_element(steps.begin(), steps.begin() + long(steps.size() / 2), steps.end());
  return steps[steps.size() / 2];
}
}  // namespace

// The label is also the key by which timelineOf merges repeats, so hand and subject keep events
// apart.
std::string gestureLabel(const Gesture& g)
{
  const std::string hand = g.right_hand ? "R" : "L";
  switch (g.kind)
  {
    case Gesture::POSE_REPORT:
      return hand + " at " + g.subject;
    case Gesture::HANDS_TOGETHER:
      return hand + ": hands together";
    case Gesture::CLEAN_STATE_MACHINE:
      return hand + ": clean state machine";
    case Gesture::CALIBRATION_ENTERED:
      return hand + ": calibration";
    case Gesture::LEFT_HAND_ON:
      return hand + ": left hand on";
    case Gesture::LEFT_HAND_OFF:
      return hand + ": left hand off";
    case Gesture::DISTANCE_ENTERED:
      return hand + ": distance";
  }
  return hand + ": ?";
}

Timeline timelineOf(const RunRecord& run)
{
  Timeline t;
  const std::vector<FrameRecord>& frames = run.frames();
  if (frames.empty())
    return t;
  const double period = framePeriod(frames);
  t.begin = frames.front().time;
  // Frames at 10.0, 10.1 and 10.2 give a period of 0.1 and a duration of 0.3.
  t.duration = frames.back().time - t.begin + period;

  std::map<std::string, size_t> lastOf;  // label -> its latest event
  for (size_t i = 0; i < frames.size(); ++i)
  {
    const FrameRecord& f = frames[i];
    const double from = f.time - t.begin;
    const double next = i + 1 < frames.size() ? frames[i + 1].time - t.begin : from + period;
    // Caps a hand's span, so a long gap between frames is not drawn as a held state.
    const double held = std::min(next, from + kHandHoldLimit);

    // A mode lasts from its first frame to the next mode's first frame.
    if (t.modes.empty() || t.modes.back().value != f.mode)
      t.modes.push_back({ from, next, f.mode });
    else
      t.modes.back().end = next;

    for (const SeenHand& h : f.hands)
    {
      std::vector<Span<HandState>>& row = t.hands[h.left ? 0 : 1];
      // A frame without this hand, or a capped span, leaves the end before this frame and starts a
      // new span.
      if (!row.empty() && row.back().value == h.state && row.back().end >= from)
        row.back().end = held;
      else
        row.push_back({ from, held, h.state });
    }

    for (const Gesture& g : f.gestures)
    {
      const std::string label = gestureLabel(g);
      // "Clean state machine" comes every frame while a hand stays on the head.
      const auto previous = lastOf.find(label);
      // The gap counts from the latest repeat, not the first, so a steady series of any length
      // stays one event.
      if (previous != lastOf.end() && from - t.events[previous->second].last <= kRepeatGap)
      {
        TimelineEvent& e = t.events[previous->second];
        e.last = from;
        ++e.times;
        continue;
      }
      TimelineEvent e;
      e.time = e.last = from;
      e.label = label;
      e.switchesMode = g.kind != Gesture::POSE_REPORT && g.kind != Gesture::CLEAN_STATE_MACHINE;
      t.events.push_back(e);
      // An index stays valid when the vector grows; a pointer might not.
      lastOf[label] = t.events.size() - 1;
    }
    if (f.calibrationFrame > 0)
      t.calibrationFrames.push_back(from);
    if (f.command > 0)
      t.commands.push_back({ from, f.linear, f.angular, f.command });
    if (f.readout > 0)
      t.distances.push_back({ from, f.distance, f.readout });
  }
  return t;
}

}  // namespace tavrel_kinect_demo

#include "tavrel_kinect_demo/run_timeline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "tavrel_kinect_demo/console_facts.h"

namespace tavrel_kinect_demo
{

namespace
{
/** True for the lines that the timeline shows as events. */
bool isEventLine(const std::string& t)
{
  if (t.empty())
    return false;
  const ConsoleFacts c = readConsoleFacts(t);
  // The calibration's first prompt goes on over two more lines.
  return !c.calibrationMeasurement && !c.readout && !c.calibrationPromptGoesOn;
}
}  // namespace

Timeline timelineOf(const RunRecord& run)
{
  Timeline t;
  t.begin = runBegin(run);
  double end = t.begin;
  const std::vector<FrameRecord>& frames = run.frames;

  for (size_t i = 0; i < frames.size(); ++i)
  {
    const double from = frames[i].time - t.begin;
    const double next = i + 1 < frames.size() ? frames[i + 1].time - t.begin : from + kHandHoldLimit;
    const double held = std::min(next, from + kHandHoldLimit);
    end = std::max(end, frames[i].time + (held - from));

    // A mode lasts from its first frame to the next mode's first frame.
    if (t.modes.empty() || t.modes.back().value != frames[i].mode)
    {
      if (!t.modes.empty())
        t.modes.back().end = from;
      t.modes.push_back({ from, held, frames[i].mode });
    }
    else
    {
      t.modes.back().end = held;
    }

    for (const SeenHand& h : frames[i].hands)
    {
      std::vector<Span<HandState>>& row = t.hands[h.left ? 0 : 1];
      if (!row.empty() && row.back().value == h.state && std::fabs(row.back().end - from) < 1e-9)
        row.back().end = held;
      else
        row.push_back({ from, held, h.state });
    }
  }

  std::map<std::string, size_t> lastOf;  // label -> its latest event
  for (const ConsoleLine& l : run.console)
  {
    end = std::max(end, l.time);
    const std::string text = trimmedLine(l.text);
    const double at = l.time - t.begin;
    if (readConsoleFacts(text).calibrationMeasurement)
    {
      t.calibrationFrames.push_back(at);
      continue;
    }
    if (!isEventLine(text))
      continue;
    // "Clean state machine" comes every frame while a hand stays on the head.
    const auto previous = lastOf.find(text);
    if (previous != lastOf.end() && at - t.events[previous->second].last <= kRepeatGap)
    {
      TimelineEvent& e = t.events[previous->second];
      e.last = at;
      ++e.prints;
      continue;
    }
    TimelineEvent e;
    e.time = e.last = at;
    e.label = text;
    t.events.push_back(e);
    lastOf[text] = t.events.size() - 1;
  }
  for (VelocityCommand c : run.commands)
  {
    end = std::max(end, c.time);
    c.time -= t.begin;
    t.commands.push_back(c);
  }
  for (DistanceReading d : run.distances)
  {
    d.time -= t.begin;
    t.distances.push_back(d);
  }
  t.duration = end - t.begin;
  return t;
}

}  // namespace tavrel_kinect_demo

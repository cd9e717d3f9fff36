// The run's timeline: its modes, the hands' states, the gestures, the
// velocity commands and the distance read-outs on the frames' own clock.
#include "tavrel_kinect_demo/run_pictures.h"

#include <algorithm>
#include <cmath>

#include <cairo.h>

#include "picture_drawing.h"

namespace tavrel_kinect_demo
{
using namespace drawing;

namespace
{
/** The tick step (seconds) that puts ticks at least @p minPixels apart. */
double tickStep(double pixelsPerSecond, double minPixels)
{
  // Steps are tried in ascending order, so the first match is the finest that fits. For 60 s
  // across 856 pixels (14.3 per second) and a minimum of 70, 2 s gives 28.5 and fails, 5 s gives
  // 71.3 and is taken.
  for (double step : { 0.5, 1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0, 600.0 })
    if (step * pixelsPerSecond >= minPixels)
      return step;
  // The fallback for very long runs is not checked against minPixels, so its ticks may lie closer
  // together.
  return 1200.0;
}

/** Where the timeline's rows lie: the time axis of every row, and each row's top and height (pixels). */
struct TimelineLayout
{
  double left = 120, right = 24;  ///< room for the row labels, and at the right
  double duration = 1.0;          ///< seconds across the plots
  double plotWidth = 0.0;
  double headingBottom = 48;
  double modeTop = 0.0, modeHeight = 24;
  double handTop[2] = { 0.0, 0.0 };  ///< [0] left hand, [1] right hand (left below right)
  double handHeight = 12;
  int lanes = 8;  ///< of the gestures and reports
  double laneHeight = 12;
  double eventsTop = 0.0, eventsBottom = 0.0;
  double axisHeight = 36;
  double velTop = 0.0, velHeight = 0.0;
  double distTop = 0.0, distHeight = 0.0;
  double axisTop = 0.0;

  /** The x of @p s seconds. */
  double X(double s) const { return left + s / duration * plotWidth; }
};

/** Rows from the top; the two plots share what is left. */
TimelineLayout timelineLayout(const Timeline& t, int width, int height)
{
  TimelineLayout l;
  // X() and the tick spacing divide by the duration, so an empty run is laid out as one second.
  l.duration = t.duration > 0 ? t.duration : 1.0;
  l.plotWidth = std::max(10.0, width - l.left - l.right);
  l.modeTop = l.headingBottom + 6;
  // The left hand's row sits 16 pixels below the right's: with modeTop at 54, the right row starts
  // at 84 and the left at 100. The events therefore start below the left row.
  l.handTop[0] = l.modeTop + l.modeHeight + 22;
  l.handTop[1] = l.modeTop + l.modeHeight + 6;
  l.eventsTop = l.handTop[0] + l.handHeight + 8;
  l.eventsBottom = l.eventsTop + l.lanes * l.laneHeight + 6;
  // The 24 covers the gaps of 10 and 14 pixels around the velocity plot. At height 600 the events
  // end at 222, leaving 318: 174.9 for velocity and 143.1 for distance, with the axis at 564.
  // Below a height of 322 the minimum of 40 takes over and the rows run past the bottom edge.
  const double rest = std::max(40.0, height - l.eventsBottom - l.axisHeight - 24);
  l.velTop = l.eventsBottom + 10;
  l.velHeight = rest * 0.55;
  l.distTop = l.velTop + l.velHeight + 14;
  l.distHeight = rest * 0.45;
  l.axisTop = l.distTop + l.distHeight;
  return l;
}

/** The heading, and at its right the legend: the modes' and the hands' colours. */
void paintTimelineHeading(cairo_t* cr, const std::string& heading, int width, const TimelineLayout& l)
{
  cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
  font(cr, 15, true);
  text(cr, 10, 22, heading);

  font(cr, 10.5);
  struct Key
  {
    Rgb colour;
    std::string label;
  };
  const Key keys[] = { { modeColour(RunMode::kRecognition), runModeName(RunMode::kRecognition) },
                       { modeColour(RunMode::kCalibration), runModeName(RunMode::kCalibration) },
                       { modeColour(RunMode::kDrive), runModeName(RunMode::kDrive) },
                       { modeColour(RunMode::kDistance), runModeName(RunMode::kDistance) },
                       { kOpenTint, "hand open" },
                       { kClosedTint, "hand closed" },
                       { kEmptyTint, "hand empty" },
                       { kUnknownTint, "state unknown" },
                       { { 0.92, 0.92, 0.92 }, "no hand record" } };
  double w = 0;
  // This sum must use the same advance as the drawing loop below (swatch and gap 14, text, 12
  // after it), or the legend no longer lines up with the right margin.
  for (const Key& k : keys)
    w += 14 + textWidth(cr, k.label) + 12;
  // When the legend is wider than the picture, it starts at 10 and runs off on the right.
  double x = std::max(10.0, width - l.right - w);
  for (const Key& k : keys)
  {
    cairo_rectangle(cr, x, 30, 10, 10);
    setColour(cr, k.colour);
    // Keeps the path, so the same rectangle can be outlined by the stroke that follows.
    cairo_fill_preserve(cr);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.3);
    cairo_set_line_width(cr, 1.0);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
    text(cr, x + 14, 39, k.label);
    x += 14 + textWidth(cr, k.label) + 12;
  }
}

/** Second ticks under the plots and their faint lines through every row. */
void paintSecondTicks(cairo_t* cr, const TimelineLayout& l, const std::string& clock)
{
  const double step = tickStep(l.plotWidth / l.duration, 70);
  font(cr, 10.5);
  // The small allowance keeps a tick at the very end when rounding puts the duration a hair below
  // a multiple of the step.
  for (double s = 0; s <= l.duration + 1e-9; s += step)
  {
    cairo_set_source_rgba(cr, 0, 0, 0, 0.08);
    cairo_set_line_width(cr, 1.0);
    // Cairo's whole coordinates lie between pixels; the added half centres a one-pixel line on a
    // pixel column, so it stays sharp.
    cairo_move_to(cr, std::round(l.X(s)) + 0.5, l.modeTop);
    cairo_line_to(cr, std::round(l.X(s)) + 0.5, l.axisTop);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0.25, 0.25, 0.25);
    // Only the 0.5 s step needs a decimal; the others are whole seconds.
    const std::string label = number(s, step < 1 ? 1 : 0) + " s";
    text(cr, l.X(s) - textWidth(cr, label) / 2, l.axisTop + 16, label);
  }
  cairo_set_source_rgb(cr, 0.35, 0.35, 0.35);
  text(cr, l.left, l.axisTop + 29, clock);
}

/** A row's name at the left. */
void rowLabel(cairo_t* cr, double y, const std::string& label)
{
  font(cr, 11, true);
  cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
  text(cr, 8, y, label);
}

/** Modes, with the calibration frames as ticks. */
void paintModeRow(cairo_t* cr, const Timeline& t, const TimelineLayout& l)
{
  rowLabel(cr, l.modeTop + 16, "mode");
  for (const Span<RunMode>& m : t.modes)
  {
    const double x0 = l.X(m.begin), x1 = l.X(m.end);
    // At least one pixel wide, so that a very short mode still shows.
    cairo_rectangle(cr, x0, l.modeTop, std::max(1.0, x1 - x0), l.modeHeight);
    setColour(cr, modeColour(m.value));
    cairo_fill(cr);
    font(cr, 11);
    const std::string name = runModeName(m.value);
    // The name is left out where it would spill into the next span; the 6 covers the 4-pixel inset
    // and a little room at the end.
    if (textWidth(cr, name) + 6 < x1 - x0)
    {
      cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
      text(cr, x0 + 4, l.modeTop + 16, name);
    }
  }
  cairo_set_source_rgba(cr, 0.0, 0.0, 0.0, 0.45);
  cairo_set_line_width(cr, 1.0);
  for (double s : t.calibrationFrames)
  {
    cairo_move_to(cr, std::round(l.X(s)) + 0.5, l.modeTop);
    cairo_line_to(cr, std::round(l.X(s)) + 0.5, l.modeTop + 6);
  }
  // All ticks go into one path and one stroke, so translucent ticks that fall on the same pixels
  // do not darken each other.
  cairo_stroke(cr);
}

/** Hands: open, closed, or not published. */
void paintHandRows(cairo_t* cr, const Timeline& t, const TimelineLayout& l)
{
  for (int side = 0; side < 2; ++side)
  {
    rowLabel(cr, l.handTop[side] + 10, side == 0 ? "left hand" : "right hand");
    // The whole row is first filled with the legend's "no hand record" grey; whatever the spans
    // leave uncovered keeps that meaning. The two greys must stay equal.
    cairo_rectangle(cr, l.left, l.handTop[side], l.plotWidth, l.handHeight);
    cairo_set_source_rgb(cr, 0.92, 0.92, 0.92);
    cairo_fill(cr);
    for (const Span<HandState>& s : t.hands[side])
    {
      cairo_rectangle(cr, l.X(s.begin), l.handTop[side], std::max(0.8, l.X(s.end) - l.X(s.begin)), l.handHeight);
      setColour(cr, tintOf(s.value));
      cairo_fill(cr);
    }
  }
}

/** Gestures and reports: a tick at the time, the text in the first lane where it fits. */
void paintEventRow(cairo_t* cr, const Timeline& t, const TimelineLayout& l)
{
  rowLabel(cr, l.eventsTop + 11, "gestures,");
  rowLabel(cr, l.eventsTop + 24, "reports");
  // Each entry holds the x up to which a lane is taken; the large negative start makes every lane
  // free for the first event.
  std::vector<double> laneEnd(l.lanes, -1e9);
  font(cr, 10);
  struct Placed
  {
    double x, y;
    // Points into t.events, which stays unchanged while this list is in use.
    const TimelineEvent* event;
    std::string label;
  };
  std::vector<Placed> placed;
  for (const TimelineEvent& e : t.events)
  {
    const double x = l.X(e.time);
    const std::string label = e.times > 1 ? e.label + " (" + std::to_string(e.times) + "x)" : e.label;
    int lane = 0;
    // Takes the first lane that ends left of x. If none does, lane holds the one that ends
    // earliest, and the text overlaps there rather than being dropped. With ends at 300 and 250,
    // an event at 260 goes to the second lane. Only the latest end per lane is kept, so the
    // packing relies on events in time order.
    for (int i = 0; i < l.lanes; ++i)
    {
      if (laneEnd[i] < x)
      {
        lane = i;
        break;
      }
      if (laneEnd[i] < laneEnd[lane])
        lane = i;
    }
    // Reserves the longer of the text and the repeat bar, plus a gap of 6, so a later label does
    // not land on the bar.
    laneEnd[lane] = std::max(x + textWidth(cr, label), l.X(e.last)) + 6;
    placed.push_back({ x, l.eventsTop + (lane + 1) * l.laneHeight - 3, &e, label });
  }
  // The ticks first, then each text on a patch of the background.
  cairo_set_source_rgba(cr, 0.3, 0.3, 0.3, 0.6);
  cairo_set_line_width(cr, 1.0);
  for (const Placed& p : placed)
  {
    // The tick runs from above the row down to its own label and so crosses the lanes over it;
    // that is why every tick is drawn before the first text patch.
    cairo_move_to(cr, std::round(p.x) + 0.5, l.eventsTop - 2);
    cairo_line_to(cr, std::round(p.x) + 0.5, p.y);
  }
  cairo_stroke(cr);
  // Repeats: a bar from the first print to the last, under the text.
  cairo_set_line_width(cr, 2.0);
  for (const Placed& p : placed)
    if (p.event->times > 1)
    {
      cairo_move_to(cr, p.x, p.y + 2);
      cairo_line_to(cr, std::max(p.x + 1, l.X(p.event->last)), p.y + 2);
    }
  cairo_stroke(cr);
  for (const Placed& p : placed)
  {
    const std::string& label = p.label;
    cairo_rectangle(cr, p.x + 1.5, p.y - 9.5, textWidth(cr, label) + 2, 12);
    cairo_set_source_rgba(cr, 0.98, 0.98, 0.97, 0.85);
    cairo_fill(cr);
    if (p.event->switchesMode)
      cairo_set_source_rgb(cr, 0.75, 0.35, 0.0);
    else
      cairo_set_source_rgb(cr, 0.1, 0.25, 0.55);
    text(cr, p.x + 2, p.y, label);
  }
}

/** A plot's frame: its row label, the second line of the label, and the white box. */
void paintPlotFrame(cairo_t* cr, const TimelineLayout& l, double top, double height, const std::string& label,
                    const std::string& subLabel)
{
  rowLabel(cr, top + 12, label);
  font(cr, 10);
  cairo_set_source_rgb(cr, 0.35, 0.35, 0.35);
  text(cr, 8, top + 26, subLabel);
  cairo_rectangle(cr, l.left, top, l.plotWidth, height);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_fill_preserve(cr);
  cairo_set_source_rgb(cr, 0.75, 0.75, 0.75);
  cairo_stroke(cr);
}

/** Velocity commands: linear and angular, joined while each holds (1 s). */
void paintVelocityRow(cairo_t* cr, const Timeline& t, const TimelineLayout& l)
{
  paintPlotFrame(cr, l, l.velTop, l.velHeight, "velocity", "commands");
  // Both curves share one scale, which is at least 0.5 and rounded up to the next half: a largest
  // magnitude of 0.72 gives ceil(1.44) / 2 = 1.0.
  double vmax = 0.5;
  for (const TimedCommand& c : t.commands)
    vmax = std::max({ vmax, std::fabs(c.linear), std::fabs(c.angular) });
  vmax = std::ceil(vmax * 2.0) / 2.0;
  // Zero lies in the middle of the plot and y grows downwards, hence the minus; the extremes stay
  // 6 pixels inside the frame.
  auto VY = [&](double v) { return l.velTop + l.velHeight / 2 - v / vmax * (l.velHeight / 2 - 6); };
  cairo_set_source_rgba(cr, 0, 0, 0, 0.3);
  cairo_move_to(cr, l.left, std::round(VY(0)) + 0.5);
  cairo_line_to(cr, l.left + l.plotWidth, std::round(VY(0)) + 0.5);
  cairo_stroke(cr);
  cairo_set_source_rgb(cr, 0.35, 0.35, 0.35);
  text(cr, l.left - 34, VY(vmax) + 4, "+" + number(vmax, 1));
  text(cr, l.left - 16, VY(0) + 4, "0");
  text(cr, l.left - 34, VY(-vmax) + 4, "-" + number(vmax, 1));
  const Rgb linearColour{ 0.12, 0.35, 0.85 }, angularColour{ 0.80, 0.15, 0.60 };
  for (int which = 0; which < 2; ++which)
  {
    setColour(cr, which == 0 ? linearColour : angularColour);
    cairo_set_line_width(cr, 1.5);
    for (size_t i = 0; i < t.commands.size(); ++i)
    {
      const TimedCommand& c = t.commands[i];
      const double v = which == 0 ? c.linear : c.angular;
      // A gap of more than one second starts a new stroke, so the line does not suggest a command
      // that was no longer held. A command with no neighbour gets no line and shows only as its
      // dot.
      if (i > 0 && c.time - t.commands[i - 1].time <= 1.0)
        cairo_line_to(cr, l.X(c.time), VY(v));
      else
        cairo_move_to(cr, l.X(c.time), VY(v));
    }
    cairo_stroke(cr);
    for (const TimedCommand& c : t.commands)
    {
      cairo_arc(cr, l.X(c.time), VY(which == 0 ? c.linear : c.angular), 1.6, 0, 2 * M_PI);
      // Filling dot by dot clears the path; otherwise the next arc would be joined to this one by
      // a line.
      cairo_fill(cr);
    }
  }
  font(cr, 10.5);
  // Without commands the frame and scale remain, and this note takes the legend's place.
  if (t.commands.empty())
  {
    cairo_set_source_rgb(cr, 0.45, 0.45, 0.45);
    text(cr, l.left + 8, l.velTop + 16, "no velocity commands");
    return;
  }
  const std::string labels[] = { "linear (m/s)", "angular (rad/s)", std::to_string(t.commands.size()) + " commands" };
  double lx = l.left + l.plotWidth - 8;
  // Walks back from the right edge by the widths of all three labels, then the drawing below moves
  // forward by the same amounts; the 12 has to match in both.
  for (const std::string& label : labels)
    lx -= textWidth(cr, label) + 12;
  setColour(cr, linearColour);
  text(cr, lx, l.velTop + 14, labels[0]);
  lx += textWidth(cr, labels[0]) + 12;
  setColour(cr, angularColour);
  text(cr, lx, l.velTop + 14, labels[1]);
  lx += textWidth(cr, labels[1]) + 12;
  cairo_set_source_rgb(cr, 0.35, 0.35, 0.35);
  text(cr, lx, l.velTop + 14, labels[2]);
}

/** Distance read-outs: a dot each. */
void paintDistanceRow(cairo_t* cr, const Timeline& t, const TimelineLayout& l)
{
  paintPlotFrame(cr, l, l.distTop, l.distHeight, "distance", "read-outs (m)");
  double dmax = 0.1;
  // Non-finite read-outs are left out of the scale, since a single infinite one would flatten all
  // the others.
  for (const TimedReadout& d : t.distances)
    if (std::isfinite(d.metres))
      dmax = std::max(dmax, d.metres);
  // Leaves 15 % of headroom and rounds up to a tenth: 1.2 m gives ceil(13.8) / 10 = 1.4. With no
  // read-outs the floor of 0.1 gives an axis up to 0.2.
  dmax = std::ceil(dmax * 1.15 * 10.0) / 10.0;
  // Zero sits 5 pixels above the lower edge and dmax 5 below the upper one, so dots at the
  // extremes stay inside the frame.
  auto DY = [&](double d) { return l.distTop + l.distHeight - 5 - d / dmax * (l.distHeight - 10); };
  cairo_set_source_rgb(cr, 0.35, 0.35, 0.35);
  text(cr, l.left - 28, DY(dmax) + 4, number(dmax, 1));
  text(cr, l.left - 16, DY(0) + 4, "0");
  cairo_set_source_rgb(cr, 0.0, 0.55, 0.55);
  for (const TimedReadout& d : t.distances)
  {
    if (!std::isfinite(d.metres))
      continue;
    cairo_arc(cr, l.X(d.time), DY(d.metres), 2.4, 0, 2 * M_PI);
    cairo_fill(cr);
  }
  font(cr, 10.5);
  if (t.distances.empty())
  {
    cairo_set_source_rgb(cr, 0.45, 0.45, 0.45);
    text(cr, l.left + 8, l.distTop + 16, "no distance read-outs");
    return;
  }
  const TimedReadout& last = t.distances.back();
  cairo_set_source_rgb(cr, 0.0, 0.45, 0.45);
  const std::string label = std::to_string(t.distances.size()) + " read-outs, last " + number(last.metres, 2) + " m";
  text(cr, l.left + l.plotWidth - textWidth(cr, label) - 8, l.distTop + 14, label);
}
}  // namespace

// Computes the layout once and hands it to each painter, which keeps all rows on one time axis.
// The return value is that of writing the PNG, which also receives the error string.
bool drawTimeline(const Timeline& t, const std::string& heading, int width, int height, const std::string& path,
                  std::string& error)
{
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  // A new RGB24 surface starts out black, so the background has to be painted before anything
  // else.
  cairo_set_source_rgb(cr, 0.98, 0.98, 0.97);
  cairo_paint(cr);

  const TimelineLayout l = timelineLayout(t, width, height);
  paintTimelineHeading(cr, heading, width, l);
  // Drawn before the rows, so their fills cover the tick lines instead of being crossed by them.
  paintSecondTicks(cr, l, t.clock);
  paintModeRow(cr, t, l);
  paintHandRows(cr, t, l);
  paintEventRow(cr, t, l);
  paintVelocityRow(cr, t, l);
  paintDistanceRow(cr, t, l);

  cairo_destroy(cr);
  // The surface must outlive the write, so it is released only afterwards, whether or not the
  // write succeeded; the drawing context is finished with by then.
  const bool ok = writePng(surface, path, error);
  cairo_surface_destroy(surface);
  return ok;
}

}  // namespace tavrel_kinect_demo

/*
 * Integrates velocity commands into a pose inside a square world and draws the driven path as a
 * PNG with cairo. A command first brings the motion up to its own time, then replaces the speeds.
 * The stepping moves the pose, adds up distance and turning, and extends the path. Drawing only
 * reads that state: the view is fitted around the path first, and its scale then places everything
 * except the small map, which shows the whole world.
 */
#include "tavrel_kinect_demo/turtle.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <cairo.h>

namespace tavrel_kinect_demo
{

TurtleSim::TurtleSim()
{
  // Starts in the middle of the world. The path gets this pose at once, so it is never empty and
  // front() and back() can be used without a check.
  pose_.x = pose_.y = worldSize() / 2.0;
  pose_.theta = 0.0;
  path_.push_back(pose_);
}

bool TurtleSim::moving(double now) const
{
  return now - commandTime_ <= kCommandLifetime + 1e-9 && (linear_ != 0.0 || angular_ != 0.0);
}

// Steps up to now run with the old speeds before the new ones are stored; setting the speeds first
// would apply them to time already past. NaN or infinite speeds become 0, since one of them would
// spoil the pose for good.
void TurtleSim::command(double linear, double angular, double now)
{
  advanceTo(now);
  linear_ = std::isfinite(linear) ? linear : 0.0;
  angular_ = std::isfinite(angular) ? angular : 0.0;
  commandTime_ = now;
  ++commands_;
}

// The first call only fixes the time from which steps are counted. Later calls run each whole step
// that has ended by now and leave the remainder for the next call; a time earlier than the last
// one changes nothing.
void TurtleSim::advanceTo(double now)
{
  if (!started_)
  {
    startTime_ = now;
    started_ = true;
    return;
  }
  // Step times are counted, not summed, so that no rounding creeps in.
  const double eps = 1e-9;
  while (startTime_ + double(steps_ + 1) * kStep <= now + eps)
  {
    ++steps_;
    const double t = startTime_ + double(steps_) * kStep;
    if (t - commandTime_ > kCommandLifetime + eps)
      continue;  // the last command has run out: the turtle stands
    // remainder keeps the heading within -pi to pi: 3.1 + 0.1 becomes about -3.083. The move below
    // already uses the new heading.
    pose_.theta = std::remainder(pose_.theta + angular_ * kStep, 2.0 * M_PI);
    turned_ += std::fabs(angular_ * kStep);
    const double nx = pose_.x + std::cos(pose_.theta) * linear_ * kStep;
    const double ny = pose_.y + std::sin(pose_.theta) * linear_ * kStep;
    // Each axis is clamped by itself, so a turtle driving at a slant into a wall slides along it,
    // and only the part really moved counts as distance.
    const double cx = std::min(std::max(nx, 0.0), worldSize());
    const double cy = std::min(std::max(ny, 0.0), worldSize());
    if (cx != nx || cy != ny)
      hitWall_ = true;
    distance_ += std::hypot(cx - pose_.x, cy - pose_.y);
    pose_.x = cx;
    pose_.y = cy;
    // Compared with the last stored point, not the last step, so slow motion still adds a point
    // once it has summed up. The path may therefore end slightly behind the pose.
    if (std::hypot(pose_.x - path_.back().x, pose_.y - path_.back().y) > 1e-4 ||
        std::fabs(pose_.theta - path_.back().theta) > 1e-3)
      path_.push_back(pose_);
  }
}

TurtleView turtleView(const TurtleSim& turtle)
{
  // Starts from the current pose because the path may not contain it yet.
  double x0 = turtle.pose().x, x1 = x0, y0 = turtle.pose().y, y1 = y0;
  for (const TurtlePose& q : turtle.path())
  {
    x0 = std::min(x0, q.x);
    x1 = std::max(x1, q.x);
    y0 = std::min(y0, q.y);
    y1 = std::max(y1, q.y);
  }
  TurtleView v;
  // The longer extent sets the side of the square: a path 3 m wide and 1 m high gives 3 m plus two
  // margins, unless the minimum is larger. The view may reach beyond the world.
  v.size = std::max({ x1 - x0 + 2 * kTurtleViewMargin, y1 - y0 + 2 * kTurtleViewMargin, kTurtleMinView });
  v.x = (x0 + x1) / 2 - v.size / 2;
  v.y = (y0 + y1) / 2 - v.size / 2;
  return v;
}

namespace
{
const double kBackground[3] = { 69 / 255.0, 86 / 255.0, 1.0 };

/** The world's square in the picture's pixels, the part outside it darker. */
void paintWorld(cairo_t* cr, double left, double top, double side)
{
  cairo_set_source_rgb(cr, 0.16, 0.2, 0.45);
  // Covers the whole picture, so this must come before all other drawing.
  cairo_paint(cr);
  cairo_rectangle(cr, left, top, side, side);
  cairo_set_source_rgb(cr, kBackground[0], kBackground[1], kBackground[2]);
  cairo_fill(cr);
}

/** The whole world, small, in the top right corner, with the view's square on it. */
void paintMap(cairo_t* cr, const TurtleSim& turtle, const TurtleView& view, int pixels)
{
  // With 500 pixels the map is 110 wide and starts at 382, which leaves 8 pixels at the right
  // edge.
  const double side = std::round(pixels * 0.22), left = pixels - side - 8, top = 8;
  const double scale = side / TurtleSim::worldSize();
  cairo_rectangle(cr, left - 1, top - 1, side + 2, side + 2);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.8);
  cairo_fill(cr);
  cairo_rectangle(cr, left, top, side, side);
  cairo_set_source_rgb(cr, kBackground[0], kBackground[1], kBackground[2]);
  cairo_fill(cr);
  const std::vector<TurtlePose>& p = turtle.path();
  cairo_set_source_rgb(cr, 0.92, 0.93, 1.0);
  cairo_set_line_width(cr, 1.0);
  cairo_move_to(cr, left + p.front().x * scale, top + side - p.front().y * scale);
  for (const TurtlePose& q : p)
    cairo_line_to(cr, left + q.x * scale, top + side - q.y * scale);
  cairo_stroke(cr);
  // World y grows upwards and picture y downwards, so the rectangle's top corner comes from the
  // view's largest y.
  cairo_rectangle(cr, left + view.x * scale, top + side - (view.y + view.size) * scale, view.size * scale,
                  view.size * scale);
  cairo_set_source_rgb(cr, 1.0, 0.85, 0.2);
  cairo_set_line_width(cr, 1.0);
  cairo_stroke(cr);
}
}  // namespace

bool drawTurtlePath(const TurtleSim& turtle, const std::string& path, int pixels, const std::string& caption,
                    std::string& error)
{
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, pixels, pixels);
  cairo_t* cr = cairo_create(surface);
  const TurtleView view = turtleView(turtle);
  const double scale = pixels / view.size;
  auto px = [&](double x) { return (x - view.x) * scale; };
  // With a 5 m view in 500 pixels, a point 1 m above the view's lower edge lands at row 400.
  auto py = [&](double y) { return pixels - (y - view.y) * scale; };

  const double world = TurtleSim::worldSize();
  paintWorld(cr, px(0.0), py(world), world * scale);

  // The grid, faint: every 0.5 m in a small view, every metre in a large one.
  const double step = view.size <= 4.0 ? 0.5 : 1.0;
  cairo_set_source_rgba(cr, 1, 1, 1, 0.12);
  cairo_set_line_width(cr, 1.0);
  // Begins at the first multiple of the step inside the view: from 1.2 with step 0.5, ceil(2.4) *
  // 0.5 = 1.5.
  for (double m = std::ceil(view.x / step) * step; m <= view.x + view.size; m += step)
  {
    // The half pixel centres the line on one pixel column; otherwise it would blur over two.
    cairo_move_to(cr, std::round(px(m)) + 0.5, 0);
    cairo_line_to(cr, std::round(px(m)) + 0.5, pixels);
  }
  for (double m = std::ceil(view.y / step) * step; m <= view.y + view.size; m += step)
  {
    cairo_move_to(cr, 0, std::round(py(m)) + 0.5);
    cairo_line_to(cr, pixels, std::round(py(m)) + 0.5);
  }
  cairo_stroke(cr);

  const std::vector<TurtlePose>& p = turtle.path();
  cairo_set_source_rgb(cr, 0.92, 0.93, 1.0);
  cairo_set_line_width(cr, 3.0);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_move_to(cr, px(p.front().x), py(p.front().y));
  for (const TurtlePose& q : p)
    cairo_line_to(cr, px(q.x), py(q.y));
  cairo_stroke(cr);

  // Start: a ring; end: the turtle as a triangle pointing along its heading.
  cairo_set_source_rgb(cr, 1.0, 0.85, 0.2);
  cairo_arc(cr, px(p.front().x), py(p.front().y), 6.0, 0, 2 * M_PI);
  cairo_set_line_width(cr, 2.0);
  cairo_stroke(cr);
  const TurtlePose& e = turtle.pose();
  const double size = 14.0;
  cairo_save(cr);
  cairo_translate(cr, px(e.x), py(e.y));
  // Negative because picture y points down: at a heading of pi/2 the tip at (14, 0) turns to (0,
  // -14), which is up.
  cairo_rotate(cr, -e.theta);
  cairo_move_to(cr, size, 0);
  cairo_line_to(cr, -size * 0.7, size * 0.6);
  cairo_line_to(cr, -size * 0.7, -size * 0.6);
  cairo_close_path(cr);
  cairo_set_source_rgb(cr, 0.3, 0.8, 0.35);
  cairo_fill_preserve(cr);
  cairo_set_source_rgb(cr, 0.1, 0.3, 0.1);
  cairo_set_line_width(cr, 1.5);
  cairo_stroke(cr);
  cairo_restore(cr);

  paintMap(cr, turtle, view, pixels);

  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, std::max(10.0, pixels / 40.0));
  cairo_set_source_rgb(cr, 1, 1, 1);
  char grid[64];
  std::snprintf(grid, sizeof grid, "grid %.1f m, view %.1f m across", step, view.size);
  // Moves up one line when a caption takes the bottom row: with 500 pixels the baseline is 475.75
  // instead of 492.
  cairo_move_to(cr, 8, pixels - 8 - (caption.empty() ? 0 : std::max(10.0, pixels / 40.0) * 1.3));
  cairo_show_text(cr, grid);
  if (!caption.empty())
  {
    cairo_move_to(cr, 8, pixels - 8);
    cairo_show_text(cr, caption.c_str());
  }

  cairo_destroy(cr);
  cairo_surface_flush(surface);
  // A surface that could not be created also reports its error here, so this one status covers
  // creation and writing.
  const cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS)
  {
    error = cairo_status_to_string(status);
    return false;
  }
  return true;
}

}  // namespace tavrel_kinect_demo

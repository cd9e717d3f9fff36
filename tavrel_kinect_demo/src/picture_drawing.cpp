/*
 * Small cairo helpers and the shared palette, so that the same hand state or mode has the same
 * colour in each picture that uses them. The helpers change the context they are given: colour,
 * font and current point stay as the last call left them, so a caller selects the font before
 * measuring or drawing text.
 */
#include "picture_drawing.h"

#include <cstdio>

namespace tavrel_kinect_demo
{
namespace drawing
{
const Rgb kOpenTint{ 0.24, 0.82, 0.35 };
const Rgb kClosedTint{ 0.94, 0.27, 0.20 };
const Rgb kEmptyTint{ 0.98, 0.80, 0.18 };
const Rgb kUnknownTint{ 0.35, 0.59, 1.0 };

const Rgb& tintOf(HandState s)
{
  switch (s)
  {
    case HandState::kOpen:
      return kOpenTint;
    case HandState::kClosed:
      return kClosedTint;
    case HandState::kEmpty:
      return kEmptyTint;
    case HandState::kUnknown:
      break;
  }
  // The unknown state leaves the switch to end here, as does a value outside the enum.
  return kUnknownTint;
}

Rgb modeColour(RunMode m)
{
  switch (m)
  {
    case RunMode::kRecognition:
      return { 0.62, 0.68, 0.75 };
    case RunMode::kCalibration:
      return { 0.93, 0.64, 0.20 };
    case RunMode::kDrive:
      return { 0.30, 0.66, 0.42 };
    case RunMode::kDistance:
      return { 0.58, 0.42, 0.80 };
  }
  return { 0.5, 0.5, 0.5 };
}

void setColour(cairo_t* cr, const Rgb& c, double alpha)
{
  cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

void font(cairo_t* cr, double size, bool bold, bool mono)
{
  cairo_select_font_face(cr, mono ? "monospace" : "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
}

double textWidth(cairo_t* cr, const std::string& text)
{
  cairo_text_extents_t e;
  cairo_text_extents(cr, text.c_str(), &e);
  // The advance, unlike the inked width, includes trailing spaces, so text placed after it lines
  // up.
  return e.x_advance;
}

void text(cairo_t* cr, double x, double y, const std::string& s)
{
  cairo_move_to(cr, x, y);
  cairo_show_text(cr, s.c_str());
}

bool writePng(cairo_surface_t* surface, const std::string& path, std::string& error)
{
  // Finishes pending drawing before the pixels are read.
  cairo_surface_flush(surface);
  const cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
  if (status != CAIRO_STATUS_SUCCESS)
  {
    error = cairo_status_to_string(status);
    return false;
  }
  return true;
}
void swatch(cairo_t* cr, double& x, double y, const Rgb& c, const std::string& label)
{
  cairo_rectangle(cr, x, y - 9, 12, 10);
  setColour(cr, c);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0.85, 0.87, 0.9);
  text(cr, x + 16, y, label);
  // Moves past the label's start at 16, the label itself and a gap of 18. A label 40 pixels wide
  // moves x by 16 + 40 + 18 = 74, ready for the next swatch.
  x += 16 + textWidth(cr, label) + 18;
}

std::string number(double v, int decimals)
{
  char t[64];
  std::snprintf(t, sizeof t, "%.*f", decimals, v);
  return t;
}
}  // namespace drawing
}  // namespace tavrel_kinect_demo

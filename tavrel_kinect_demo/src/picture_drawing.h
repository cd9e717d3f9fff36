/*
 * What the run's pictures share in drawing: the hands' and the modes'
 * colours, fonts and text, the legend's swatches, numbers as text, and
 * writing a surface to a PNG file.
 */
#ifndef TAVREL_KINECT_DEMO_PICTURE_DRAWING_H
#define TAVREL_KINECT_DEMO_PICTURE_DRAWING_H

#include <string>

#include <cairo.h>

#include "tavrel_kinect_demo/frame_record.h"

namespace tavrel_kinect_demo
{
namespace drawing
{
/** A colour, each channel 0 .. 1. */
struct Rgb
{
  double r, g, b;
};

/** Hand tints: open green, closed red, empty (no points) yellow, a state the detector does not publish blue. */
extern const Rgb kOpenTint, kClosedTint, kEmptyTint, kUnknownTint;

/** The tint of a hand in state @p s. */
const Rgb& tintOf(HandState s);

/** The colour of mode @p m on the timeline and in the legends. */
Rgb modeColour(RunMode m);

void setColour(cairo_t* cr, const Rgb& c, double alpha = 1.0);

/** Selects the sans-serif (or, @p mono, the monospace) face at @p size pixels. */
void font(cairo_t* cr, double size, bool bold = false, bool mono = false);

/** How far @p text advances in the current font, pixels. */
double textWidth(cairo_t* cr, const std::string& text);

/** Draws @p s with its baseline starting at (@p x, @p y). */
void text(cairo_t* cr, double x, double y, const std::string& s);

/** A legend entry at (@p x, @p y): a square of @p c and its @p label; @p x moves past them. */
void swatch(cairo_t* cr, double& x, double y, const Rgb& c, const std::string& label);

/** @p v with @p decimals digits after the point. */
std::string number(double v, int decimals);

/**
 * Writes @p surface to the PNG @p path.
 * @return false (with @p error set) when the file cannot be written.
 */
bool writePng(cairo_surface_t* surface, const std::string& path, std::string& error);
}  // namespace drawing
}  // namespace tavrel_kinect_demo

#endif  // TAVREL_KINECT_DEMO_PICTURE_DRAWING_H

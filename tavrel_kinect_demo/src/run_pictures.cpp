/*
 * Draws two PNG pictures with cairo: a contact sheet of captioned camera tiles, and a timeline of
 * modes, hands, events, velocity commands and distance read-outs. Point clouds become grey images
 * through depthImage and flat x, y, z lists through cloudPoints; projectPoint then maps
 * camera-space points into the same tile pixels, so tinted hand points, rings and crosses land on
 * the depth they belong to. The timeline first computes one layout, from which its rows take their
 * places and time scale. The painting helpers share the cairo context, whose colour, font and line
 * width stay in force from one call to the next, and later paint covers earlier paint.
 */
#include "tavrel_kinect_demo/run_pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <cairo.h>


namespace tavrel_kinect_demo
{

namespace
{
// Channels run from 0 to 1, as cairo takes them; paintTile scales them to 0..255 itself because it
// writes pixels directly.
struct Rgb
{
  double r, g, b;
};

// Hand tints: open green, closed red, empty (no points) yellow, a state the detector does not publish blue.
const Rgb kOpenTint{ 0.24, 0.82, 0.35 };
const Rgb kClosedTint{ 0.94, 0.27, 0.20 };
const Rgb kEmptyTint{ 0.98, 0.80, 0.18 };
const Rgb kUnknownTint{ 0.35, 0.59, 1.0 };

// The reference is to a file-level constant, so callers may hold it. A value outside the listed
// states also ends up with the unknown tint.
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
  return kUnknownTint;
}

// A value outside the listed modes gets a neutral grey rather than failing.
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

// The colour remains the context's source for later fills, strokes and texts until something sets
// another.
void setColour(cairo_t* cr, const Rgb& c, double alpha = 1.0)
{
  cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

// The choice stays in force on the context, and textWidth measures with it, so set the font before
// measuring and keep it until the measured text is drawn.
void font(cairo_t* cr, double size, bool bold = false, bool mono = false)
{
  cairo_select_font_face(cr, mono ? "monospace" : "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
}

// Gives the advance, not the inked width: it is where the next text would start, so trailing
// spaces count and labels can be chained by adding it to x.
double textWidth(cairo_t* cr, const std::string& text)
{
  cairo_text_extents_t e;
  cairo_text_extents(cr, text.c_str(), &e);
  return e.x_advance;
}

// The y is the text's baseline, not its top. Cairo leaves a current point behind the text, which
// is why shapes drawn afterwards start with a new path or a move.
void text(cairo_t* cr, double x, double y, const std::string& s)
{
  cairo_move_to(cr, x, y);
  cairo_show_text(cr, s.c_str());
}

// Gives -1 unless the field is a FLOAT32 that lies wholly within one point's step. That check lets
// floatAt read at this offset in any point that itself lies within the data.
int fieldOffset(const sensor_msgs::PointCloud2& cloud, const char* name)
{
  for (const sensor_msgs::PointField& f : cloud.fields)
    if (f.name == name && f.datatype == sensor_msgs::PointField::FLOAT32 && f.count >= 1 &&
        f.offset + sizeof(float) <= cloud.point_step)
      return int(f.offset);
  return -1;
}

// Copies the bytes because a field need not be aligned for a float. There is no bounds or
// byte-order check here: callers must have compared the cloud's steps with its data size and
// refused big-endian clouds.
float floatAt(const sensor_msgs::PointCloud2& cloud, size_t at)
{
  float v;
  std::memcpy(&v, &cloud.data[at], sizeof v);
  return v;
}

// On failure the error gets cairo's status text without the path; on success it is left untouched.
// The surface still belongs to the caller, who destroys it either way.
bool writePng(cairo_surface_t* surface, const std::string& path, std::string& error)
{
  cairo_surface_flush(surface);
  const cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
  if (status != CAIRO_STATUS_SUCCESS)
  {
    error = cairo_status_to_string(status);
    return false;
  }
  return true;
}

/** What of the camera's image @p tile shows. */
ImageWindow viewOf(const SheetTile& tile)
{
  // A window without a positive width and height counts as not set, so the tile shows the camera's
  // whole image.
  return tile.window.width() > 0.0 && tile.window.height() > 0.0 ? tile.window : wholeImage(tile.camera);
}

/** Pixels of one tile in the sheet's image, from the depth, the hands' points and tints. */
void paintTile(unsigned char* data, int stride, int x0, int y0, int w, int h, const SheetTile& tile)
{
  // An RGB24 surface stores each pixel as a 32-bit word in native byte order, red in bits 16 to
  // 23, green in 8 to 15 and blue in 0 to 7. The stride is in bytes and may exceed the row's
  // pixels, hence the byte arithmetic before the cast.
  auto pixel = [&](int x, int y) -> uint32_t& { return *reinterpret_cast<uint32_t*>(data + (y0 + y) * stride + 4 * (x0 + x)); };
  // The depth image is read only when its size is exactly the tile's. Otherwise, as with an empty
  // image, the tile gets a flat dark ground and no pixel index can run past the buffer.
  const bool fits = tile.depth.width == w && tile.depth.height == h;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
    {
      const uint32_t g = fits ? tile.depth.pixels[size_t(y) * w + x] : 0;
      pixel(x, y) = fits ? (g << 16) | (g << 8) | g : 0x1c2733;
    }
  // A point covers as many tile pixels as one camera pixel does.
  const ImageWindow view = viewOf(tile);
  // With a 320 pixel tile, a window 640 camera pixels wide gives 0.5 and so a dot of 1; a window
  // 100 wide gives 3.2 and so a dot of 4. The small subtraction keeps an exact ratio such as 3
  // from becoming 4 through rounding error.
  const int dot = std::max(1, int(std::ceil(w / view.width() - 1e-6)));
  for (const TileHand& hand : tile.hands)
  {
    const Rgb& tint = tintOf(hand.state);
    // Points are flat x, y, z triples; the bound skips an incomplete triple at the end.
    for (size_t i = 0; i + 2 < hand.points.size(); i += 3)
    {
      double u, v;
      if (!projectPoint(tile.camera, view, hand.points[i], hand.points[i + 1], hand.points[i + 2], w, h, u, v))
        continue;
      // The tint shaded by the point's own depth.
      const double shade = 0.45 + 0.55 * depthGrey(hand.points[i + 2]) / 255.0;
      // depthGrey gives 40 to 255, so the shade runs from about 0.54 to 1: far points are darker
      // but keep a recognisable tint, and no channel can exceed 255.
      const uint32_t colour = (uint32_t(tint.r * shade * 255) << 16) | (uint32_t(tint.g * shade * 255) << 8) |
                              uint32_t(tint.b * shade * 255);
      // An odd dot is centred on the projected pixel; a dot of 4 starts one pixel before it and
      // ends two after. The loops below clip it to the tile, so a point projected outside cannot
      // write into a neighbouring tile.
      const int xs = int(std::lround(u)) - (dot - 1) / 2, ys = int(std::lround(v)) - (dot - 1) / 2;
      for (int y = std::max(0, ys); y < std::min(h, ys + dot); ++y)
        for (int x = std::max(0, xs); x < std::min(w, xs + dot); ++x)
          pixel(x, y) = colour;
    }
  }
}

/** Radius of a palm's ring, pixels: around a hand of a few pixels, not over it. */
constexpr double kPalmRing = 9.0;

/** A thin line first in a dark halo, then in @p colour: visible on any ground, hiding little. */
void haloStroke(cairo_t* cr, const Rgb& colour, double width)
{
  // Expects the path to be in place already. The first stroke preserves it for the second, which
  // is narrower by 1.5 pixels and so leaves a dark rim of 0.75 on both sides; the second stroke
  // also clears the path.
  cairo_set_line_width(cr, width + 1.5);
  cairo_set_source_rgba(cr, 0.0, 0.0, 0.0, 0.55);
  cairo_stroke_preserve(cr);
  cairo_set_line_width(cr, width);
  setColour(cr, colour);
  cairo_stroke(cr);
}

/** A palm: a thin white ring around it (the points inside stay visible), with L or R outside the ring. */
void markPalm(cairo_t* cr, double x, double y, const TileHand& hand)
{
  // Drops any leftover current point, such as the one a text leaves, since cairo_arc would
  // otherwise join it to the ring with a line.
  cairo_new_path(cr);
  cairo_arc(cr, x, y, kPalmRing, 0, 2 * M_PI);
  haloStroke(cr, { 1.0, 1.0, 1.0 }, 1.2);
  font(cr, 11, true);
  const char* side = hand.left ? "L" : "R";
  cairo_move_to(cr, x + kPalmRing * 0.75, y - kPalmRing * 0.75 - 1);
  // The letter is taken as a path rather than shown as text, so that it can be outlined in black
  // first and then filled in white.
  cairo_text_path(cr, side);
  cairo_set_source_rgba(cr, 0.0, 0.0, 0.0, 0.8);
  cairo_set_line_width(cr, 2.5);
  cairo_stroke_preserve(cr);
  cairo_set_source_rgb(cr, 1.0, 1.0, 1.0);
  cairo_fill(cr);
}

/** The tracker's hand joint: a thin cross in the hand's side colour, its centre left open. */
void markJoint(cairo_t* cr, double x, double y, bool left)
{
  cairo_new_path(cr);
  for (const int dx : { -1, 1 })
    for (const int dy : { -1, 1 })
    {
      // The arms run from 2 to 6 pixels along the diagonals, so the pixels at the joint itself
      // stay uncovered.
      cairo_move_to(cr, x + 2.0 * dx, y + 2.0 * dy);
      cairo_line_to(cr, x + 6.0 * dx, y + 6.0 * dy);
    }
  haloStroke(cr, left ? Rgb{ 1.0, 0.6, 0.1 } : Rgb{ 0.3, 0.6, 1.0 }, 1.3);
}

// Moves x past the box, the label and a gap, so successive calls lay out a legend from left to
// right. The font must be set beforehand, because the step is measured with it.
void swatch(cairo_t* cr, double& x, double y, const Rgb& c, const std::string& label)
{
  cairo_rectangle(cr, x, y - 9, 12, 10);
  setColour(cr, c);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0.85, 0.87, 0.9);
  text(cr, x + 16, y, label);
  x += 16 + textWidth(cr, label) + 18;
}

/** The tick step (seconds) that puts ticks at least @p minPixels apart. */
double tickStep(double pixelsPerSecond, double minPixels)
{
  // For 1000 pixels over 60 s, one second is 16.7 pixels; with a minimum of 70 the steps 0.5, 1
  // and 2 are too tight and 5 s (83 pixels) is taken. If even 600 s is too tight the step is 1200
  // s, whatever the spacing then is.
  for (double step : { 0.5, 1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0, 600.0 })
    if (step * pixelsPerSecond >= minPixels)
      return step;
  return 1200.0;
}

std::string number(double v, int decimals)
{
  char t[64];
  std::snprintf(t, sizeof t, "%.*f", decimals, v);
  return t;
}
}  // namespace

// Nearer is brighter, and depths outside the range are clamped to its ends. With near 1 and far 5,
// a depth of 3 gives t = 0.5 and grey 147. The darkest result is 40, so a measured depth stays
// distinct from the 0 that depthImage leaves where there is none.
uint8_t depthGrey(float z, const DepthRange& range)
{
  // The lower bound avoids dividing by zero, or turning the scale round, when far is not beyond
  // near.
  const double span = std::max(1e-3, double(range.far) - double(range.near));
  const double t = std::min(1.0, std::max(0.0, (double(range.far) - z) / span));
  return uint8_t(40 + 215 * t);
}

// Shows the whole cloud, with the default depth range of the overload below.
GreyImage depthImage(const sensor_msgs::PointCloud2& cloud, int width, int height)
{
  return depthImage(cloud, width, height, ImageWindow{ 0.0, 0.0, double(cloud.width), double(cloud.height) });
}

// Samples the nearest cloud point for the centre of each output pixel, without averaging. The
// result is an empty image if the cloud is not a grid of at least 2 by 2, has no usable z, is
// big-endian, or claims more data than it holds. The window may reach beyond the cloud; those
// pixels stay 0.
GreyImage depthImage(const sensor_msgs::PointCloud2& cloud, int width, int height, const ImageWindow& window,
                     const DepthRange& range)
{
  GreyImage out;
  const int z = fieldOffset(cloud, "z");
  if (z < 0 || cloud.height < 2 || cloud.width < 2 || width <= 0 || height <= 0 || cloud.is_bigendian ||
      !(window.width() > 0.0) || !(window.height() > 0.0) ||
      size_t(cloud.row_step) * cloud.height > cloud.data.size() ||
      size_t(cloud.point_step) * cloud.width > cloud.row_step)
    return out;
  out.width = width;
  out.height = height;
  out.pixels.assign(size_t(width) * height, 0);
  for (int y = 0; y < height; ++y)
  {
    // With 640 columns shown in 320 pixels, pixel 0 has its centre at 1.0 and so takes column 1.
    // The value stays a double until it has been checked, since a negative one could not be turned
    // into an unsigned index.
    const double v = std::floor(window.v0 + (y + 0.5) * window.height() / height);
    if (v < 0.0 || v >= cloud.height)
      continue;
    for (int x = 0; x < width; ++x)
    {
      const double u = std::floor(window.u0 + (x + 0.5) * window.width() / width);
      if (u < 0.0 || u >= cloud.width)
        continue;
      const float d = floatAt(cloud, size_t(v) * cloud.row_step + size_t(u) * cloud.point_step + size_t(z));
      if (std::isfinite(d) && d > 0.0f)
        out.pixels[size_t(y) * width + x] = depthGrey(d, range);
    }
  }
  return out;
}

// Packs the points as x, y, z in row order and drops those with a non-finite coordinate, so the
// list can be shorter than the cloud. It is also empty when a field or the layout is unusable,
// which callers cannot tell from a cloud without points. Unlike depthImage, it accepts a single
// row.
std::vector<float> cloudPoints(const sensor_msgs::PointCloud2& cloud)
{
  std::vector<float> out;
  const int x = fieldOffset(cloud, "x"), y = fieldOffset(cloud, "y"), z = fieldOffset(cloud, "z");
  if (x < 0 || y < 0 || z < 0 || cloud.is_bigendian || size_t(cloud.point_step) * cloud.width > cloud.row_step ||
      size_t(cloud.row_step) * cloud.height > cloud.data.size())
    return out;
  for (size_t row = 0; row < cloud.height; ++row)
    for (size_t col = 0; col < cloud.width; ++col)
    {
      const size_t at = row * cloud.row_step + col * cloud.point_step;
      const float p[3] = { floatAt(cloud, at + x), floatAt(cloud, at + y), floatAt(cloud, at + z) };
      if (std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]))
        out.insert(out.end(), p, p + 3);
    }
  return out;
}

ImageWindow wholeImage(const Pinhole& camera)
{
  return ImageWindow{ 0.0, 0.0, double(camera.width), double(camera.height) };
}

// Grows the box around its centre, never shrinks it, until width / height equals the aspect. A 100
// by 50 box with margin 0.2 is padded by 20 on each side to 140 by 90; for an aspect of 4/3 the
// height then becomes 105. A box and margin of zero give an empty window, which projectPoint
// refuses. Expects ordered corners and a positive aspect.
ImageWindow windowAround(double u0, double v0, double u1, double v1, double aspect, double margin)
{
  const double pad = margin * std::max(u1 - u0, v1 - v0);
  double w = u1 - u0 + 2 * pad, h = v1 - v0 + 2 * pad;
  if (w < h * aspect)
    w = h * aspect;
  else
    h = w / aspect;
  const double cu = (u0 + u1) / 2, cv = (v0 + v1) / 2;
  return ImageWindow{ cu - w / 2, cv - h / 2, cu + w / 2, cv + h / 2 };
}

bool projectPoint(const Pinhole& camera, double x, double y, double z, int width, int height, double& u, double& v)
{
  return projectPoint(camera, wholeImage(camera), x, y, z, width, height, u, v);
}

// False means there is no projection: z is not positive, x or y is not finite, or the window is
// empty; u and v are then left unset. True does not mean the point is inside the image, so callers
// must clip.
bool projectPoint(const Pinhole& camera, const ImageWindow& window, double x, double y, double z, int width,
                  int height, double& u, double& v)
{
  if (!(z > 0.0) || !std::isfinite(x) || !std::isfinite(y) || !(window.width() > 0.0) || !(window.height() > 0.0))
    return false;
  // Camera pixel centres are whole numbers; the image's pixel i covers the
  // camera's [i, i + 1) * window width / width from the window's left.
  const double cu = camera.fx * x / z + camera.cx, cv = camera.fy * y / z + camera.cy;
  // The half pixels convert between centres at whole numbers and the edges the scaling works on.
  // With a 640 wide window starting at 0 and a 320 wide image, camera pixel 101 goes to 101.5 / 2
  // - 0.5 = 50.25.
  u = (cu + 0.5 - window.u0) * width / window.width() - 0.5;
  v = (cv + 0.5 - window.v0) * height / window.height() - 0.5;
  return true;
}

// Uses up to four columns: seven tiles give four columns and two rows. Without tiles there is
// still one column, which keeps the divisions by the column count valid, and 30 pixels are added
// for the message. The width is at least 640 so that the heading and legend have room.
SheetLayout contactSheetLayout(size_t tiles, int tileWidth, int tileHeight)
{
  SheetLayout l;
  l.tileWidth = tileWidth;
  l.tileHeight = tileHeight;
  l.margin = 10;
  l.headingHeight = 52;
  l.captionHeight = 20 + 13 * 3 + 13 * 4 + 6;  // title, facts, console
  l.columns = int(std::max<size_t>(1, std::min<size_t>(4, tiles)));
  l.rows = int((tiles + l.columns - 1) / l.columns);
  l.width = std::max(l.columns * tileWidth + (l.columns + 1) * l.margin, 640);
  l.height = l.headingHeight + l.rows * (tileHeight + l.captionHeight + l.margin) + l.margin + (tiles == 0 ? 30 : 0);
  return l;
}

bool drawContactSheet(const std::vector<SheetTile>& tiles, const std::string& heading, int tileWidth, int tileHeight,
                      const std::string& path, std::string& error)
{
  const SheetLayout l = contactSheetLayout(tiles.size(), tileWidth, tileHeight);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, l.width, l.height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0.11, 0.12, 0.14);
  cairo_paint(cr);

  cairo_set_source_rgb(cr, 1, 1, 1);
  // A long heading (a recording's name, its action and every rule) takes a
  // smaller font rather than running off the sheet, down to the captions' size.
  double headingSize = 15;
  font(cr, headingSize, true);
  // Tries 14, 13, 12 and 11 in turn. At 11 the heading is drawn even if it is still too wide.
  while (headingSize > 11 && textWidth(cr, heading) > l.width - 2 * l.margin)
    font(cr, --headingSize, true);
  text(cr, l.margin, 22, heading);
  font(cr, 11);
  double x = l.margin;
  swatch(cr, x, 42, { 0.8, 0.8, 0.8 }, "depth (near bright)");
  swatch(cr, x, 42, { 0.11, 0.15, 0.2 }, "no depth / no cloud");
  swatch(cr, x, 42, kOpenTint, "hand points, open");
  swatch(cr, x, 42, kClosedTint, "closed");
  swatch(cr, x, 42, kEmptyTint, "empty (no points)");
  swatch(cr, x, 42, kUnknownTint, "state unknown");
  cairo_set_source_rgb(cr, 0.85, 0.87, 0.9);
  // The cross is explained in the legend only if some hand on the sheet has a joint to mark.
  const bool crosses = std::any_of(tiles.begin(), tiles.end(), [](const SheetTile& t) {
    return std::any_of(t.hands.begin(), t.hands.end(), [](const TileHand& h) { return h.hasJoint; });
  });
  text(cr, x, 42, crosses ? "rings: published palms (L, R); x: the tracker's hand joints" : "rings: published palms (L, R)");
  if (tiles.empty())
    text(cr, l.margin, l.headingHeight + 20, "no key moments: the detector published no frames");

  // Cairo requires pending drawing to be flushed before the pixels are touched directly, and the
  // surface to be marked dirty before it draws again. Painting the pixels of the tiles in one pass
  // and their overlays in a second needs this exchange only once.
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  // Gives a tile's top left corner, filling rows from the left. Both passes use it, so pixels and
  // overlays stay aligned.
  auto origin = [&](size_t i, int& x0, int& y0) {
    x0 = l.margin + int(i % l.columns) * (tileWidth + l.margin);
    y0 = l.headingHeight + int(i / l.columns) * (tileHeight + l.captionHeight + l.margin);
  };
  for (size_t i = 0; i < tiles.size(); ++i)
  {
    int x0, y0;
    origin(i, x0, y0);
    paintTile(data, stride, x0, y0, tileWidth, tileHeight, tiles[i]);
  }
  cairo_surface_mark_dirty(surface);

  for (size_t i = 0; i < tiles.size(); ++i)
  {
    const SheetTile& tile = tiles[i];
    int x0, y0;
    origin(i, x0, y0);
    // The clip keeps rings, notes and long captions out of the neighbouring tiles, and the
    // translation lets projected tile coordinates be used as they are. Both last until the restore
    // at the end of the loop, which also brings back the font and colour.
    cairo_save(cr);
    cairo_rectangle(cr, x0, y0, tileWidth, tileHeight + l.captionHeight);
    cairo_clip(cr);
    cairo_translate(cr, x0, y0);
    if (tile.depth.empty())
    {
      cairo_set_source_rgb(cr, 0.7, 0.72, 0.75);
      font(cr, 11);
      text(cr, 8, 18, "no camera cloud for this frame");
    }
    // Notes start lower when the line about the missing cloud occupies the top of the tile.
    double noteY = tile.depth.empty() ? 32 : 14;
    const ImageWindow view = viewOf(tile);
    for (const TileHand& hand : tile.hands)
    {
      double u, v;
      if (hand.hasJoint && projectPoint(tile.camera, view, hand.joint[0], hand.joint[1], hand.joint[2], tileWidth,
                                        tileHeight, u, v))
        markJoint(cr, u, v, hand.left);
      // A palm that cannot be projected gets no ring; its depth is written in the note instead. An
      // empty hand with its palm at z = 0 reads "empty: no points, palm at z 0.000 m".
      const bool palmShown = hand.hasPalm && projectPoint(tile.camera, view, hand.palm[0], hand.palm[1], hand.palm[2],
                                                          tileWidth, tileHeight, u, v);
      if (palmShown)
        markPalm(cr, u, v, hand);
      std::string note;
      if (!hand.hasCloud)
        note = "no cloud came";
      else if (hand.points.empty())
        note = "empty: no points";
      if (hand.hasPalm && !palmShown)
        note += std::string(note.empty() ? "" : ", ") + "palm at z " + number(hand.palm[2], 3) + " m";
      if (note.empty())
        continue;
      font(cr, 10.5, true);
      const std::string line = std::string(hand.left ? "L: " : "R: ") + note;
      cairo_rectangle(cr, 3, noteY - 10, textWidth(cr, line) + 6, 13);
      cairo_set_source_rgba(cr, 0.05, 0.05, 0.05, 0.75);
      cairo_fill(cr);
      setColour(cr, tintOf(hand.state));
      text(cr, 6, noteY, line);
      noteY += 14;
    }
    cairo_rectangle(cr, 0.5, 0.5, tileWidth - 1, tileHeight - 1);
    cairo_set_source_rgb(cr, 0.35, 0.38, 0.42);
    cairo_set_line_width(cr, 1.0);
    cairo_stroke(cr);

    // From here y is the baseline of the latest caption line, raised by 13 before each further
    // one. The caption's height allows for three facts and four console lines; text beyond that
    // height is cut by the clip.
    double y = tileHeight + 16;
    font(cr, 12.5, true);
    cairo_set_source_rgb(cr, 1.0, 0.86, 0.45);
    text(cr, 2, y, std::to_string(i + 1) + ". " + tile.title);
    font(cr, 11);
    cairo_set_source_rgb(cr, 0.82, 0.84, 0.88);
    for (const std::string& line : tile.facts)
      text(cr, 2, y += 13, line);
    font(cr, 10.5, false, true);
    cairo_set_source_rgb(cr, 0.55, 0.9, 1.0);
    for (const std::string& line : tile.console)
      text(cr, 2, y += 13, line);
    cairo_restore(cr);
  }
  cairo_destroy(cr);
  const bool ok = writePng(surface, path, error);
  cairo_surface_destroy(surface);
  return ok;
}

namespace
{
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
  // A duration of zero or less would break the division in X, so it counts as one second.
  l.duration = t.duration > 0 ? t.duration : 1.0;
  l.plotWidth = std::max(10.0, width - l.left - l.right);
  l.modeTop = l.headingBottom + 6;
  l.handTop[0] = l.modeTop + l.modeHeight + 22;
  l.handTop[1] = l.modeTop + l.modeHeight + 6;
  l.eventsTop = l.handTop[0] + l.handHeight + 8;
  l.eventsBottom = l.eventsTop + l.lanes * l.laneHeight + 6;
  // At a height of 600 the events end at 222, leaving 318: about 175 for velocity and 143 for
  // distance, with the axis at 564 and its 36 pixels reaching the bottom edge. Below a height of
  // 322 the minimum of 40 applies and the lower rows run past the picture.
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
  // The total width is measured first so that the legend can end at the right margin. The 14 and
  // 12 here must match the steps in the drawing loop. When the legend is too wide it starts at 10
  // and runs off the right instead.
  double w = 0;
  for (const Key& k : keys)
    w += 14 + textWidth(cr, k.label) + 12;
  double x = std::max(10.0, width - l.right - w);
  for (const Key& k : keys)
  {
    cairo_rectangle(cr, x, 30, 10, 10);
    setColour(cr, k.colour);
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
  // The tolerance keeps the last tick when the duration is a whole number of steps but X steps
  // have gathered rounding error.
  for (double s = 0; s <= l.duration + 1e-9; s += step)
  {
    cairo_set_source_rgba(cr, 0, 0, 0, 0.08);
    cairo_set_line_width(cr, 1.0);
    // Cairo centres a line on its coordinate, so the added half puts a one pixel line on a single
    // column instead of blurring it over two.
    cairo_move_to(cr, std::round(l.X(s)) + 0.5, l.modeTop);
    cairo_line_to(cr, std::round(l.X(s)) + 0.5, l.axisTop);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0.25, 0.25, 0.25);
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
    // Spans shorter than a pixel are widened to one so that a brief mode still shows. The name is
    // written only where it fits inside the span.
    cairo_rectangle(cr, x0, l.modeTop, std::max(1.0, x1 - x0), l.modeHeight);
    setColour(cr, modeColour(m.value));
    cairo_fill(cr);
    font(cr, 11);
    const std::string name = runModeName(m.value);
    if (textWidth(cr, name) + 6 < x1 - x0)
    {
      cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
      text(cr, x0 + 4, l.modeTop + 16, name);
    }
  }
  // The ticks are gathered into one path and stroked once; stroking them singly would darken the
  // places where translucent ticks overlap.
  cairo_set_source_rgba(cr, 0.0, 0.0, 0.0, 0.45);
  cairo_set_line_width(cr, 1.0);
  for (double s : t.calibrationFrames)
  {
    cairo_move_to(cr, std::round(l.X(s)) + 0.5, l.modeTop);
    cairo_line_to(cr, std::round(l.X(s)) + 0.5, l.modeTop + 6);
  }
  cairo_stroke(cr);
}

/** Hands: open, closed, or not published. */
void paintHandRows(cairo_t* cr, const Timeline& t, const TimelineLayout& l)
{
  for (int side = 0; side < 2; ++side)
  {
    rowLabel(cr, l.handTop[side] + 10, side == 0 ? "left hand" : "right hand");
    // The grey bar covers the whole row first, so whatever the spans leave uncovered reads as no
    // hand record.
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
  // Holds, for each lane, the x up to which it is taken. The start value lies far left of the
  // plot, so the first event finds lane 0 free.
  std::vector<double> laneEnd(l.lanes, -1e9);
  font(cr, 10);
  struct Placed
  {
    double x, y;
    const TimelineEvent* event;
    std::string label;
  };
  std::vector<Placed> placed;
  for (const TimelineEvent& e : t.events)
  {
    const double x = l.X(e.time);
    const std::string label = e.times > 1 ? e.label + " (" + std::to_string(e.times) + "x)" : e.label;
    int lane = 0;
    for (int i = 0; i < l.lanes; ++i)
    {
      if (laneEnd[i] < x)
      {
        lane = i;
        break;
      }
      // While no free lane has been found, this remembers the one that ends earliest. If all are
      // taken, the text goes there and overlaps least.
      if (laneEnd[i] < laneEnd[lane])
        lane = i;
    }
    // The lane stays taken to the end of the text or of the repeat bar, whichever is further
    // right, plus a gap of 6 pixels. This relies on the font set above being the one the labels
    // are drawn with.
    laneEnd[lane] = std::max(x + textWidth(cr, label), l.X(e.last)) + 6;
    placed.push_back({ x, l.eventsTop + (lane + 1) * l.laneHeight - 3, &e, label });
  }
  // The ticks first, then each text on a patch of the background.
  cairo_set_source_rgba(cr, 0.3, 0.3, 0.3, 0.6);
  cairo_set_line_width(cr, 1.0);
  for (const Placed& p : placed)
  {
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
  // The box is stroked with whatever line width the context holds at the time, since none is set
  // here.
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
  double vmax = 0.5;
  for (const TimedCommand& c : t.commands)
    vmax = std::max({ vmax, std::fabs(c.linear), std::fabs(c.angular) });
  // Rounds the scale up to the next half: a largest value of 0.72 gives 1.0. Both curves share
  // this scale although their units differ, and it starts at 0.5 so that it cannot be zero.
  vmax = std::ceil(vmax * 2.0) / 2.0;
  // Zero lies at mid-height, positive values above it; the full scale stops 6 pixels short of the
  // box's edges.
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
      // A longer pause starts a new piece of the curve, so no line suggests a command during the
      // gap.
      if (i > 0 && c.time - t.commands[i - 1].time <= 1.0)
        cairo_line_to(cr, l.X(c.time), VY(v));
      else
        cairo_move_to(cr, l.X(c.time), VY(v));
    }
    cairo_stroke(cr);
    for (const TimedCommand& c : t.commands)
    {
      // A command with no neighbour within a second adds only a move to the path, which strokes to
      // nothing; its dot is what makes it visible.
      cairo_arc(cr, l.X(c.time), VY(which == 0 ? c.linear : c.angular), 1.6, 0, 2 * M_PI);
      cairo_fill(cr);
    }
  }
  font(cr, 10.5);
  if (t.commands.empty())
  {
    cairo_set_source_rgb(cr, 0.45, 0.45, 0.45);
    text(cr, l.left + 8, l.velTop + 16, "no velocity commands");
    return;
  }
  const std::string labels[] = { "linear (m/s)", "angular (rad/s)", std::to_string(t.commands.size()) + " commands" };
  double lx = l.left + l.plotWidth - 8;
  // Sums the three labels' widths to find the left end, then draws them rightwards with the same
  // gap of 12, so the group ends near the right edge.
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
  for (const TimedReadout& d : t.distances)
    if (std::isfinite(d.metres))
      dmax = std::max(dmax, d.metres);
  // Leaves at least 15 percent of headroom and rounds up to a tenth: a largest read-out of 1.5 m
  // gives 1.725 and so a scale of 1.8. Non-finite read-outs are left out of the scale and get no
  // dot.
  dmax = std::ceil(dmax * 1.15 * 10.0) / 10.0;
  // Zero lies 5 pixels above the bottom of the box and the full scale 5 below its top, so dots at
  // either end stay inside.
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

bool drawTimeline(const Timeline& t, const std::string& heading, int width, int height, const std::string& path,
                  std::string& error)
{
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0.98, 0.98, 0.97);
  cairo_paint(cr);

  // The layout must come first, as the rows take their places from it. The tick lines are painted
  // before the rows, so the filled boxes of the rows lie over them.
  const TimelineLayout l = timelineLayout(t, width, height);
  paintTimelineHeading(cr, heading, width, l);
  paintSecondTicks(cr, l, t.clock);
  paintModeRow(cr, t, l);
  paintHandRows(cr, t, l);
  paintEventRow(cr, t, l);
  paintVelocityRow(cr, t, l);
  paintDistanceRow(cr, t, l);

  // The context is released before the file is written; the surface has its own reference and
  // lives until it is destroyed below, whether or not the write succeeded.
  cairo_destroy(cr);
  const bool ok = writePng(surface, path, error);
  cairo_surface_destroy(surface);
  return ok;
}

}  // namespace tavrel_kinect_demo

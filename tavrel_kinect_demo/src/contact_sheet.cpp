// The contact sheet: each tile the camera's depth in grey, the hands' points
// tinted by their state, the palms' rings and the tracker's crosses, and
// what the frame printed below it.
#include "tavrel_kinect_demo/run_pictures.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <cairo.h>

#include "picture_drawing.h"

namespace tavrel_kinect_demo
{
using namespace drawing;

namespace
{
// Byte offset of a float field within a point, or -1 when there is none that can be read. The size
// test keeps the four bytes inside the point: with a point_step of 16, offset 12 passes and 13
// does not.
int fieldOffset(const sensor_msgs::PointCloud2& cloud, const char* name)
{
  for (const sensor_msgs::PointField& f : cloud.fields)
    if (f.name == name && f.datatype == sensor_msgs::PointField::FLOAT32 && f.count >= 1 &&
        f.offset + sizeof(float) <= cloud.point_step)
      return int(f.offset);
  return -1;
}

float floatAt(const sensor_msgs::PointCloud2& cloud, size_t at)
{
  float v;
  // Copied bytewise because a field in the byte array need not be aligned for a float. The index
  // is not checked here; callers first compare the steps with the data's size.
  std::memcpy(&v, &cloud.data[at], sizeof v);
  return v;
}

/** What of the camera's image @p tile shows. */
ImageWindow viewOf(const SheetTile& tile)
{
  // A window without area means the whole image. The points and the rings and crosses both take
  // their view from here, so they stay in register.
  return tile.window.width() > 0.0 && tile.window.height() > 0.0 ? tile.window : wholeImage(tile.camera);
}

/** Pixels of one tile in the sheet's image, from the depth, the hands' points and tints. */
void paintTile(unsigned char* data, int stride, int x0, int y0, int w, int h, const SheetTile& tile)
{
  // Writes straight into the RGB24 surface, one 32-bit word 0xRRGGBB per pixel, in tile
  // coordinates. There is no bounds check, so callers must stay within w and h.
  auto pixel = [&](int x, int y) -> uint32_t& { return *reinterpret_cast<uint32_t*>(data + (y0 + y) * stride + 4 * (x0 + x)); };
  // The depth image is copied one to one, never scaled; one of another size, or an empty one,
  // leaves the tile a flat dark blue.
  const bool fits = tile.depth.width == w && tile.depth.height == h;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
    {
      const uint32_t g = fits ? tile.depth.pixels[size_t(y) * w + x] : 0;
      pixel(x, y) = fits ? (g << 16) | (g << 8) | g : 0x1c2733;
    }
  // A point covers as many tile pixels as one camera pixel does.
  const ImageWindow view = viewOf(tile);
  // A 320 pixel tile showing 160 camera pixels gives dots of 2, one showing 640 gives 1. The small
  // subtraction keeps a ratio a hair above a whole number from being rounded up to the next.
  const int dot = std::max(1, int(std::ceil(w / view.width() - 1e-6)));
  for (const TileHand& hand : tile.hands)
  {
    const Rgb& tint = tintOf(hand.state);
    for (size_t i = 0; i + 2 < hand.points.size(); i += 3)
    {
      double u, v;
      if (!projectPoint(tile.camera, view, hand.points[i], hand.points[i + 1], hand.points[i + 2], w, h, u, v))
        continue;
      // The tint shaded by the point's own depth.
      const double shade = 0.45 + 0.55 * depthGrey(hand.points[i + 2]) / 255.0;
      // depthGrey() returns 40 to 255, so the shade runs from about 0.54 to 1 and far points keep
      // a recognisable tint.
      const uint32_t colour = (uint32_t(tint.r * shade * 255) << 16) | (uint32_t(tint.g * shade * 255) << 8) |
                              uint32_t(tint.b * shade * 255);
      // A dot of 3 reaches one pixel either side of the point, a dot of 2 covers it and the next.
      // Clipping is needed because projectPoint() also accepts points that fall outside the tile.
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
  // Strokes whatever path is current: the first stroke preserves it for the second, which then
  // consumes it.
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
  // Without a fresh path, cairo would join the arc to a current point left by earlier drawing.
  cairo_new_path(cr);
  cairo_arc(cr, x, y, kPalmRing, 0, 2 * M_PI);
  haloStroke(cr, { 1.0, 1.0, 1.0 }, 1.2);
  font(cr, 11, true);
  const char* side = hand.left ? "L" : "R";
  cairo_move_to(cr, x + kPalmRing * 0.75, y - kPalmRing * 0.75 - 1);
  // The letter is taken as a path so that it can be outlined in dark first and filled white over
  // that.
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
  // All four strokes go into one path, so every halo is laid down before any colour and none
  // darkens a neighbouring stroke.
  cairo_new_path(cr);
  for (const int dx : { -1, 1 })
    for (const int dy : { -1, 1 })
    {
      cairo_move_to(cr, x + 2.0 * dx, y + 2.0 * dy);
      cairo_line_to(cr, x + 6.0 * dx, y + 6.0 * dy);
    }
  haloStroke(cr, left ? Rgb{ 1.0, 0.6, 0.1 } : Rgb{ 0.3, 0.6, 1.0 }, 1.3);
}
}  // namespace

// Grey falls linearly from 255 at the near end to 40 at the far end and is clamped beyond both.
// With near 1 and far 3, a depth of 2 gives 40 + 107.5, stored as 147. The floor of 40 keeps a
// measured depth apart from the 0 of a missing one, and the least span avoids a division by zero.
uint8_t depthGrey(float z, const DepthRange& range)
{
  const double span = std::max(1e-3, double(range.far) - double(range.near));
  const double t = std::min(1.0, std::max(0.0, (double(range.far) - z) / span));
  return uint8_t(40 + 215 * t);
}

GreyImage depthImage(const sensor_msgs::PointCloud2& cloud, int width, int height)
{
  return depthImage(cloud, width, height, ImageWindow{ 0.0, 0.0, double(cloud.width), double(cloud.height) });
}

GreyImage depthImage(const sensor_msgs::PointCloud2& cloud, int width, int height, const ImageWindow& window,
                     const DepthRange& range)
{
  GreyImage out;
  const int z = fieldOffset(cloud, "z");
  // Anything unreadable gives an empty image. A cloud of one row has no picture to show, and
  // big-endian data would be misread by the plain float copy. The products are formed in size_t so
  // that large steps cannot wrap in 32 bits.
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
    // Samples the camera row under the output pixel's centre: 640 rows on 320 pixels take rows 1,
    // 3, 5 and so on. Taking the floor before the range test matters, as a cast would turn -0.5
    // into row 0. Pixels outside the cloud stay 0.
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

// Flattens a cloud into x, y, z triples, row by row, leaving out points with a non-finite
// coordinate. One-row clouds are accepted here, unlike in depthImage(). A malformed cloud gives
// the same empty result as one without points.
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

ImageWindow windowAround(double u0, double v0, double u1, double v1, double aspect, double margin)
{
  // The pad is a share of the longer side, and then the side too short for the aspect grows, so
  // the box is never cut. A box of 40 by 20 with margin 0.25 and aspect 4/3 becomes 60 by 40, then
  // 60 by 45, about the same centre. The window may reach past the image.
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

bool projectPoint(const Pinhole& camera, const ImageWindow& window, double x, double y, double z, int width,
                  int height, double& u, double& v)
{
  // The negated comparisons also reject NaN. On false, u and v are left untouched; true says only
  // that the point projects, not that it lies inside the image.
  if (!(z > 0.0) || !std::isfinite(x) || !std::isfinite(y) || !(window.width() > 0.0) || !(window.height() > 0.0))
    return false;
  // Camera pixel centres are whole numbers; the image's pixel i covers the
  // camera's [i, i + 1) * window width / width from the window's left.
  const double cu = camera.fx * x / z + camera.cx, cv = camera.fy * y / z + camera.cy;
  // Follows the same mapping as depthImage(), so points land on their own depth. With a 640 pixel
  // window on 320 pixels, camera columns 0 and 1 give -0.25 and 0.25, which both round to pixel 0.
  u = (cu + 0.5 - window.u0) * width / window.width() - 0.5;
  v = (cv + 0.5 - window.v0) * height / window.height() - 0.5;
  return true;
}

SheetLayout contactSheetLayout(size_t tiles, int tileWidth, int tileHeight)
{
  SheetLayout l;
  l.tileWidth = tileWidth;
  l.tileHeight = tileHeight;
  l.margin = 10;
  l.headingHeight = 52;
  // Room for three fact lines and four console lines; further ones are cut off by the tile's clip.
  l.captionHeight = 20 + 13 * 3 + 13 * 4 + 6;  // title, facts, console
  // At least one column even without tiles, since the row count divides by it. Six tiles of 320 by
  // 240 give 4 columns and 2 rows, on a sheet of 1330 by 796.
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
  // Shrinks a point at a time and stops at 11, even if the heading is still too wide.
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
  const bool crosses = std::any_of(tiles.begin(), tiles.end(), [](const SheetTile& t) {
    return std::any_of(t.hands.begin(), t.hands.end(), [](const TileHand& h) { return h.hasJoint; });
  });
  text(cr, x, 42, crosses ? "rings: published palms (L, R); x: the tracker's hand joints" : "rings: published palms (L, R)");
  if (tiles.empty())
    text(cr, l.margin, l.headingHeight + 20, "no key moments: the detector published no frames");

  // Cairo must finish its pending drawing before the pixels are touched directly, and be told
  // afterwards that they changed. Painting every tile in between lets one such pair serve the
  // whole sheet.
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  // Tiles run left to right, then down. In a sheet of 4 columns of 320 by 240 tiles, index 5
  // starts at x 340, y 419.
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
    // From here to the restore, coordinates count from the tile's corner, and marks or long lines
    // are clipped at the tile and its caption.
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
    // Notes start lower when the missing-cloud message already takes the top line.
    double noteY = tile.depth.empty() ? 32 : 14;
    const ImageWindow view = viewOf(tile);
    for (const TileHand& hand : tile.hands)
    {
      double u, v;
      if (hand.hasJoint && projectPoint(tile.camera, view, hand.joint[0], hand.joint[1], hand.joint[2], tileWidth,
                                        tileHeight, u, v))
        markJoint(cr, u, v, hand.left);
      // A palm with z not above 0 cannot be projected; it gets no ring, and the note below gives
      // its z instead. The joint is drawn first, so the ring and letter lie over the cross.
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
      // The backing box is measured with the font set just above, so the font must be chosen
      // before it.
      cairo_rectangle(cr, 3, noteY - 10, textWidth(cr, line) + 6, 13);
      cairo_set_source_rgba(cr, 0.05, 0.05, 0.05, 0.75);
      cairo_fill(cr);
      setColour(cr, tintOf(hand.state));
      text(cr, 6, noteY, line);
      noteY += 14;
    }
    // The half-pixel inset puts the one-pixel line on whole pixels, which keeps it sharp.
    cairo_rectangle(cr, 0.5, 0.5, tileWidth - 1, tileHeight - 1);
    cairo_set_source_rgb(cr, 0.35, 0.38, 0.42);
    cairo_set_line_width(cr, 1.0);
    cairo_stroke(cr);

    // The title's baseline; each later line moves down 13 before it is drawn, so the facts begin
    // at 29 below the tile and the console follows directly.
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
  // The surface must outlive the writing; both cairo objects are released whether or not it
  // succeeds.
  const bool ok = writePng(surface, path, error);
  cairo_surface_destroy(surface);
  return ok;
}

}  // namespace tavrel_kinect_demo

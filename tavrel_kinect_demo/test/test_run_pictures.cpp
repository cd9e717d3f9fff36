// The run's pictures: depth and hand points from the clouds, their
// projection onto a tile, and the PNGs of the contact sheet and timeline.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <cairo.h>
#include <gtest/gtest.h>

#include "tavrel_kinect_demo/run_pictures.h"

using namespace tavrel_kinect_demo;

namespace
{
/** An organised cloud of x, y, z (point_step 16) whose depth at pixel (u, v) is @p depth(u, v). */
template <typename Depth>
sensor_msgs::PointCloud2 organisedCloud(int width, int height, Depth depth)
{
  // The caller's depth function has to return float: the braces that build a point below refuse
  // the narrowing from double.
  sensor_msgs::PointCloud2 c;
  c.width = uint32_t(width);
  c.height = uint32_t(height);
  for (const char* name : { "x", "y", "z" })
  {
    sensor_msgs::PointField f;
    f.name = name;
    // The offset is taken from the number of fields already there, so it must be set before the
    // push_back: x gets 0, y 4 and z 8.
    f.offset = uint32_t(4 * c.fields.size());
    f.datatype = sensor_msgs::PointField::FLOAT32;
    f.count = 1;
    c.fields.push_back(f);
  }
  // x, y and z fill 12 of the 16 bytes. The 4 bytes of padding show up a reader that steps by the
  // size of its fields instead of by point_step.
  c.point_step = 16;
  c.row_step = c.point_step * c.width;
  // The bytes must exist before the loop copies points into them. For 8 x 6 pixels a row is 128
  // bytes and the whole 768.
  c.data.assign(size_t(c.row_step) * c.height, 0);
  for (int v = 0; v < height; ++v)
    for (int u = 0; u < width; ++u)
    {
      const float p[3] = { 0.01f * u, 0.01f * v, depth(u, v) };
      // Copied as bytes, since a byte vector promises no float objects to assign to.
      std::memcpy(&c.data[size_t(v) * c.row_step + size_t(u) * c.point_step], p, sizeof p);
    }
  return c;
}

// Owns a cairo surface read back from a file. For a file it cannot read cairo returns a surface in
// an error state, not null, so ok() has to be checked before sizes or pixels mean anything.
struct Png
{
  cairo_surface_t* surface;
  explicit Png(const std::string& path) : surface(cairo_image_surface_create_from_png(path.c_str())) {}
  ~Png() { cairo_surface_destroy(surface); }
  bool ok() const { return cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS; }
  int width() const { return cairo_image_surface_get_width(surface); }
  int height() const { return cairo_image_surface_get_height(surface); }
  uint32_t pixel(int x, int y) const
  {
    const unsigned char* data = cairo_image_surface_get_data(surface);
    // Rows are addressed by cairo's stride, which may be longer than 4 bytes times the width. The
    // mask drops the top byte (alpha or unused), so comparisons are of the colour alone.
    return *reinterpret_cast<const uint32_t*>(data + y * cairo_image_surface_get_stride(surface) + 4 * x) & 0xffffff;
  }
};

int red(uint32_t p) { return int(p >> 16) & 0xff; }
int green(uint32_t p) { return int(p >> 8) & 0xff; }
int blue(uint32_t p) { return int(p) & 0xff; }

// A file left by an earlier run is deleted first; otherwise a drawing that wrote nothing could
// pass on the old picture.
std::string tempPng(const char* name)
{
  const std::string path = testing::TempDir() + name;
  std::remove(path.c_str());
  return path;
}
}  // namespace

// An image pixel takes the cloud pixel under its centre: column x of 4 shows column floor((x +
// 0.5) * 8 / 4) = 2x + 1 of the 8.
TEST(DepthImage, EachPixelShowsTheNearestCloudPixelAndNoDepthIsBlack)
{
  // Image pixel (1, 0) samples cloud pixel (3, 1), so the hole placed there has to appear at index
  // 1 of the image.
  auto depth = [](int u, int v) { return u == 3 && v == 1 ? NAN : 1.6f + 0.1f * u + 0.3f * v; };
  const sensor_msgs::PointCloud2 cloud = organisedCloud(8, 6, depth);
  const GreyImage image = depthImage(cloud, 4, 3);
  ASSERT_EQ(image.width, 4);
  ASSERT_EQ(image.height, 3);
  // Half the size: image pixel (x, y) covers cloud pixels 2x, 2x + 1 and takes the second.
  struct Case
  {
    int x, y, u, v;
  };
  // The image's rows follow each other without padding. The expected grey comes from depthGrey
  // itself, so what is tested is which cloud pixel was taken, not its shade.
  for (const Case& c : { Case{ 0, 0, 1, 1 }, Case{ 2, 1, 5, 3 }, Case{ 3, 2, 7, 5 } })
    EXPECT_EQ(image.pixels[size_t(c.y) * 4 + c.x], depthGrey(depth(c.u, c.v))) << c.x << "," << c.y;
  EXPECT_EQ(image.pixels[1], 0) << "cloud pixel (3, 1) has no depth";

  // Larger than the cloud: neighbours repeat the cloud's pixel.
  const GreyImage large = depthImage(cloud, 16, 12);
  // Columns 0 and 1 of 16 fall at 0.25 and 0.75 of a cloud pixel, both in column 0. Column 15
  // falls at 7.75, in the last one.
  EXPECT_EQ(large.pixels[0], large.pixels[1]);
  EXPECT_EQ(large.pixels[15], depthGrey(depth(7, 0)));
}

TEST(DepthImage, AWindowOfTheCloudFillsTheImageAndWhatLiesPastTheCloudHasNoDepth)
{
  auto depth = [](int u, int v) { return 1.6f + 0.1f * u + 0.3f * v; };
  const sensor_msgs::PointCloud2 cloud = organisedCloud(8, 6, depth);
  // Columns 2 to 5 and rows 1 to 4, each cloud pixel twice as large.
  const GreyImage zoomed = depthImage(cloud, 8, 8, ImageWindow{ 2.0, 1.0, 6.0, 5.0 });
  ASSERT_EQ(zoomed.width, 8);
  for (const int x : { 0, 1, 6, 7 })
    for (const int y : { 0, 3, 7 })
      EXPECT_EQ(zoomed.pixels[size_t(y) * 8 + x], depthGrey(depth(2 + x / 2, 1 + y / 2))) << x << "," << y;
  // A window half past the cloud's right edge: its right half is black.
  const GreyImage past = depthImage(cloud, 8, 6, ImageWindow{ 4.0, 0.0, 12.0, 6.0 });
  EXPECT_EQ(past.pixels[3], depthGrey(depth(7, 0)));
  EXPECT_EQ(past.pixels[4], 0);
  EXPECT_TRUE(depthImage(cloud, 8, 6, ImageWindow{ 4.0, 0.0, 4.0, 6.0 }).empty()) << "a window without width";
}

// depthGrey clamps at both ends, to 255 near and 40 far. The far end stays above 0 because 0 is
// the value of a pixel without depth.
TEST(DepthImage, GreyIsBrightNearDarkFarAndNeverTheNoDepthValue)
{
  EXPECT_EQ(depthGrey(0.5f), 255);
  EXPECT_GT(depthGrey(2.0f), depthGrey(3.0f));
  EXPECT_EQ(depthGrey(100.0f), 40);
  // Over a person's own depths the greys span the whole range.
  const DepthRange person{ 2.6f, 3.0f };
  EXPECT_EQ(depthGrey(2.6f, person), 255);
  EXPECT_EQ(depthGrey(3.0f, person), 40);
  // A straight fall from 255 to 40 over 0.4 m makes 0.2 m about 107 greys; the 80 asked for leaves
  // some room.
  EXPECT_GT(depthGrey(2.7f, person), depthGrey(2.9f, person) + 80) << "a forearm 0.2 m in front of the chest";
}

TEST(ImageWindow, AroundTheGivenPixelsWithTheMarginAndTheShapeAsked)
{
  // 40 x 100 pixels, a tenth of 100 all round: 60 x 120, widened to 3:4 about its centre.
  const ImageWindow w = windowAround(100, 50, 140, 150, 0.75, 0.1);
  EXPECT_DOUBLE_EQ(w.height(), 120.0);
  EXPECT_DOUBLE_EQ(w.width(), 90.0);
  EXPECT_DOUBLE_EQ((w.u0 + w.u1) / 2, 120.0);
  EXPECT_DOUBLE_EQ((w.v0 + w.v1) / 2, 100.0);
  // Wide: heightened instead.
  const ImageWindow wide = windowAround(0, 0, 200, 20, 0.75, 0.0);
  EXPECT_DOUBLE_EQ(wide.width(), 200.0);
  EXPECT_NEAR(wide.height(), 200.0 / 0.75, 1e-9);
  const Pinhole camera;
  EXPECT_DOUBLE_EQ(wholeImage(camera).width(), 640.0);
  EXPECT_DOUBLE_EQ(wholeImage(camera).height(), 480.0);
}

// Four clouds, each with one thing wrong, must give an empty image and not a read of the wrong
// bytes.
TEST(DepthImage, CloudsItCannotReadGiveNoImage)
{
  auto flat = [](int, int) { return 2.0f; };
  sensor_msgs::PointCloud2 unorganised = organisedCloud(16, 1, flat);
  sensor_msgs::PointCloud2 noZ = organisedCloud(4, 4, flat);
  // Removes the description of z, the last field added, while its bytes stay: the reader must go
  // by the fields and not by a fixed offset.
  noZ.fields.pop_back();
  sensor_msgs::PointCloud2 doubleZ = organisedCloud(4, 4, flat);
  // A double at offset 8 would still fit the 16 bytes of a point, so it is the type that has to be
  // checked, not the size.
  doubleZ.fields[2].datatype = sensor_msgs::PointField::FLOAT64;
  sensor_msgs::PointCloud2 truncated = organisedCloud(4, 4, flat);
  // 255 bytes where 4 rows of 64 are announced.
  truncated.data.resize(truncated.data.size() - 1);
  for (const sensor_msgs::PointCloud2* c : { &unorganised, &noZ, &doubleZ, &truncated })
    EXPECT_TRUE(depthImage(*c, 4, 3).empty());
  // The unorganised cloud is left out here: a list of points needs no rows, and the next test
  // reads a cloud of height 1.
  EXPECT_TRUE(cloudPoints(noZ).empty());
  EXPECT_TRUE(cloudPoints(truncated).empty());
}

TEST(CloudPoints, FinitePointsInTheirOrder)
{
  // The middle point loses just its z, and the whole point is dropped, so the flat list keeps
  // whole triples of x, y and z.
  const sensor_msgs::PointCloud2 cloud = organisedCloud(3, 1, [](int u, int) { return u == 1 ? NAN : 2.0f + u; });
  EXPECT_EQ(cloudPoints(cloud), (std::vector<float>{ 0.0f, 0.0f, 2.0f, 0.02f, 0.0f, 4.0f }));
}

// Projection and depthImage must agree on where a pixel's centre is, or hand points would be drawn
// beside the depth they belong to. The test goes from a camera pixel to a tile pixel and back to
// the camera pixel sampled there.
TEST(ProjectPoint, APointLandsOnTheTilePixelThatShowsItsCameraPixel)
{
  const Pinhole camera;  // 640 x 480
  const int w = 240, h = 180;
  // At 240 wide a tile pixel stands for 2.67 camera pixels. Rounding to a tile pixel is off by up
  // to half of that, 1.33, and sampling adds the 0.5, which makes 1.83.
  const double footprint = 640.0 / w / 2 + 0.5;  // camera pixels one tile pixel stands for, around its sample
  for (const double cu : { 0.0, 100.0, 319.0, 401.0, 639.0 })
    for (const double cv : { 0.0, 211.0, 479.0 })
    {
      const double z = 2.0;
      // The pinhole projection turned round: the point at depth z that the camera sees at (cu,
      // cv).
      const double x = (cu - camera.cx) * z / camera.fx, y = (cv - camera.cy) * z / camera.fy;
      double u, v;
      ASSERT_TRUE(projectPoint(camera, x, y, z, w, h, u, v));
      const long tx = std::lround(u), ty = std::lround(v);
      // Scaling without regard to pixel centres would fail here: 639 * 240 / 640 is 239.6, which
      // rounds to 240, one past the tile.
      ASSERT_TRUE(tx >= 0 && tx < w && ty >= 0 && ty < h) << cu << "," << cv;
      // The camera pixel that depthImage samples for that tile pixel.
      const double su = std::floor((tx + 0.5) * 640 / w), sv = std::floor((ty + 0.5) * 480 / h);
      EXPECT_LE(std::fabs(su - cu), footprint) << cu << "," << cv;
      EXPECT_LE(std::fabs(sv - cv), footprint) << cu << "," << cv;
    }
  // Through a window: the same tile pixel that a window's depth image shows.
  const ImageWindow window{ 200.0, 100.0, 320.0, 260.0 };
  for (const double cu : { 200.0, 257.0, 319.0 })
  {
    const double z = 2.0, cv = 180.0;
    double u, v;
    ASSERT_TRUE(projectPoint(camera, window, (cu - camera.cx) * z / camera.fx, (cv - camera.cy) * z / camera.fy, z,
                             w, h, u, v));
    const double su = std::floor(window.u0 + (std::lround(u) + 0.5) * window.width() / w);
    const double sv = std::floor(window.v0 + (std::lround(v) + 0.5) * window.height() / h);
    EXPECT_LE(std::fabs(su - cu), 0.5) << cu;
    EXPECT_LE(std::fabs(sv - cv), 0.5) << cu;
  }
  double u, v;
  // A point at or behind the camera, or one that is not a number, has no place on the tile. The
  // result must be checked before u and v are used.
  EXPECT_FALSE(projectPoint(camera, 0.1, 0.1, 0.0, w, h, u, v));
  EXPECT_FALSE(projectPoint(camera, 0.1, 0.1, -1.0, w, h, u, v));
  EXPECT_FALSE(projectPoint(camera, NAN, 0.1, 1.0, w, h, u, v));
}

// Rows are rounded up, so 9 tiles need 3 rows. Without tiles there is still one column, but no
// row.
TEST(ContactSheet, LayoutPutsUpToFourTilesInARow)
{
  struct Case
  {
    size_t tiles;
    int columns, rows;
  };
  for (const Case& c : { Case{ 0, 1, 0 }, Case{ 1, 1, 1 }, Case{ 3, 3, 1 }, Case{ 4, 4, 1 }, Case{ 8, 4, 2 },
                         Case{ 9, 4, 3 } })
  {
    const SheetLayout l = contactSheetLayout(c.tiles, 240, 180);
    EXPECT_EQ(l.columns, c.columns) << c.tiles;
    EXPECT_EQ(l.rows, c.rows) << c.tiles;
    // At least, not exactly: margins and heading come on top of the tiles.
    EXPECT_GE(l.width, l.columns * 240) << c.tiles;
    EXPECT_GE(l.height, l.rows * (180 + l.captionHeight)) << c.tiles;
  }
}

TEST(ContactSheet, TilesShowDepthTintedHandPointsAndCaptionsInTheirPlaces)
{
  const int w = 240, h = 180;
  SheetTile withHand;
  withHand.title = "turtle drive";
  withHand.facts = { "t 12.0 s, turtle drive", "right closed", "command 5: linear 1.00, angular 0.00" };
  withHand.console = { "RHANDP i HEAD" };
  withHand.depth.width = w;
  withHand.depth.height = h;
  // One grey all over, so that a pixel of another colour can only come from what was drawn on top.
  withHand.depth.pixels.assign(size_t(w) * h, depthGrey(3.0f));
  TileHand closed;
  closed.left = false;
  closed.state = HandState::kClosed;
  closed.hasCloud = true;
  // 7 x 7 points, 5 mm apart, around the camera's axis; the list is flat, three floats a point.
  for (int i = -3; i <= 3; ++i)
    for (int j = -3; j <= 3; ++j)
      closed.points.insert(closed.points.end(), { 0.005f * i, 0.005f * j, 2.0f });
  closed.hasPalm = true;
  closed.palm[0] = -0.5;  // the palm mark well away from the points
  closed.palm[2] = 2.0;
  withHand.hands.push_back(closed);
  SheetTile noCloud;
  noCloud.title = "hands together";

  // Five tiles, so the last starts a second row. It equals the first, and the same checks then
  // cover the step between rows.
  const std::vector<SheetTile> tiles = { withHand, noCloud, noCloud, noCloud, withHand };
  const std::string path = tempPng("contact_sheet_test.png");
  std::string error;
  ASSERT_TRUE(drawContactSheet(tiles, "test sheet", w, h, path, error)) << error;

  const SheetLayout l = contactSheetLayout(tiles.size(), w, h);
  Png png(path);
  ASSERT_TRUE(png.ok());
  EXPECT_EQ(png.width(), l.width);
  EXPECT_EQ(png.height(), l.height);

  double u, v;
  ASSERT_TRUE(projectPoint(withHand.camera, 0.0, 0.0, 2.0, w, h, u, v));
  // First and fifth tile (second row): red on the hand, plain grey beside it.
  for (const int row : { 0, 1 })
  {
    // A row's step is a tile, its caption and one margin, starting below the heading.
    const int x0 = l.margin, y0 = l.headingHeight + row * (h + l.captionHeight + l.margin);
    const uint32_t onHand = png.pixel(x0 + int(std::lround(u)), y0 + int(std::lround(v)));
    // Grey has equal channels, so red above twice the others can only be the tint.
    EXPECT_GT(red(onHand), 2 * green(onHand)) << "row " << row;
    EXPECT_GT(red(onHand), 2 * blue(onHand)) << "row " << row;
    const uint32_t beside = png.pixel(x0 + int(std::lround(u)) + 30, y0 + int(std::lround(v)));
    // Multiplying by 0x010101 puts the grey in all three channels, 40 (0x28) giving 0x282828.
    // Exact equality shows that nothing was blended over the depth here.
    EXPECT_EQ(beside, 0x010101u * depthGrey(3.0f)) << "row " << row;
  }
  // Second tile: no cloud came for its frame.
  const int x1 = 2 * l.margin + w;
  EXPECT_EQ(png.pixel(x1 + w - 5, l.headingHeight + h - 5), 0x1c2733u);
  std::remove(path.c_str());
}

// Through a window a quarter as wide as the tile, each camera pixel is four
// tile pixels wide: so is each hand point, in its state's tint, an empty
// hand's in its own; the palm's ring leaves the points inside it seen.
TEST(ContactSheet, AZoomedTileDrawsEachPointAsLargeAsItsCameraPixelAndTheRingLeavesThemSeen)
{
  const int w = 240, h = 180;
  SheetTile tile;
  tile.window = ImageWindow{ 290.0, 217.5, 350.0, 262.5 };  // 60 x 45 camera pixels about the image's middle
  tile.depth.width = w;
  tile.depth.height = h;
  tile.depth.pixels.assign(size_t(w) * h, depthGrey(3.0f));
  TileHand hand;
  hand.state = HandState::kClosed;
  hand.hasCloud = true;
  hand.points = { 0.0f, 0.0f, 2.0f };  // one point, on the camera's axis
  hand.hasPalm = true;
  hand.palm[2] = 2.0;  // the palm right on it
  tile.hands = { hand };
  // A copy that differs in the hand's state alone, so a difference in colour comes from the state.
  SheetTile empty = tile;
  empty.hands[0].state = HandState::kEmpty;
  const std::string path = tempPng("zoomed_sheet_test.png");
  std::string error;
  ASSERT_TRUE(drawContactSheet({ tile, empty }, "zoomed", w, h, path, error)) << error;
  const SheetLayout l = contactSheetLayout(2, w, h);
  Png png(path);
  ASSERT_TRUE(png.ok());
  double u, v;
  ASSERT_TRUE(projectPoint(tile.camera, tile.window, 0.0, 0.0, 2.0, w, h, u, v));
  const int x = l.margin + int(std::lround(u)), y = l.headingHeight + int(std::lround(v));
  int tinted = 0;
  // A block 4 pixels wide reaches at most 3 pixels to either side of a pixel inside it, so 7 x 7
  // around the projected point holds all of it, and a larger mark would count more than 16.
  for (int dy = -3; dy <= 3; ++dy)
    for (int dx = -3; dx <= 3; ++dx)
    {
      const uint32_t p = png.pixel(x + dx, y + dy);
      tinted += red(p) > 2 * green(p) && red(p) > 2 * blue(p);
    }
  EXPECT_EQ(tinted, 16) << "the point covers its camera pixel's 4 x 4 tile pixels";
  const uint32_t centre = png.pixel(x, y);
  EXPECT_GT(red(centre), 2 * green(centre)) << "the ring leaves the point at the palm seen";
  // The same place in the second tile, one tile and one margin to the right.
  const uint32_t emptyPoint = png.pixel(x + w + l.margin, y);
  EXPECT_GT(red(emptyPoint), 150);
  EXPECT_GT(green(emptyPoint), 120) << "yellow, not the closed red";
  EXPECT_LT(blue(emptyPoint), 80);
  std::remove(path.c_str());
}

TEST(Timeline, WrittenInTheRequestedSizeAlsoForAnEmptyRun)
{
  Timeline full;
  full.duration = 60.0;
  // Spans are begin, end and value, in seconds from the start of the run. The right hand is given
  // none, so a row without states is drawn too.
  full.modes = { { 0.0, 20.0, RunMode::kRecognition }, { 20.0, 30.0, RunMode::kCalibration },
                 { 30.0, 40.0, RunMode::kDrive }, { 40.0, 60.0, RunMode::kDistance } };
  full.hands[0] = { { 0.0, 30.0, HandState::kOpen }, { 30.0, 60.0, HandState::kClosed } };
  for (const char* label : { "R at HEAD", "R: clean state machine", "R: calibration" })
  {
    TimelineEvent e;
    // The list's size before the push spaces the events: 5, 6 and 7 s.
    e.time = e.last = 5.0 + full.events.size();
    e.label = label;
    full.events.push_back(e);
  }
  // The second event now lasts from 6 to 9 s with 40 repeats, unlike the single ones beside it.
  full.events[1].last = 9.0;
  full.events[1].times = 40;
  full.calibrationFrames = { 20.1, 20.2 };
  TimedCommand c;
  c.time = 31.0;
  c.linear = 1.0;
  c.angular = -2.0;
  full.commands = { c };
  TimedReadout d;
  d.time = 45.0;
  d.metres = 0.4;
  full.distances = { d };

  const Timeline empty;
  // The cast gives both pointers one type: without it the braced list mixes Timeline* with const
  // Timeline*, and the loop does not compile.
  for (const Timeline* t : { static_cast<const Timeline*>(&full), &empty })
  {
    const std::string path = tempPng("timeline_test.png");
    std::string error;
    ASSERT_TRUE(drawTimeline(*t, "test", 900, 420, path, error)) << error;
    Png png(path);
    ASSERT_TRUE(png.ok());
    EXPECT_EQ(png.width(), 900);
    EXPECT_EQ(png.height(), 420);
    std::remove(path.c_str());
  }
}

// A recording's heading names its action and every rule: where it is wider
// than the sheet it is set smaller, so that its end stays on the sheet.
TEST(ContactSheet, ALongHeadingStaysOnTheSheet)
{
  const std::string heading = "a18_s1_t1: two hand push (63 frames; pairing newest, touch_rules depth, "
                              "hand_points hand, hand_state shape): upper body and hands, 2.8x, depth 2.62 to 3.01 m";
  const std::vector<SheetTile> tiles(4);
  const std::string path = tempPng("long_heading_test.png");
  std::string error;
  ASSERT_TRUE(drawContactSheet(tiles, heading, 270, 360, path, error)) << error;
  const SheetLayout l = contactSheetLayout(tiles.size(), 270, 360);
  Png png(path);
  ASSERT_TRUE(png.ok());
  // The top right corner is taken as the sheet's plain colour, against which letters are told
  // apart below.
  const uint32_t background = png.pixel(png.width() - 1, 0);
  int lettersInTheLeftHalf = 0;
  for (int y = 4; y < 30; ++y)
  {
    for (int x = png.width() - l.margin; x < png.width(); ++x)
      ASSERT_EQ(png.pixel(x, y), background) << "the heading runs into the right margin at " << x << ", " << y;
    for (int x = 0; x < png.width() / 2; ++x)
      lettersInTheLeftHalf += png.pixel(x, y) != background;
  }
  // The margin check alone would also pass with no heading at all; this one makes sure that
  // letters were drawn.
  EXPECT_GT(lettersInTheLeftHalf, 200);
  std::remove(path.c_str());
}

TEST(RunPictures, UnwritablePathsAreReported)
{
  std::string error;
  EXPECT_FALSE(drawContactSheet({}, "x", 240, 180, "/nonexistent-dir/x/sheet.png", error));
  EXPECT_FALSE(error.empty());
  // Cleared so that the second call has to give its own reason and cannot pass on the first one's.
  error.clear();
  EXPECT_FALSE(drawTimeline(Timeline(), "x", 800, 400, "/nonexistent-dir/x/timeline.png", error));
  EXPECT_FALSE(error.empty());
}

/*
 * The pictures of a run, drawn with cairo: a contact sheet with one tile per
 * frame shown (the camera's depth in grey, over all of the camera's view or
 * the window around the person, each hand's points tinted open, closed or
 * empty, the published palms as thin rings and the tracker's hand joints as
 * thin crosses, so that the points under them stay visible, what the frame
 * printed as caption) and a timeline of the whole run (modes, hands,
 * gestures, velocity commands, distance read-outs).
 */
#ifndef TAVREL_KINECT_DEMO_RUN_PICTURES_H
#define TAVREL_KINECT_DEMO_RUN_PICTURES_H

#include <cstdint>
#include <string>
#include <vector>

#include <sensor_msgs/PointCloud2.h>

#include "tavrel_kinect_demo/run_timeline.h"

namespace tavrel_kinect_demo
{

/** The monitor's default sizes: a tile's width (its height follows the camera's shape) and the timeline's. */
constexpr int kTileWidth = 240;
constexpr int kTimelineWidth = 1400;
constexpr int kTimelineHeight = 560;

/** An 8-bit grey image; 0 where there is no depth. */
struct GreyImage
{
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;  ///< rows from the top
  bool empty() const { return pixels.empty(); }
};

/** Depths that the greys span, metres: near and nearer is brightest, far and farther darkest. */
struct DepthRange
{
  float near = 1.5f;
  float far = 4.0f;
};

/** Near is bright: @p range's near and nearer 255, its far and farther 40; never 0. */
uint8_t depthGrey(float z, const DepthRange& range = DepthRange());

/** The part of a camera's image a tile shows, camera pixels: columns [u0, u1), rows [v0, v1). */
struct ImageWindow
{
  double u0 = 0.0, v0 = 0.0, u1 = 0.0, v1 = 0.0;
  double width() const { return u1 - u0; }
  double height() const { return v1 - v0; }
};

/**
 * The window around the camera pixels [@p u0, @p u1) x [@p v0, @p v1): a
 * @p margin share of its larger side added all round, then widened (or
 * heightened) about its centre to @p aspect (width over height). It may
 * reach past the image; what lies there has no depth.
 */
ImageWindow windowAround(double u0, double v0, double u1, double v1, double aspect, double margin);

/**
 * The depth of an organised cloud at @p width x @p height, each pixel the
 * nearest of the cloud's (over its whole image, or over @p window of it);
 * empty when the cloud is not organised or has no FLOAT32 "z" field.
 */
GreyImage depthImage(const sensor_msgs::PointCloud2& cloud, int width, int height);
GreyImage depthImage(const sensor_msgs::PointCloud2& cloud, int width, int height, const ImageWindow& window,
                     const DepthRange& range = DepthRange());

/** The finite points of a cloud with FLOAT32 x, y, z: three floats each. */
std::vector<float> cloudPoints(const sensor_msgs::PointCloud2& cloud);

/** The camera's pinhole model for its own pixels. */
struct Pinhole
{
  int width = 640, height = 480;
  double fx = 525.0, fy = 525.0, cx = 319.5, cy = 239.5;
};

/** The window of @p camera's whole image. */
ImageWindow wholeImage(const Pinhole& camera);

/**
 * Where the camera-frame point (@p x, @p y, @p z) appears in an image of
 * @p width x @p height showing the camera's whole view (or @p window of
 * it); false for a point that is not in front of the camera.
 */
bool projectPoint(const Pinhole& camera, double x, double y, double z, int width, int height, double& u, double& v);
bool projectPoint(const Pinhole& camera, const ImageWindow& window, double x, double y, double z, int width,
                  int height, double& u, double& v);

/**
 * One hand on a tile. A hand without points, or whose palm is not in front
 * of the camera, is named in a note at the tile's top.
 */
struct TileHand
{
  bool left = false;
  HandState state = HandState::kUnknown;
  bool hasCloud = false;      ///< its hand cloud came
  std::vector<float> points;  ///< the cloud's points (cloudPoints)
  bool hasPalm = false;
  double palm[3] = { 0.0, 0.0, 0.0 };
  bool hasJoint = false;               ///< the tracker's hand joint is shown (a cross)
  double joint[3] = { 0.0, 0.0, 0.0 };
};

struct SheetTile
{
  std::string title;
  std::vector<std::string> facts;    ///< drawn first
  std::vector<std::string> console;  ///< drawn after the facts, in a fixed-width font
  GreyImage depth;  ///< empty: the camera's cloud of this frame did not come
  Pinhole camera;
  ImageWindow window;  ///< what of the camera's image the tile shows; empty (the default): all of it
  std::vector<TileHand> hands;
};

struct SheetLayout
{
  int columns = 0, rows = 0;
  int tileWidth = 0, tileHeight = 0;
  int captionHeight = 0, margin = 0, headingHeight = 0;
  int width = 0, height = 0;  ///< of the whole sheet
};

/** Up to four tiles in a row, each with its caption below. */
SheetLayout contactSheetLayout(size_t tiles, int tileWidth, int tileHeight);

/**
 * Writes the contact sheet (contactSheetLayout) to the PNG @p path.
 * @return false (with @p error set) when the file cannot be written.
 */
bool drawContactSheet(const std::vector<SheetTile>& tiles, const std::string& heading, int tileWidth, int tileHeight,
                      const std::string& path, std::string& error);

/** Writes the timeline, @p width x @p height pixels, to the PNG @p path. */
bool drawTimeline(const Timeline& timeline, const std::string& heading, int width, int height,
                  const std::string& path, std::string& error);

}  // namespace tavrel_kinect_demo

#endif  // TAVREL_KINECT_DEMO_RUN_PICTURES_H

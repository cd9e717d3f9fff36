/*
 * The pictures of a demo run, drawn with cairo: a contact sheet with one
 * tile per key moment (the camera's depth in grey, each hand's published
 * points tinted open or closed, the published palms marked, what the frame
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

/** Near is bright: 1.5 m and nearer 255, 4 m and farther 40; never 0. */
uint8_t depthGrey(float z);

/**
 * The depth of an organised cloud at @p width x @p height, each pixel the
 * nearest of the cloud's; empty when the cloud is not organised or has no
 * FLOAT32 "z" field.
 */
GreyImage depthImage(const sensor_msgs::PointCloud2& cloud, int width, int height);

/** The finite points of a cloud with FLOAT32 x, y, z: three floats each. */
std::vector<float> cloudPoints(const sensor_msgs::PointCloud2& cloud);

/** The camera's pinhole model for its own pixels. */
struct Pinhole
{
  int width = 640, height = 480;
  double fx = 525.0, fy = 525.0, cx = 319.5, cy = 239.5;
};

/**
 * Where the camera-frame point (@p x, @p y, @p z) appears in an image of
 * @p width x @p height showing the camera's whole view; false for a point
 * that is not in front of the camera.
 */
bool projectPoint(const Pinhole& camera, double x, double y, double z, int width, int height, double& u, double& v);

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

// Real hands through the detector's hand extraction, without a master: every
// frame of each folder of hand crops (hand_crops.h) becomes a cloud and a
// skeleton whose only tracked joint is the hand at the frame's seed (the
// elbow untracked), and goes through a HandExtractor with the hand rules
// asked for. Prints per frame
//
//   letter,frame,label,points,state
//
// (points of the hand's record, state open, closed or unknown; with
// --measures also ",deviation,relief,band,width,distance", what the shape
// rule measured, metres), then per folder and over all a summary line
// starting with "# ": frames, frames called, the share called closed, and
// over all the balanced accuracy (the mean of the shares called right among
// the called frames of each label) and the median points per hand.
// --frames first|second takes only the first or second half of each
// folder's frames (in their order), for choosing on one half and checking
// on the other. --picture FILE draws N frames of each folder (evenly spaced
// over the frames taken; --picture-frames N, default 3) into a PNG: the
// depth (near bright, over the 0.06 m behind the hand's nearest point), the
// hand's points tinted by the call (open green, closed red, unknown blue)
// and shaded by their depth, the seed as a cross.
//
//   hand_study [--hand-points sphere|hand] [--hand-state ratio|shape] [--frames all|first|second]
//       [--measures] [--relief M] [--noise K] [--band N] [--min-points N] [--min-width M]
//       [--picture FILE [--picture-frames N]] DIR...
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include <pcl_conversions/pcl_conversions.h>

#include "tavrel_kinect/cloud_layout.h"
#include "tavrel_kinect/hand_classifier.h"
#include "tavrel_kinect/hand_extractor.h"
#include "tavrel_kinect/hand_state.h"
#include "tavrel_kinect_demo/hand_crops.h"

namespace
{

using namespace tavrel_kinect_demo;
namespace tk = tavrel_kinect;

int usage()
{
  std::cerr << "usage: hand_study [--hand-points sphere|hand] [--hand-state ratio|shape] [--frames all|first|second]"
               " [--measures] [--relief M] [--noise K] [--band N] [--min-points N] [--min-width M]"
               " [--picture FILE [--picture-frames N]] DIR...\n";
  return 2;
}

/** One frame of the picture. */
struct PictureTile
{
  std::string title, call, note;
  int width = 0, height = 0;
  std::vector<uint16_t> depth;      ///< counts, row after row
  std::vector<float> points;        ///< the hand's x, y, z
  double fx = 1, fy = 1, cx = 0, cy = 0, depthUnit = 0.001;
  double seed[3] = { 0, 0, 0 };
  std::string state;
};

constexpr int kPictureScale = 2;
constexpr int kCaptionHeight = 52;
constexpr double kDepthRange = 0.06;  // metres behind the nearest point that the shades span

/** Near bright over the range behind @p front, 40 beyond it; 0 without depth. */
double greyAt(double z, double front)
{
  const double t = std::min(1.0, std::max(0.0, (z - front) / kDepthRange));
  return (255.0 - 175.0 * t) / 255.0;
}

bool drawPicture(const std::vector<PictureTile>& tiles, int columns, const std::string& path, std::string& error)
{
  if (tiles.empty())
  {
    error = "no frames to draw";
    return false;
  }
  const int tile_w = tiles.front().width * kPictureScale, tile_h = tiles.front().height * kPictureScale;
  const int margin = 8, heading = 46;
  const int rows = int((tiles.size() + size_t(columns) - 1) / size_t(columns));
  const int width = margin + columns * (tile_w + margin), height = heading + rows * (tile_h + kCaptionHeight + margin);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0.11, 0.12, 0.14);
  cairo_paint(cr);
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (size_t t = 0; t < tiles.size(); ++t)
  {
    const PictureTile& tile = tiles[t];
    const int x0 = margin + int(t % size_t(columns)) * (tile_w + margin);
    const int y0 = heading + int(t / size_t(columns)) * (tile_h + kCaptionHeight + margin);
    double front = 1e9;
    for (size_t i = 2; i < tile.points.size(); i += 3)
      front = std::min(front, double(tile.points[i]));
    for (uint16_t d : tile.depth)
      if (front > 1e8 && d)
        front = std::min(front, d * tile.depthUnit);
    // Each camera pixel as a kPictureScale square: the depth, then the hand's points over it.
    std::vector<double> shade(size_t(tile.width) * tile.height, -1.0);
    std::vector<int> tint(shade.size(), -1);
    for (size_t i = 0; i < shade.size(); ++i)
      if (tile.depth[i])
        shade[i] = greyAt(tile.depth[i] * tile.depthUnit, front);
    const int state = tile.state == tavrel_kinect::kOpenHandState ? 0 : tile.state == tavrel_kinect::kClosedHandState ? 1 : 2;
    for (size_t i = 0; i + 2 < tile.points.size(); i += 3)
    {
      const double z = tile.points[i + 2];
      const int u = int(std::lround(tile.points[i] * tile.fx / z + tile.cx));
      const int v = int(std::lround(tile.points[i + 1] * tile.fy / z + tile.cy));
      if (u >= 0 && v >= 0 && u < tile.width && v < tile.height)
        tint[size_t(v) * tile.width + u] = state;
    }
    const double tints[3][3] = { { 0.24, 0.82, 0.35 }, { 0.94, 0.27, 0.20 }, { 0.35, 0.59, 1.0 } };
    for (int v = 0; v < tile.height; ++v)
      for (int u = 0; u < tile.width; ++u)
      {
        const size_t i = size_t(v) * tile.width + u;
        double rgb[3] = { 0.0, 0.0, 0.0 };
        if (shade[i] >= 0.0)
          for (int c = 0; c < 3; ++c)
            rgb[c] = tint[i] >= 0 ? tints[tint[i]][c] * (0.2 + 0.8 * shade[i]) : shade[i] * 0.6;
        const uint32_t pixel = (uint32_t(rgb[0] * 255) << 16) | (uint32_t(rgb[1] * 255) << 8) | uint32_t(rgb[2] * 255);
        for (int a = 0; a < kPictureScale; ++a)
          for (int b = 0; b < kPictureScale; ++b)
            *reinterpret_cast<uint32_t*>(data + (y0 + v * kPictureScale + a) * stride + 4 * (x0 + u * kPictureScale + b)) =
                pixel;
      }
  }
  cairo_surface_mark_dirty(surface);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, 14);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_move_to(cr, margin, 20);
  cairo_show_text(cr, "Real hands at 0.8 m: the hand's points tinted by the call, shaded by depth (near bright)");
  cairo_set_font_size(cr, 11);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_move_to(cr, margin, 38);
  cairo_show_text(cr, "green open, red closed, blue unknown; grey: depth not in the hand's points; +: the seed (the hand joint)");
  for (size_t t = 0; t < tiles.size(); ++t)
  {
    const PictureTile& tile = tiles[t];
    const int x0 = margin + int(t % size_t(columns)) * (tile_w + margin);
    const int y0 = heading + int(t / size_t(columns)) * (tile_h + kCaptionHeight + margin);
    const double su = (tile.seed[0] * tile.fx / tile.seed[2] + tile.cx + 0.5) * kPictureScale + x0;
    const double sv = (tile.seed[1] * tile.fy / tile.seed[2] + tile.cy + 0.5) * kPictureScale + y0;
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, 1.5);
    cairo_move_to(cr, su - 6, sv);
    cairo_line_to(cr, su + 6, sv);
    cairo_move_to(cr, su, sv - 6);
    cairo_line_to(cr, su, sv + 6);
    cairo_stroke(cr);
    cairo_set_font_size(cr, 12);
    cairo_move_to(cr, x0, y0 + tile_h + 16);
    cairo_show_text(cr, tile.title.c_str());
    cairo_set_font_size(cr, 11);
    cairo_move_to(cr, x0, y0 + tile_h + 31);
    cairo_show_text(cr, tile.call.c_str());
    cairo_move_to(cr, x0, y0 + tile_h + 45);
    cairo_show_text(cr, tile.note.c_str());
  }
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  const cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS)
  {
    error = path + ": " + cairo_status_to_string(status);
    return false;
  }
  return true;
}

const char* stateName(const std::string& state)
{
  if (state == tk::kOpenHandState)
    return "open";
  if (state == tk::kClosedHandState)
    return "closed";
  return "unknown";
}

/** Frames, frames called, of those called closed. */
struct Counts
{
  long frames = 0, called = 0, closed = 0;
  void add(const std::string& state)
  {
    ++frames;
    if (state == tk::kOpenHandState || state == tk::kClosedHandState)
      ++called;
    if (state == tk::kClosedHandState)
      ++closed;
  }
};

std::string share(long part, long whole)
{
  char buf[32];
  if (whole <= 0)
    return "-";
  std::snprintf(buf, sizeof buf, "%.3f", double(part) / double(whole));
  return buf;
}

}  // namespace

int main(int argc, char** argv)
{
  tk::HandRules rules;
  std::string frames = "all", picture;
  int pictureFrames = 3;
  bool measures = false;
  std::vector<std::string> dirs;
  for (int i = 1; i < argc; ++i)
  {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == "--hand-points" && hasValue)
    {
      if (!tk::parseHandPoints(argv[++i], rules.points))
        return usage();
    }
    else if (a == "--hand-state" && hasValue)
    {
      if (!tk::parseHandState(argv[++i], rules.state))
        return usage();
    }
    else if (a == "--frames" && hasValue)
    {
      frames = argv[++i];
      if (frames != "all" && frames != "first" && frames != "second")
        return usage();
    }
    else if (a == "--measures")
      measures = true;
    else if (a == "--picture" && hasValue)
      picture = argv[++i];
    else if (a == "--picture-frames" && hasValue)
      pictureFrames = std::max(1, std::atoi(argv[++i]));
    else if (a == "--relief" && hasValue)
      rules.shape.fistRelief = std::atof(argv[++i]);
    else if (a == "--noise" && hasValue)
      rules.shape.noisePerMetre2 = std::atof(argv[++i]);
    else if (a == "--band" && hasValue)
      rules.shape.bandErrors = std::atof(argv[++i]);
    else if (a == "--min-points" && hasValue)
      rules.shape.minPoints = std::atoi(argv[++i]);
    else if (a == "--min-width" && hasValue)
      rules.shape.minWidth = std::atof(argv[++i]);
    else if (!a.empty() && a[0] == '-')
      return usage();
    else
      for (const std::string& d : findHandCrops(a))
        dirs.push_back(d);
  }
  if (dirs.empty())
    return usage();

  tk::HandExtractor extractor(tk::ScanVariant::kAuto, rules);
  tk::HandShape shape(rules.shape);
  std::cout << "letter,frame,label,points,state" << (measures ? ",deviation,relief,band,width,distance" : "") << "\n";
  Counts labelled[2];  // [0] open, [1] closed
  std::vector<size_t> points;
  std::vector<std::string> summaries;
  std::vector<PictureTile> tiles;
  int status = 0;
  for (const std::string& dir : dirs)
  {
    HandCrops crops;
    std::string error;
    if (!crops.open(dir, error))
    {
      std::cerr << error << "\n";
      status = 1;
      continue;
    }
    Counts letter;
    const int half = crops.frames() / 2;
    const int from = frames == "second" ? half : 0, to = frames == "first" ? half : crops.frames();
    std::vector<int> pictured;
    for (int i = 0; !picture.empty() && i < pictureFrames && to > from; ++i)
      pictured.push_back(from + (2 * i + 1) * (to - from) / (2 * pictureFrames));
    for (int k = from; k < to; ++k)
    {
      const ros::Time stamp(100.0 + k / 30.0);
      const sensor_msgs::PointCloud2 cloud = crops.cloud(k, stamp, uint32_t(k + 1));
      const body_msgs::Skeletons skeletons = crops.skeleton(k, stamp, uint32_t(k + 1));
      std::vector<body_msgs::Hand> hands;
      if (tk::checkCloudLayout(cloud).empty())
        extractor.extract(skeletons.skeletons.front(), cloud, hands);
      const std::string state = hands.empty() ? std::string() : hands.front().state;
      const size_t n = hands.empty() ? 0 : size_t(hands.front().handcloud.width) * hands.front().handcloud.height;
      std::cout << crops.letter() << "," << k << "," << crops.label() << "," << n << "," << stateName(state);
      const bool pictureThis = std::find(pictured.begin(), pictured.end(), k) != pictured.end() && !hands.empty();
      if ((measures || pictureThis) && !hands.empty())
      {
        pcl::PointCloud<pcl::PointXYZ> own;
        pcl::fromROSMsg(hands.front().handcloud, own);
        tk::HandShapeMeasures m;
        shape.measure(own, extractor.find(0), m);
        if (pictureThis)
        {
          PictureTile tile;
          const RecordingCamera& c = crops.camera();
          tile.width = c.width;
          tile.height = c.height;
          tile.fx = c.fx;
          tile.fy = c.fy;
          tile.cx = c.cx;
          tile.cy = c.cy;
          tile.depthUnit = c.depthUnit;
          tile.depth.assign(crops.depth(k), crops.depth(k) + size_t(c.width) * c.height);
          for (const pcl::PointXYZ& p : own)
            tile.points.insert(tile.points.end(), { p.x, p.y, p.z });
          tile.seed[0] = crops.seed(k).x;
          tile.seed[1] = crops.seed(k).y;
          tile.seed[2] = crops.seed(k).z;
          tile.state = state;
          tile.title = crops.letter() + " (" + crops.label() + "), frame " + std::to_string(k) + ": " + stateName(state);
          char buf[160];
          std::snprintf(buf, sizeof buf, "%zu points, half within %.1f mm of their plane", n, 1000 * m.deviation);
          tile.call = buf;
          std::snprintf(buf, sizeof buf, "(a fist's relief: %.1f mm, +- %.2f unknown)", 1000 * m.relief, 1000 * m.band);
          tile.note = buf;
          tiles.push_back(std::move(tile));
        }
        if (!measures)
        {
          std::cout << "\n";
          letter.add(state);
          labelled[crops.closed() ? 1 : 0].add(state);
          points.push_back(n);
          continue;
        }
        char buf[160];
        std::snprintf(buf, sizeof buf, ",%.5f,%.5f,%.5f,%.5f,%.4f", m.deviation, m.relief, m.band, m.width,
                      m.distance);
        std::cout << buf;
      }
      std::cout << "\n";
      letter.add(state);
      labelled[crops.closed() ? 1 : 0].add(state);
      points.push_back(n);
    }
    summaries.push_back("# letter=" + crops.letter() + " label=" + crops.label() + " frames=" +
                        std::to_string(letter.frames) + " called=" + std::to_string(letter.called) +
                        " called_share=" + share(letter.called, letter.frames) +
                        " closed_share=" + share(letter.closed, letter.called));
  }
  for (const std::string& s : summaries)
    std::cout << s << "\n";
  const long frames_all = labelled[0].frames + labelled[1].frames;
  const long called_all = labelled[0].called + labelled[1].called;
  std::string accuracy = "-";
  if (labelled[0].called > 0 && labelled[1].called > 0)
  {
    const double closed_right = double(labelled[1].closed) / double(labelled[1].called);
    const double open_right = 1.0 - double(labelled[0].closed) / double(labelled[0].called);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", 0.5 * (closed_right + open_right));
    accuracy = buf;
  }
  if (!picture.empty())
  {
    std::string error;
    if (!drawPicture(tiles, pictureFrames, picture, error))
    {
      std::cerr << error << "\n";
      status = 1;
    }
  }
  std::sort(points.begin(), points.end());
  std::cout << "# all hand_points=" << tk::handPointsName(rules.points) << " hand_state=" << tk::handStateName(rules.state)
            << " frames=" << frames_all << " called_share=" << share(called_all, frames_all)
            << " balanced_accuracy=" << accuracy
            << " median_points=" << (points.empty() ? 0 : points[points.size() / 2]) << "\n";
  return status;
}

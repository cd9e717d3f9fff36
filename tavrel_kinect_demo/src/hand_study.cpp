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
// on the other.
//
//   hand_study [--hand-points sphere|hand] [--hand-state ratio|shape] [--frames all|first|second]
//       [--measures] [--relief M] [--noise K] [--band N] [--min-points N] [--min-width M] DIR...
#include <algorithm>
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
               " [--measures] [--relief M] [--noise K] [--band N] [--min-points N] [--min-width M] DIR...\n";
  return 2;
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
  std::string frames = "all";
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
      if (measures && !hands.empty())
      {
        pcl::PointCloud<pcl::PointXYZ> own;
        pcl::fromROSMsg(hands.front().handcloud, own);
        tk::HandShapeMeasures m;
        shape.measure(own, extractor.find(0), m);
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
  std::sort(points.begin(), points.end());
  std::cout << "# all hand_points=" << tk::handPointsName(rules.points) << " hand_state=" << tk::handStateName(rules.state)
            << " frames=" << frames_all << " called_share=" << share(called_all, frames_all)
            << " balanced_accuracy=" << accuracy
            << " median_points=" << (points.empty() ? 0 : points[points.size() / 2]) << "\n";
  return status;
}

/*
 * What the pictures of a run need from its frames while the run goes on:
 * the camera's depth of the latest frames (a ring, by the cloud's stamp),
 * and, for the frames that are key moments so far, their depth and their
 * hands' points, kept until they stop being key moments. At the end, the
 * contact sheet's tiles. Plain C++ over message types: the monitor feeds
 * it; tests feed it by hand.
 */
#ifndef TAVREL_KINECT_DEMO_KEY_FRAMES_H
#define TAVREL_KINECT_DEMO_KEY_FRAMES_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <utility>
#include <vector>

#include <tavrel_kinect_msgs/FrameReport.h>

#include "tavrel_kinect_demo/frame_record.h"
#include "tavrel_kinect_demo/key_moments.h"
#include "tavrel_kinect_demo/run_pictures.h"

namespace tavrel_kinect_demo
{

class KeyFrames
{
public:
  /** Keeps the depth of the latest @p ringFrames camera frames until their reports come. */
  explicit KeyFrames(size_t ringFrames = 150) : ringFrames_(ringFrames) {}

  /**
   * The depth image of the camera's cloud stamped @p stamp (nanoseconds),
   * seen through @p camera; it may come before or after its frame's report.
   */
  void depth(uint64_t stamp, GreyImage image, const Pinhole& camera);
  /**
   * @p run has just taken @p report as its last frame: its depth (when it
   * came) and its hands' points are kept if it is a key moment now, and
   * frames that no longer are one are let go.
   */
  void report(const tavrel_kinect_msgs::FrameReport& report, const RunRecord& run);

  /** The tiles of @p moments (selectKeyMoments(run)), in their order. */
  std::vector<SheetTile> tiles(const RunRecord& run, const std::vector<KeyMoment>& moments) const;

  /** Frames kept for the key moments now. */
  size_t kept() const { return kept_.size(); }

private:
  struct Kept
  {
    uint64_t stamp = 0;
    GreyImage depth;
    Pinhole camera;
    std::array<std::vector<float>, 2> points;  ///< [0] left, [1] right (cloudPoints)
    std::array<bool, 2> hasPoints{ { false, false } };
  };

  size_t ringFrames_;
  std::deque<std::pair<uint64_t, GreyImage>> ring_;  ///< the latest frames' depth, by stamp
  Pinhole camera_;
  std::map<size_t, Kept> kept_;  ///< by frame index in the run
};

}  // namespace tavrel_kinect_demo

#endif  // TAVREL_KINECT_DEMO_KEY_FRAMES_H

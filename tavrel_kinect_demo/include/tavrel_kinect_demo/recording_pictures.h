/*
 * The pictures of a recording played through the detector: a contact sheet
 * of frames picked by what the detector printed (every frame that printed,
 * thinned evenly when there are many, and a few frames evenly spaced over
 * the recording) and the timeline of the whole recording on its own clock.
 */
#ifndef TAVREL_KINECT_DEMO_RECORDING_PICTURES_H
#define TAVREL_KINECT_DEMO_RECORDING_PICTURES_H

#include <array>
#include <string>
#include <vector>

#include "tavrel_kinect_demo/recording.h"
#include "tavrel_kinect_demo/recording_run.h"

namespace tavrel_kinect_demo
{

/** The player's default tile width, pixels: the person, cropped, scaled up about twofold; tiles are 3:4 upright. */
constexpr int kRecordingTileWidth = 270;

/** A played frame with its hand clouds' points ([0] left, [1] right; cloudPoints). */
struct RecordingFrame
{
  PlayedFrame frame;
  std::array<std::vector<float>, 2> points;
};

/**
 * The frames of a sheet, in frame order: every frame that printed something
 * other than blanks (at most @p printedLimit of them, evenly spread over
 * those, the first and the last included) and @p evenly frames spread evenly
 * over the recording, each frame once.
 */
std::vector<size_t> selectSheetFrames(const std::vector<RecordingFrame>& frames, size_t printedLimit, size_t evenly);

/**
 * Draws the contact sheet (selectSheetFrames(frames, 12, 4), each tile with
 * the depth, the published hand points and palms, the tracker's hand joints
 * and the console text, all tiles over the one window around the person in
 * those frames, @p tileWidth wide and a third higher) and the timeline,
 * named after the recording and the
 * rules (rulesTag()): <dir>/<name>_contact_sheet_<rules>.png and
 * <dir>/<name>_timeline_<rules>.png.
 */
bool drawRecordingPictures(const Recording& recording, const std::vector<RecordingFrame>& frames,
                           const std::vector<Rule>& rules, const std::string& dir, int tileWidth,
                           std::string& sheetPath, std::string& timelinePath, std::string& error);

}  // namespace tavrel_kinect_demo

#endif  // TAVREL_KINECT_DEMO_RECORDING_PICTURES_H

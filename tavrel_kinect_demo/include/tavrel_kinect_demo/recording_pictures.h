/*
 * The pictures of a recording played through the detector: a contact sheet
 * of frames picked by what the detector printed (every frame that printed,
 * thinned evenly when there are many, and a few frames evenly spaced over
 * the recording) and the timeline of the whole recording.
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

/** A played frame with its hand clouds' points ([0] left, [1] right; cloudPoints). */
struct RecordingFrame
{
  int index = 0;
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
 * Draws <dir>/<name>_contact_sheet.png (selectSheetFrames(frames, 12, 4),
 * each tile with the depth, the published hand points and palms, the
 * tracker's hand joints and the console text) and <dir>/<name>_timeline.png.
 * With @p zoom above 1 each tile shows 1 / @p zoom of the camera's width and
 * height (more where the hands lie further apart) around the tracker's two
 * hands instead of the whole view.
 */
bool drawRecordingPictures(const Recording& recording, const std::vector<RecordingFrame>& frames,
                           const std::string& dir, int tileWidth, std::string& sheetPath, std::string& timelinePath,
                           std::string& error, double zoom = 1.0);

}  // namespace tavrel_kinect_demo

#endif  // TAVREL_KINECT_DEMO_RECORDING_PICTURES_H

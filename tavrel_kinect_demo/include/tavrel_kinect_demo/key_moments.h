/*
 * The key moments of a demo run, picked from its record for the contact
 * sheet: one frame for each kind of moment the run showed, with the lines
 * of its caption.
 */
#ifndef TAVREL_KINECT_DEMO_KEY_MOMENTS_H
#define TAVREL_KINECT_DEMO_KEY_MOMENTS_H

#include <cstddef>
#include <string>
#include <vector>

#include "tavrel_kinect_demo/frame_record.h"

namespace tavrel_kinect_demo
{

/** The kinds of key moments, in the order the full script shows them. */
enum class MomentKind
{
  kPoseReport,         ///< recognition: the first report of a touched joint
  kHandsTogether,      ///< "HANDSTOGETHER"
  kCalibrationPrompt,  ///< the calibration's first prompt
  kCalibrationFrame,   ///< the calibration's last frame (the arms raised)
  kDrive,              ///< the first drive's strongest command
  kLeftHandOn,         ///< "LHAND 1"
  kDistance,           ///< the first distance mode's last read-out
  kBackToRecognition   ///< the first report after the last mode ended
};

/** "pose report", "hands together", ... as a tile's title. */
const char* momentTitle(MomentKind kind);
/** "pose_report", "hands_together", ...: a name without blanks. */
const char* momentName(MomentKind kind);

/** A frame that is not there. */
constexpr size_t kNoFrame = size_t(-1);

struct KeyMoment
{
  std::vector<MomentKind> kinds;  ///< one, or more when two kinds fell on one frame
  size_t frame = kNoFrame;
  std::string title;                 ///< the kinds' titles
  std::vector<std::string> facts;    ///< time and mode, the hands' states, the velocity command if any
  std::vector<std::string> console;  ///< what the frame printed (consoleLines(), at most four)
};

/**
 * The key moments of @p run in frame order: each kind at most once, kinds
 * that did not happen left out, two kinds on one frame merged into one.
 */
std::vector<KeyMoment> selectKeyMoments(const RunRecord& run);

/**
 * The lines of @p text without the blanks and tabs around them, blank lines
 * left out; past @p limit lines, the last one says how many more there are.
 */
std::vector<std::string> consoleLines(const std::string& text, size_t limit);

}  // namespace tavrel_kinect_demo

#endif  // TAVREL_KINECT_DEMO_KEY_MOMENTS_H

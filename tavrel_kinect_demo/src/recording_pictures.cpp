/*
 * Draws two PNG pictures of a played recording: a contact sheet of selected frames and a timeline
 * of the run. drawRecordingPictures picks frames with selectSheetFrames, cuts each depth image to
 * the window from tileWindow, and joins the tracker's joints and the published hands in one tile.
 * It then replays the frames' text and hands into a RunRecorder and draws the timeline from that
 * record. The sheet is drawn first, and if it fails the timeline is not attempted.
 */
#include "tavrel_kinect_demo/recording_pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <sstream>

#include "tavrel_kinect_demo/run_pictures.h"
#include "tavrel_kinect_demo/run_record.h"
#include "tavrel_kinect_demo/run_timeline.h"

namespace tavrel_kinect_demo
{

namespace
{
// Text made only of spaces, tabs and line ends counts as nothing printed, so such a frame gets no
// priority on the sheet.
bool printed(const std::string& text)
{
  return text.find_first_not_of(" \t\r\n") != std::string::npos;
}

// Trims each line and drops blank ones. The limit has to be at least 1, because the overflow mark
// replaces the last kept line: with limit 4, five lines of text give three lines and "...".
std::vector<std::string> consoleLines(const std::string& text, size_t limit)
{
  std::vector<std::string> lines;
  std::stringstream in(text);
  std::string line;
  while (std::getline(in, line))
  {
    const size_t a = line.find_first_not_of(" \t\r"), b = line.find_last_not_of(" \t\r");
    if (a == std::string::npos)
      continue;
    if (lines.size() == limit)
    {
      lines.back() = "...";
      break;
    }
    lines.push_back(line.substr(a, b - a + 1));
  }
  return lines;
}

const char* stateName(HandState s)
{
  return s == HandState::kOpen ? "open" : s == HandState::kClosed ? "closed" : "unknown";
}

std::string fixed(double v, int digits)
{
  char buf[32];
  std::snprintf(buf, sizeof(buf), "%.*f", digits, v);
  return buf;
}
}  // namespace

// Returns positions in frames, not frame indices, in ascending order. The set merges a frame
// picked by both rules, so the result can be shorter than printedLimit + evenly.
std::vector<size_t> selectSheetFrames(const std::vector<RecordingFrame>& frames, size_t printedLimit, size_t evenly)
{
  std::vector<size_t> printing;
  for (size_t i = 0; i < frames.size(); ++i)
    if (printed(frames[i].frame.console))
      printing.push_back(i);
  std::set<size_t> chosen;
  // Too many printing frames are thinned evenly with the first and last kept: 20 of them at limit
  // 12 use positions k * 19 / 11, that is 0, 1, 3 and so on up to 19. A limit of 1 has its own
  // branch because the divisor would be 0.
  if (printing.size() <= printedLimit)
    chosen.insert(printing.begin(), printing.end());
  else if (printedLimit == 1)
    chosen.insert(printing.front());
  else if (printedLimit > 1)
    for (size_t k = 0; k < printedLimit; ++k)
      chosen.insert(printing[k * (printing.size() - 1) / (printedLimit - 1)]);
  // Takes the middle of each of the equal stretches: 100 frames and evenly = 4 give 12, 37, 62 and
  // 87.
  for (size_t k = 0; k < evenly && !frames.empty(); ++k)
    chosen.insert(std::min(frames.size() - 1, (2 * k + 1) * frames.size() / (2 * evenly)));
  return std::vector<size_t>(chosen.begin(), chosen.end());
}

/**
 * The window of @p camera's image that a tile shows: all of it, or with
 * @p zoom above 1, 1 / zoom of each side (more where both hands need it)
 * around the mean pixel of @p joints' hands, kept inside the image.
 */
RecordingCamera tileWindow(const RecordingCamera& camera, const FrameJoints& joints, double zoom, int& u0, int& v0)
{
  // Set before the early returns, so that the full camera is always paired with a zero offset.
  u0 = v0 = 0;
  if (!(zoom > 1.0))
    return camera;
  double u = 0.0, v = 0.0;
  int n = 0;
  // Pinhole projection of each hand to a pixel; a joint with z of 0 or less has no usable
  // projection and is left out of the mean.
  for (const TrackedJoint& j : { joints[5], joints[8] })  // left_hand, right_hand
    if (j.z > 0.0)
    {
      u += j.x * camera.fx / j.z + camera.cx;
      v += j.y * camera.fy / j.z + camera.cy;
      ++n;
    }
  if (n == 0)
    return camera;
  // Both hands in view with a margin, the camera's shape kept.
  double spread_u = 0.0, spread_v = 0.0;
  // n is 2 only if both joints passed the z test, so these divisions have a positive divisor.
  if (n == 2)
  {
    const TrackedJoint& a = joints[5];
    const TrackedJoint& b = joints[8];
    spread_u = std::fabs(a.x * camera.fx / a.z - b.x * camera.fx / b.z);
    spread_v = std::fabs(a.y * camera.fy / a.z - b.y * camera.fy / b.z);
  }
  const double margin = 0.08 * camera.width;
  // The largest demand wins and applies to both sides. At 640 x 480 with zoom 2 and hands 300
  // pixels apart in u, the margin is 51.2 and (300 + 102.4) / 640 = 0.629 beats 0.5, giving a
  // window of 402 x 301.
  const double scale = std::max({ 1.0 / zoom, (spread_u + 2 * margin) / camera.width, (spread_v + 2 * margin) / camera.height });
  RecordingCamera window = camera;
  window.width = std::min(camera.width, std::max(2, int(camera.width * scale)));
  window.height = std::min(camera.height, std::max(2, int(camera.height * scale)));
  // Centres the window on the mean pixel, then pushes it back inside the image: a mean u of 600
  // with a 320 wide window in a 640 wide image would start at 440 and is held at 320.
  u0 = std::min(std::max(0, int(u / n) - window.width / 2), camera.width - window.width);
  v0 = std::min(std::max(0, int(v / n) - window.height / 2), camera.height - window.height);
  // Moving the principal point by the offset keeps each pixel on its original viewing ray, so
  // points computed from the crop stay where they were in space. The focal lengths do not change,
  // since nothing is resampled.
  window.cx = camera.cx - u0;
  window.cy = camera.cy - v0;
  return window;
}

bool drawRecordingPictures(const Recording& recording, const std::vector<RecordingFrame>& frames,
                           const std::string& dir, int tileWidth, std::string& sheetPath, std::string& timelinePath,
                           std::string& error, double zoom)
{
  const RecordingCamera& camera = recording.camera();
  Pinhole pinhole;
  pinhole.width = camera.width;
  pinhole.height = camera.height;
  pinhole.fx = camera.fx;
  pinhole.fy = camera.fy;
  pinhole.cx = camera.cx;
  pinhole.cy = camera.cy;
  const int tileHeight = std::max(1, tileWidth * camera.height / std::max(1, camera.width));

  std::vector<SheetTile> tiles;
  // At most 16 tiles: up to 12 frames that printed and 4 spread over the recording. Depth and
  // joints are then looked up by f.index, not by the position i.
  for (size_t i : selectSheetFrames(frames, 12, 4))
  {
    const RecordingFrame& f = frames[i];
    SheetTile tile;
    tile.title = "frame " + std::to_string(f.index) + " (" + fixed(f.index / camera.rate, 2) + " s)";
    const FrameJoints& joints = recording.joints(f.index);
    int u0 = 0, v0 = 0;
    const RecordingCamera window = tileWindow(camera, joints, zoom, u0, v0);
    // Copies the window row by row into a packed buffer, because the rows of the full image are
    // camera.width apart while depthCloud is given the window's width.
    std::vector<uint16_t> depth(size_t(window.width) * window.height);
    for (int v = 0; v < window.height; ++v)
      std::copy_n(recording.depth(f.index) + size_t(v + v0) * camera.width + u0, window.width,
                  depth.begin() + ptrdiff_t(v) * window.width);
    // The tile's camera must describe the same crop as its depth image, so size and principal
    // point are replaced after the copy.
    tile.camera = pinhole;
    tile.camera.width = window.width;
    tile.camera.height = window.height;
    tile.camera.cx = window.cx;
    tile.camera.cy = window.cy;
    tile.depth = depthImage(depthCloud(window, depth.data(), CloudLayout::kXyz, ros::Time(), 0), tileWidth, tileHeight);
    std::string facts = f.frame.answered ? "" : "not paired";
    for (int side = 0; side < 2; ++side)
    {
      TileHand hand;
      hand.left = side == 0;
      const TrackedJoint& j = joints[side == 0 ? 5 : 8];  // left_hand, right_hand
      hand.hasJoint = true;
      hand.joint[0] = j.x;
      hand.joint[1] = j.y;
      hand.joint[2] = j.z;
      // The joint comes from the tracker for both sides; state, cloud and palm are filled in only
      // if the detector published that side.
      const auto published = std::find_if(f.frame.hands.begin(), f.frame.hands.end(),
                                          [&](const AnsweredHand& a) { return a.left == hand.left; });
      if (published != f.frame.hands.end())
      {
        hand.state = published->state;
        hand.hasCloud = true;
        hand.points = f.points[size_t(side)];
        hand.hasPalm = true;
        std::copy(published->palm, published->palm + 3, hand.palm);
        facts += std::string(facts.empty() ? "" : ", ") + (hand.left ? "L " : "R ") + stateName(hand.state) + " " +
                 std::to_string(published->points) + " pts";
      }
      tile.hands.push_back(hand);
    }
    // An unanswered frame already carries "not paired", so this text means that a report came but
    // held no hands.
    tile.facts.push_back(facts.empty() ? "no hands published" : facts);
    if (!printed(f.frame.console))
      tile.facts.push_back("(evenly spaced; printed nothing)");
    tile.console = consoleLines(f.frame.console, 4);
    tiles.push_back(tile);
  }
  std::string heading = recording.name();
  if (!camera.actionName.empty())
    heading += ": " + camera.actionName;
  heading += " (" + std::to_string(camera.frames) + " frames; x: the tracker's hand joints, rings: the published palms" +
             (zoom > 1.0 ? "; " + fixed(zoom, 0) + "x around the hands)" : ")");
  sheetPath = dir + "/" + recording.name() + "_contact_sheet.png";
  if (!drawContactSheet(tiles, heading, tileWidth, tileHeight, sheetPath, error))
    return false;

  // The timeline on the recording's own clock: frame k at k / rate, its text just before its hands.
  RunRecorder recorder;
  for (const RecordingFrame& f : frames)
  {
    const double t = f.index / camera.rate;
    if (!f.frame.console.empty())
      recorder.consoleText(t, f.frame.console);
    if (!f.frame.hands.empty())
    {
      std::vector<SeenHand> seen;
      for (const AnsweredHand& a : f.frame.hands)
      {
        SeenHand s;
        s.left = a.left;
        s.state = a.state;
        std::copy(a.palm, a.palm + 3, s.palm);
        seen.push_back(s);
      }
      // Half a millisecond later than the text: at a rate of 30, frame 30 has its text at 1.0 s
      // and its hands at 1.0005 s.
      recorder.frame(t + 0.0005, f.frame.stamp, seen);
    }
  }
  recorder.finish();
  timelinePath = dir + "/" + recording.name() + "_timeline.png";
  return drawTimeline(timelineOf(recorder.record()), heading, kTimelineWidth, kTimelineHeight / 2 + 120, timelinePath,
                      error);
}

}  // namespace tavrel_kinect_demo

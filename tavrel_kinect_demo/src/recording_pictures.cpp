#include "tavrel_kinect_demo/recording_pictures.h"

#include <algorithm>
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
bool printed(const std::string& text)
{
  return text.find_first_not_of(" \t\r\n") != std::string::npos;
}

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
  return s == HandState::kOpen ? "open" : s == HandState::kClosed ? "closed" : "?";
}

std::string fixed(double v, int digits)
{
  char buf[32];
  std::snprintf(buf, sizeof(buf), "%.*f", digits, v);
  return buf;
}
}  // namespace

std::vector<size_t> selectSheetFrames(const std::vector<RecordingFrame>& frames, size_t printedLimit, size_t evenly)
{
  std::vector<size_t> printing;
  for (size_t i = 0; i < frames.size(); ++i)
    if (printed(frames[i].frame.console))
      printing.push_back(i);
  std::set<size_t> chosen;
  if (printing.size() <= printedLimit)
    chosen.insert(printing.begin(), printing.end());
  else if (printedLimit == 1)
    chosen.insert(printing.front());
  else if (printedLimit > 1)
    for (size_t k = 0; k < printedLimit; ++k)
      chosen.insert(printing[k * (printing.size() - 1) / (printedLimit - 1)]);
  for (size_t k = 0; k < evenly && !frames.empty(); ++k)
    chosen.insert(std::min(frames.size() - 1, (2 * k + 1) * frames.size() / (2 * evenly)));
  return std::vector<size_t>(chosen.begin(), chosen.end());
}

bool drawRecordingPictures(const Recording& recording, const std::vector<RecordingFrame>& frames,
                           const std::string& dir, int tileWidth, std::string& sheetPath, std::string& timelinePath,
                           std::string& error)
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
  for (size_t i : selectSheetFrames(frames, 12, 4))
  {
    const RecordingFrame& f = frames[i];
    SheetTile tile;
    tile.title = "frame " + std::to_string(f.index) + " (" + fixed(f.index / camera.rate, 2) + " s)";
    tile.camera = pinhole;
    tile.depth = depthImage(depthCloud(camera, recording.depth(f.index), CloudLayout::kXyz, ros::Time(), 0),
                            tileWidth, tileHeight);
    std::string facts = f.frame.answered ? "" : "not paired";
    const FrameJoints& joints = recording.joints(f.index);
    for (int side = 0; side < 2; ++side)
    {
      TileHand hand;
      hand.left = side == 0;
      const TrackedJoint& j = joints[side == 0 ? 5 : 8];  // left_hand, right_hand
      hand.hasJoint = true;
      hand.joint[0] = j.x;
      hand.joint[1] = j.y;
      hand.joint[2] = j.z;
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
    tile.facts.push_back(facts.empty() ? "no hands published" : facts);
    if (!printed(f.frame.console))
      tile.facts.push_back("(evenly spaced; printed nothing)");
    tile.console = consoleLines(f.frame.console, 4);
    tiles.push_back(tile);
  }
  std::string heading = recording.name();
  if (!camera.actionName.empty())
    heading += ": " + camera.actionName;
  heading += " (" + std::to_string(camera.frames) + " frames; x: the tracker's hand joints, rings: the published palms)";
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
      recorder.frame(t + 0.0005, f.frame.stamp, seen);
    }
  }
  recorder.finish();
  timelinePath = dir + "/" + recording.name() + "_timeline.png";
  return drawTimeline(timelineOf(recorder.record()), heading, kTimelineWidth, kTimelineHeight / 2 + 120, timelinePath,
                      error);
}

}  // namespace tavrel_kinect_demo

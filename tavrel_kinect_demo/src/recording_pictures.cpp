#include "tavrel_kinect_demo/recording_pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "tavrel_kinect_demo/key_moments.h"
#include "tavrel_kinect_demo/run_pictures.h"
#include "tavrel_kinect_demo/run_timeline.h"

namespace tavrel_kinect_demo
{

namespace
{
bool printed(const std::string& text)
{
  return text.find_first_not_of(" \t\r\n") != std::string::npos;
}

std::string fixed(double v, int digits)
{
  char buf[32];
  std::snprintf(buf, sizeof(buf), "%.*f", digits, v);
  return buf;
}

/** A tile's height over its width: upright, as a standing person is. */
constexpr double kTileShape = 4.0 / 3.0;
/** Share of the window's larger side left around the upper body and the hands. */
constexpr double kMargin = 0.12;

/**
 * The window of the tiles: around the upper body (head, shoulders, hips) and
 * every hand (the tracker's hand joints, the palms of published hands with
 * points) of the frames @p shown, shaped like a tile; the whole image when
 * nothing of it is in front of the camera. At 3 m a hand is 10 to 20 of the
 * camera's pixels: cut to this window and scaled up, the hands' points can
 * be told from the body.
 */
ImageWindow handsWindow(const Recording& recording, const Pinhole& camera, const std::vector<size_t>& shown,
                        const std::vector<RecordingFrame>& frames)
{
  double u0 = INFINITY, v0 = INFINITY, u1 = -INFINITY, v1 = -INFINITY;
  auto take = [&](double x, double y, double z) {
    double u, v;
    if (!projectPoint(camera, x, y, z, camera.width, camera.height, u, v))
      return;
    u0 = std::min(u0, u);
    u1 = std::max(u1, u + 1);
    v0 = std::min(v0, v);
    v1 = std::max(v1, v + 1);
  };
  for (size_t i : shown)
  {
    const body_msgs::Skeleton s =
        trackerSkeletons(recording.camera(), recording.joints(frames[i].frame.index), ros::Time(), 0).skeletons.front();
    for (const body_msgs::SkeletonJoint* j : { &s.head, &s.left_shoulder, &s.right_shoulder, &s.left_hip, &s.right_hip,
                                               &s.left_hand, &s.right_hand })
      take(j->position.x, j->position.y, j->position.z);
    for (const SeenHand& h : frames[i].frame.record.hands)
      if (h.points > 0)
        take(h.palm[0], h.palm[1], h.palm[2]);
  }
  if (!(u1 > u0) || !(v1 > v0))
    return wholeImage(camera);
  return windowAround(u0, v0, u1, v1, 1.0 / kTileShape, kMargin);
}

/**
 * The depths of the person in the frames @p shown, from the nearest to the
 * farthest (a hundredth of the pixels left out at either end), so that the
 * greys show the arms in front of the body; the default without depth.
 */
DepthRange personDepths(const Recording& recording, const std::vector<size_t>& shown,
                        const std::vector<RecordingFrame>& frames)
{
  const RecordingCamera& camera = recording.camera();
  std::vector<uint16_t> counts;
  for (size_t i : shown)
  {
    const uint16_t* depth = recording.depth(frames[i].frame.index);
    for (size_t p = 0; p < size_t(camera.width) * size_t(camera.height); ++p)
      if (depth[p] != 0)
        counts.push_back(depth[p]);
  }
  if (counts.size() < 100)
    return DepthRange();
  std::sort(counts.begin(), counts.end());
  DepthRange range;
  range.near = float(counts[counts.size() / 100] * camera.depthUnit);
  range.far = float(counts[counts.size() - 1 - counts.size() / 100] * camera.depthUnit);
  return range;
}

/** <dir>/<name>_<what>_<tag>.png, or without the tag when there is none. */
std::string picturePath(const std::string& dir, const std::string& name, const char* what, const std::string& tag)
{
  return dir + "/" + name + "_" + what + (tag.empty() ? "" : "_" + tag) + ".png";
}
}  // namespace

std::vector<size_t> selectSheetFrames(const std::vector<RecordingFrame>& frames, size_t printedLimit, size_t evenly)
{
  std::vector<size_t> printing;
  for (size_t i = 0; i < frames.size(); ++i)
    if (printed(frames[i].frame.record.console))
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
                           const std::vector<Rule>& rules, const std::string& dir, int tileWidth,
                           std::string& sheetPath, std::string& timelinePath, std::string& error)
{
  const RecordingCamera& camera = recording.camera();
  Pinhole pinhole;
  pinhole.width = camera.width;
  pinhole.height = camera.height;
  pinhole.fx = camera.fx;
  pinhole.fy = camera.fy;
  pinhole.cx = camera.cx;
  pinhole.cy = camera.cy;
  const int tileHeight = int(std::lround(tileWidth * kTileShape));
  const std::vector<size_t> shown = selectSheetFrames(frames, 12, 4);
  const ImageWindow window = handsWindow(recording, pinhole, shown, frames);
  const DepthRange depths = personDepths(recording, shown, frames);

  std::vector<SheetTile> tiles;
  for (size_t i : shown)
  {
    const RecordingFrame& f = frames[i];
    const int k = f.frame.index;
    SheetTile tile;
    tile.title = "frame " + std::to_string(k) + " (" + fixed(k / camera.rate, 2) + " s)";
    tile.camera = pinhole;
    tile.window = window;
    tile.depth = depthImage(depthCloud(camera, recording.depth(k), CloudLayout::kXyz, ros::Time(), 0),
                            tileWidth, tileHeight, window, depths);
    std::string facts = f.frame.answered ? "" : "not paired";
    // The tracker's hand joints, by the skeleton's own fields.
    const body_msgs::Skeleton tracked = trackerSkeletons(camera, recording.joints(k), ros::Time(), 0).skeletons.front();
    for (int side = 0; side < 2; ++side)
    {
      TileHand hand;
      hand.left = side == 0;
      const geometry_msgs::Point& joint = (hand.left ? tracked.left_hand : tracked.right_hand).position;
      hand.hasJoint = true;
      hand.joint[0] = joint.x;
      hand.joint[1] = joint.y;
      hand.joint[2] = joint.z;
      const std::vector<SeenHand>& seen = f.frame.record.hands;
      const auto published =
          std::find_if(seen.begin(), seen.end(), [&](const SeenHand& a) { return a.left == hand.left; });
      if (published != seen.end())
      {
        hand.state = published->state;
        hand.hasCloud = true;
        hand.points = f.points[size_t(side)];
        hand.hasPalm = true;
        std::copy(published->palm, published->palm + 3, hand.palm);
        facts += std::string(facts.empty() ? "" : ", ") + (hand.left ? "L " : "R ") + handStateName(hand.state) +
                 " " + std::to_string(published->points) + " pts";
      }
      tile.hands.push_back(hand);
    }
    tile.facts.push_back(facts.empty() ? "no hands published" : facts);
    if (!printed(f.frame.record.console))
      tile.facts.push_back("(evenly spaced; printed nothing)");
    tile.console = consoleLines(f.frame.record.console, 4);
    tiles.push_back(tile);
  }
  std::string heading = recording.name();
  if (!camera.actionName.empty())
    heading += ": " + camera.actionName;
  heading += " (" + std::to_string(camera.frames) + " frames; " +
             (rules.empty() ? "no frame reported" : rulesText(rules)) + ")";
  const std::string sheetHeading = heading + ": upper body and hands, " + fixed(tileWidth / window.width(), 1) +
                                   "x, depth " + fixed(depths.near, 2) + " to " + fixed(depths.far, 2) + " m";
  const std::string tag = rulesTag(rules);
  sheetPath = picturePath(dir, recording.name(), "contact_sheet", tag);
  if (!drawContactSheet(tiles, sheetHeading, tileWidth, tileHeight, sheetPath, error))
    return false;

  // The timeline on the recording's own clock: frame k at k / rate.
  RunRecord run;
  for (const RecordingFrame& f : frames)
    if (f.frame.answered)
      run.add(f.frame.record, f.frame.rules);
  Timeline timeline = timelineOf(run);
  timeline.clock = "seconds into the recording (frame k at k / " + fixed(camera.rate, 0) + " Hz)";
  timelinePath = picturePath(dir, recording.name(), "timeline", tag);
  return drawTimeline(timeline, heading, kTimelineWidth, kTimelineHeight / 2 + 120, timelinePath, error);
}

}  // namespace tavrel_kinect_demo

/*
 * Keeps depth images and hand points for just the frames that selectKeyMoments picks at present,
 * so a long run doesn't hold every image. Images and frame reports come separately and in either
 * order: depth() parks each image in a short ring and fills a kept frame still waiting for one,
 * while report() searches the ring for the latest frame's image. An equal stamp ties the two
 * together. tiles() finally joins what was kept with the run's records.
 */
#include "tavrel_kinect_demo/key_frames.h"

#include <algorithm>
#include <set>

namespace tavrel_kinect_demo
{

void KeyFrames::depth(uint64_t stamp, GreyImage image, const Pinhole& camera)
{
  camera_ = camera;
  for (auto& k : kept_)
    if (k.second.stamp == stamp && k.second.depth.empty())
    {
      k.second.depth = image;
      k.second.camera = camera;
    }
  ring_.emplace_back(stamp, std::move(image));
  while (ring_.size() > ringFrames_)
    ring_.pop_front();
}

void KeyFrames::report(const tavrel_kinect_msgs::FrameReport& report, const RunRecord& run)
{
  if (run.frames().empty())
    return;
  const size_t latest = run.frames().size() - 1;
  std::set<size_t> wanted;
  for (const KeyMoment& m : selectKeyMoments(run))
    wanted.insert(m.frame);
  // A later frame can change the choice, for instance with a stronger drive command, so frames no
  // longer chosen give up their images here.
  for (auto it = kept_.begin(); it != kept_.end();)
    it = wanted.count(it->first) ? std::next(it) : kept_.erase(it);
  // Hand clouds come with the latest report alone, so a frame is stored now or not at all.
  if (!wanted.count(latest))
    return;
  Kept& k = kept_[latest];
  k.stamp = run.frames()[latest].stamp;
  for (const auto& d : ring_)
    if (d.first == k.stamp)
    {
      k.depth = d.second;
      k.camera = camera_;
    }
  for (const body_msgs::Hand& h : report.hands)
  {
    const size_t side = h.left ? 0 : 1;
    k.points[side] = cloudPoints(h.handcloud);
    k.hasPoints[side] = true;
  }
}

std::vector<SheetTile> KeyFrames::tiles(const RunRecord& run, const std::vector<KeyMoment>& moments) const
{
  std::vector<SheetTile> tiles;
  for (const KeyMoment& m : moments)
  {
    const FrameRecord& f = run.frames()[m.frame];
    const auto kept = kept_.find(m.frame);
    SheetTile tile;
    tile.title = m.title;
    tile.facts = m.facts;
    tile.console = m.console;
    tile.camera = camera_;
    if (kept != kept_.end() && !kept->second.depth.empty())
    {
      tile.depth = kept->second.depth;
      tile.camera = kept->second.camera;
    }
    for (const SeenHand& h : f.hands)
    {
      TileHand hand;
      hand.left = h.left;
      hand.state = h.state;
      const size_t side = h.left ? 0 : 1;
      if (kept != kept_.end() && kept->second.hasPoints[side])
      {
        hand.hasCloud = true;
        hand.points = kept->second.points[side];
      }
      hand.hasPalm = true;
      std::copy(h.palm, h.palm + 3, hand.palm);
      tile.hands.push_back(hand);
    }
    tiles.push_back(tile);
  }
  return tiles;
}

}  // namespace tavrel_kinect_demo

/*
 * After the hand search: which of its points a hand record keeps, and what
 * the rules after the search know of the hand. The extractor holds one
 * HandPointsCut, made once from its HandPointsRule.
 */
#ifndef TAVREL_KINECT_HAND_POINTS_H
#define TAVREL_KINECT_HAND_POINTS_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <pcl/point_types.h>

#include "tavrel_kinect/hand_rules.h"
#include "tavrel_kinect/scan_types.h"

namespace tavrel_kinect
{

/** What a rule after the hand search knows of the hand besides its points, metres in the cloud's frame. */
struct HandFind
{
  uint32_t width = 0;    ///< of the cloud the points came from
  uint32_t height = 0;   ///< of that cloud: 1 for an unorganised cloud
  pcl::PointXYZ hand;    ///< the tracker's hand joint
  pcl::PointXYZ centre;  ///< the centre of the last search
  bool has_forearm = false;  ///< the elbow is tracked, and both joints are finite and far enough apart
  double forearm[3] = { 0.0, 0.0, 0.0 };  ///< with has_forearm: the unit direction from the elbow to the hand

  /** Sets has_forearm and forearm from an elbow at @p elbow, tracked or not, at least @p min_length from hand. */
  void setForearm(const pcl::PointXYZ& elbow, bool elbow_tracked, double min_length);
  /** How far @p p lies past the hand joint along the forearm (has_forearm only). */
  double pastHand(const pcl::PointXYZ& p) const;
};

/** Keeps a hand's own points of what the search selected. */
class HandPointsCut
{
public:
  virtual ~HandPointsCut() = default;
  virtual std::unique_ptr<HandPointsCut> clone() const = 0;

  /** What the points given to cut() must carry in their fourth float. */
  virtual PointTag tag() const = 0;

  /**
   * Moves the kept points of the first @p count of @p points (the last
   * search's, in index order, finite, tagged as tag() says) to the front in
   * the same order, their fourth float 1, and returns how many.
   */
  virtual size_t cut(const HandFind& find, pcl::PointXYZ* points, size_t count) = 0;
};

/**
 * The hand's own points (HandPointsRule::kHand): of the search's points,
 * those joined to the point that the camera sees nearest the tracker's hand
 * joint (the least distance from the joint's line of sight) by a chain of
 * neighbours on one surface, in the camera's image (neighbouring pixels, an
 * organised cloud) or, in an unorganised cloud or one whose points do not
 * lie together in its image, in space (points closer than the depth step);
 * then, along a known forearm (HandFind::has_forearm), none further than
 * wristBehindHand behind the hand joint (without a tracked elbow, the
 * search's sphere alone bounds the hand). The record's palm stays the centre
 * of the last search, so that whatever reads the palms (the depth touch
 * rules, the markers) finds them where the default puts them.
 */
class HandCut : public HandPointsCut
{
public:
  explicit HandCut(const HandCutSettings& settings = HandCutSettings()) : settings_(settings) {}
  std::unique_ptr<HandPointsCut> clone() const override { return std::make_unique<HandCut>(*this); }
  PointTag tag() const override { return PointTag::kIndex; }
  size_t cut(const HandFind& find, pcl::PointXYZ* points, size_t count) override;

  const HandCutSettings& settings() const { return settings_; }
  /** Whether the latest cut() joined the points in the image (else in space). */
  bool joinedInImage() const { return in_image_; }

private:
  /** The largest depth difference of two neighbours on one surface at depth @p z, metres. */
  double depthStep(double z) const;
  /** Marks in joined_ the points joined to @p seed in the image; false where the image cannot hold them. */
  bool joinInImage(const HandFind& find, const pcl::PointXYZ* points, size_t count, size_t seed);
  void joinInSpace(const pcl::PointXYZ* points, size_t count, size_t seed);

  HandCutSettings settings_;
  bool in_image_ = false;
  // Scratch kept between hands so that a frame allocates nothing new.
  std::vector<int32_t> grid_;
  std::vector<std::pair<uint32_t, uint32_t>> cell_;
  std::vector<float> step_;
  std::vector<uint32_t> queue_;
  std::vector<uint8_t> joined_;
  std::vector<std::pair<uint64_t, uint32_t>> cells_;
};

/** The cut of @p rule: every point (kSphere) or HandCut. */
std::unique_ptr<HandPointsCut> makeHandPointsCut(HandPointsRule rule, const HandCutSettings& settings);

}  // namespace tavrel_kinect

#endif  // TAVREL_KINECT_HAND_POINTS_H

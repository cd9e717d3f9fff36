/*
 * Open, closed or neither: what a hand record's `state` says. The extractor
 * holds one HandStateCall, made once from its HandStateRule.
 */
#ifndef TAVREL_KINECT_HAND_STATE_H
#define TAVREL_KINECT_HAND_STATE_H

#include <memory>
#include <vector>

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include "tavrel_kinect/hand_points.h"
#include "tavrel_kinect/hand_rules.h"

namespace tavrel_kinect
{

/** The `state` of a hand that the rule cannot call (HandStateRule::kShape only). */
constexpr char kUnknownHandState[] = "";

/** Calls a hand's points open or closed. */
class HandStateCall
{
public:
  virtual ~HandStateCall() = default;
  virtual std::unique_ptr<HandStateCall> clone() const = 0;
  /** kOpenHandState, kClosedHandState or kUnknownHandState for @p points, the record's own (finite, w 1). */
  virtual const char* call(const pcl::PointCloud<pcl::PointXYZ>& points, const HandFind& find) = 0;
};

/** What HandShape measures of a hand's points, metres. */
struct HandShapeMeasures
{
  size_t points = 0;
  double width = 0.0;     ///< square root of the middle variance: the spread across
  double deviation = 0.0;  ///< median distance of the points from their plane (the least-variance one)
  double relief = 0.0;     ///< the deviation that a fist shows at the hand's distance
  double band = 0.0;       ///< half the width of the unknown band around relief
  double distance = 0.0;   ///< of the points' centroid from the camera
  bool has_reach = false;  ///< whether the forearm is known
  double reach = 0.0;      ///< the farthest point past the hand joint along the forearm
  const char* flatness = kUnknownHandState;  ///< the call of the flatness alone
  const char* by_reach = kUnknownHandState;  ///< the call of the reach alone
};

/**
 * The call of HandStateRule::kShape (thresholds in HandShapeSettings): a
 * flat hand (its points within a small deviation of a plane) is open, one
 * with a fist's relief closed; with a tracked forearm, a hand whose points
 * reach far past the hand joint is open, one that stops short closed. Too
 * few points, points too narrow to lie on a plane of their own (a hand seen
 * edge-on), a deviation within the band around the relief, and two cues
 * that disagree leave it unknown.
 */
class HandShape : public HandStateCall
{
public:
  explicit HandShape(const HandShapeSettings& settings = HandShapeSettings()) : settings_(settings) {}
  std::unique_ptr<HandStateCall> clone() const override { return std::make_unique<HandShape>(*this); }
  const char* call(const pcl::PointCloud<pcl::PointXYZ>& points, const HandFind& find) override;

  /** Measures @p points and returns the call; @p measures gets what it decided on. */
  const char* measure(const pcl::PointCloud<pcl::PointXYZ>& points, const HandFind& find,
                      HandShapeMeasures& measures);
  const HandShapeSettings& settings() const { return settings_; }

private:
  HandShapeSettings settings_;
  std::vector<float> deviations_;  // scratch
};

/** The call of @p rule: classifyHand() (kRatio) or HandShape. */
std::unique_ptr<HandStateCall> makeHandStateCall(HandStateRule rule, const HandShapeSettings& settings);

}  // namespace tavrel_kinect

#endif  // TAVREL_KINECT_HAND_STATE_H

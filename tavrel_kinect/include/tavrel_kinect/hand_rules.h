/*
 * The rules a user picks for the hands, fixed when a detector is made: which
 * of the cloud's points become a hand's cloud (HandPointsRule) and what calls
 * the hand open or closed (HandStateRule), with their names and thresholds.
 * The reasons for every number: doc/real_hands.md.
 */
#ifndef TAVREL_KINECT_HAND_RULES_H
#define TAVREL_KINECT_HAND_RULES_H

#include <string>

namespace tavrel_kinect
{

/** Which points a hand record keeps. */
enum class HandPointsRule
{
  kSphere,  ///< every point of the last 0.1 m search (the default)
  kHand     ///< of those, the hand's own (HandCut)
};

/** What calls a hand open or closed. */
enum class HandStateRule
{
  kRatio,  ///< the second over the largest variance of its points (the default; classifyHand())
  kShape   ///< how flat its points lie and how far they reach past the hand joint; may answer neither (HandShape)
};

/** "sphere" or "hand" into @p rule; false (and @p rule unchanged) for any other name. */
bool parseHandPoints(const std::string& name, HandPointsRule& rule);
const char* handPointsName(HandPointsRule rule);
/** "ratio" or "shape" into @p rule; false (and @p rule unchanged) for any other name. */
bool parseHandState(const std::string& name, HandStateRule& rule);
const char* handStateName(HandStateRule rule);

/**
 * The thresholds of HandPointsRule::kHand, metres. Two neighbouring points
 * lie on one surface when their depths differ by less than
 * max(minDepthStep, depthSteps x depthStepPerMetre2 x z^2), z the farther
 * depth; the hand ends wristBehindHand behind the tracker's hand joint along
 * the forearm, where the elbow is tracked.
 */
struct HandCutSettings
{
  double minDepthStep = 0.01;         ///< metres
  double depthSteps = 2.0;            ///< depth steps of the camera
  double depthStepPerMetre2 = 2.85e-3;  ///< a Kinect v1's depth step at z metres: this x z^2 (1/metre)
  double wristBehindHand = 0.07;      ///< metres along the forearm; 0: no cut at the wrist
};

/**
 * The thresholds of HandStateRule::kShape. A hand is not called with fewer
 * than minPoints points or when their spread across (the square root of the
 * middle variance) is below minWidth. Flatness: half the points lie within
 * the median deviation of their plane; a fist's relief gives at least
 * fistRelief, widened for the camera's noise at the hand's distance d to
 * sqrt(fistRelief^2 + (noisePerMetre2 x d^2)^2), and the call stays unknown
 * within bandErrors standard errors of the median deviation around that.
 * Reach (with a tracked elbow): how far the points reach past the tracker's
 * hand joint along the forearm; a fist's knuckles less than fistReach, open
 * fingers at least openReach. Where both speak and disagree, unknown.
 */
struct HandShapeSettings
{
  int minPoints = 20;
  double minWidth = 0.01;           ///< metres (a standard deviation)
  double fistRelief = 0.0037;       ///< metres (a median deviation)
  double noisePerMetre2 = 1.0e-3;   ///< the median deviation of the depth noise at d metres: this x d^2 (1/metre)
  double bandErrors = 1.0;          ///< standard errors; 0: no band
  double fistReach = 0.05;          ///< metres
  double openReach = 0.08;          ///< metres
};

/** The hand rules a detector runs with; the defaults are the standard behaviour. */
struct HandRules
{
  HandPointsRule points = HandPointsRule::kSphere;
  HandStateRule state = HandStateRule::kRatio;
  HandCutSettings cut;
  HandShapeSettings shape;
};

}  // namespace tavrel_kinect

#endif  // TAVREL_KINECT_HAND_RULES_H

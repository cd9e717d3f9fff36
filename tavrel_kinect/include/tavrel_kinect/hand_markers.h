/*
 * rviz markers of the hands one frame found: where each palm ended up and
 * whether the hand is open or closed, the reach of the hand search, the
 * forearm, and a label with the state and the detector's mode. Plain
 * message building: no ROS runtime.
 */
#ifndef TAVREL_KINECT_HAND_MARKERS_H
#define TAVREL_KINECT_HAND_MARKERS_H

#include <visualization_msgs/MarkerArray.h>

#include "tavrel_kinect/frame_outputs.h"
#include "tavrel_kinect/mode.h"

namespace tavrel_kinect
{

/**
 * Marker namespaces. Each hand has one marker in each, with the id of its
 * side (kLeftMarkerId or kRightMarkerId).
 */
constexpr char kPalmMarkers[] = "palm";
constexpr char kSearchMarkers[] = "search_radius";
constexpr char kForearmMarkers[] = "forearm";
constexpr char kLabelMarkers[] = "label";
constexpr int kLeftMarkerId = 0;
constexpr int kRightMarkerId = 1;

/** Diameter of the palm sphere, metres. */
constexpr double kPalmMarkerDiameter = 0.04;
/** Width of the forearm line, metres. */
constexpr double kForearmMarkerWidth = 0.015;
/** Height of the label's letters, metres. */
constexpr double kLabelHeight = 0.07;
/**
 * The label stands this far from the palm along -y, metres: above the hand
 * in a camera's optical frame (y down), clear of the search sphere.
 */
constexpr double kLabelOffset = 0.15;

/** The hand sides whose markers were sent last. */
struct MarkedSides
{
  bool left = false;
  bool right = false;
};

/** "recognition", "calibration" or "distance". */
const char* modeName(Mode mode);

/**
 * The markers of @p summary's hands, each in the header (frame and stamp)
 * of the frame's cloud. Per hand, in this order:
 * - kPalmMarkers: a sphere kPalmMarkerDiameter across at the palm
 *   (`palm.translation`), green when the hand is open (`state`
 *   kOpenHandState), red when it is closed (kClosedHandState), grey when
 *   the state rule could not tell (any other `state`, kUnknownHandState);
 * - kSearchMarkers: a translucent sphere of the same colour with radius
 *   kHandSearchRadius around the palm, the last search of the hand's points;
 * - kForearmMarkers: a line from the elbow (`arm`) to the palm, orange for
 *   the left hand and blue for the right, as their clouds in the demo's rviz
 *   view;
 * - kLabelMarkers: white text, "open", "closed" or "unknown" and, on a
 *   second line, modeName() of the mode after the frame, kLabelOffset above
 *   the palm.
 *
 * A hand whose palm is not finite gets no markers (rviz refuses them) and
 * counts as not shown; an elbow that is not finite turns the forearm into a
 * DELETE. Then, for each side set in @p marked that this frame does not
 * show, a DELETE for each of its four markers, so that a lost hand's markers
 * do not stay behind. @p marked becomes the sides this frame shows. With no
 * hand to show and none to delete, the array is empty.
 */
visualization_msgs::MarkerArray handMarkers(const FrameSummary& summary, MarkedSides& marked);

}  // namespace tavrel_kinect

#endif  // TAVREL_KINECT_HAND_MARKERS_H

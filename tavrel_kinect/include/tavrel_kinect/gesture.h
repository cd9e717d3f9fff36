/*
 * Gesture interpretation: the per-arm gesture records, their reaction to
 * pose events, and the touch predicates used by pose recognition.
 */
#ifndef TAVREL_KINECT_GESTURE_H
#define TAVREL_KINECT_GESTURE_H

#include <pcl/point_types.h>

#include "tavrel_kinect/common.h"

namespace tavrel_kinect
{

/** Sets state1 ... state10 of @p s to 99 (idle) and `full` to 0. */
void cleanState(stateMachine& s);

/**
 * Delivers pose event @p a (0 head, 4..14 a joint-table index, 100 hands
 * together) to an arm record; may switch the process-wide mode flags and
 * print a notice.
 */
void eventState(stateMachine& state, unsigned a);

/** Distance of @p a and @p b in the x-y plane below 0.06 (metres). */
bool pointComparison(pcl::PointXYZ a, pcl::PointXYZ b);

/** Distance of @p a and @p b in the x-y plane below 0.09 (metres). */
bool pointComparisonHead(pcl::PointXYZ a, pcl::PointXYZ b);

/** Distance of @p a and @p b in space below 0.09 (metres). */
bool pointComparisonHands(pcl::PointXYZ a, pcl::PointXYZ b);

}  // namespace tavrel_kinect

#endif  // TAVREL_KINECT_GESTURE_H

/*
 * Open or closed: the shape of a hand's points.
 */
#ifndef TAVREL_KINECT_HAND_CLASSIFIER_H
#define TAVREL_KINECT_HAND_CLASSIFIER_H

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

namespace tavrel_kinect
{

/** The `state` of a closed hand. */
constexpr char kClosedHandState[] = "Saka zatvorena";
/** The `state` of an open hand. */
constexpr char kOpenHandState[] = "Saka otvorena";

/**
 * Classifies a hand's points by a principal-component analysis: closed
 * (kClosedHandState) when the second largest variance is below 0.4 of the
 * largest, that is when the points stretch along one direction; open
 * (kOpenHandState) otherwise. A cloud that is not dense contributes only its
 * finite points. Empty and degenerate clouds (no finite point, all points
 * coincident, a non-finite point in a cloud marked dense) are open.
 */
const char* classifyHand(const pcl::PointCloud<pcl::PointXYZ>& cloud);

}  // namespace tavrel_kinect

#endif  // TAVREL_KINECT_HAND_CLASSIFIER_H

/*
 * Open or closed: the shape of a hand's points.
 */
#ifndef TAVREL_KINECT_HAND_CLASSIFIER_H
#define TAVREL_KINECT_HAND_CLASSIFIER_H

#include <Eigen/Core>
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

/**
 * The covariance of @p cloud's points about @p centroid, divided by their
 * number, bit for bit as pcl::computeCovarianceMatrixNormalized() gives it
 * (the same float products and sums in the same order), without that
 * function's store and reload of every point. Counts every point of a dense
 * cloud and the finite ones of another; returns the count and leaves
 * @p covariance untouched when it is 0.
 */
unsigned handCovariance(const pcl::PointCloud<pcl::PointXYZ>& cloud, const Eigen::Vector4f& centroid,
                        Eigen::Matrix3f& covariance);

}  // namespace tavrel_kinect

#endif  // TAVREL_KINECT_HAND_CLASSIFIER_H

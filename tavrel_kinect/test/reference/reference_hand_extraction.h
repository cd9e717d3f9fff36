/*
 * The reference implementation of hand extraction: the straightforward
 * form, which converts the whole cloud and scans every point in each of the
 * four searches. HandExtractor must give bit-identical records; the tests,
 * the benchmark and the fuzzer hold it against this form. It states the
 * search radius, the selection rule, the re-centring and the classifier
 * itself instead of sharing the detector's, so that a fault there shows.
 */
#ifndef TAVREL_KINECT_TEST_REFERENCE_HAND_EXTRACTION_H
#define TAVREL_KINECT_TEST_REFERENCE_HAND_EXTRACTION_H

#include <vector>

#include <body_msgs/Hand.h>
#include <body_msgs/Skeleton.h>
#include <pcl/point_cloud.h>
#include <pcl/point_types.h>
#include <sensor_msgs/PointCloud2.h>

namespace tavrel_kinect
{

struct HandCutSettings;
struct HandRules;

namespace reference
{

/**
 * Radius search by a scan of every point: @p indices receives, in increasing
 * order, the indices of the points strictly closer than @p radius to
 * @p centre (box test, inscribed cube, squared distance). Points with a non-finite coordinate are
 * never selected; a non-finite centre selects nothing. @p indices is cleared
 * first and keeps its capacity.
 */
void radiusSearch(const pcl::PointCloud<pcl::PointXYZ>& cloud, const pcl::PointXYZ& centre, double radius,
                  std::vector<int>& indices);

/**
 * The points of @p in listed in @p indices, in list order, as one row
 * (width = number of points, height 1), with the density flag and header of
 * @p in. Indices outside the cloud are skipped.
 */
void copyPoints(const pcl::PointCloud<pcl::PointXYZ>& in, const std::vector<int>& indices,
                pcl::PointCloud<pcl::PointXYZ>& out);

/**
 * pcl::fromROSMsg, except that a message without points never reaches the
 * library (which takes a reference to the first point even when there is
 * none). The result is the same: no points, the message's header, width,
 * height and density flag.
 */
void fromCloudMessage(const sensor_msgs::PointCloud2& msg, pcl::PointCloud<pcl::PointXYZ>& cloud);

/** Sets @p hand's `state` from its `handcloud` (converted, then classified by the library's
 * principal-component analysis: closed below a variance ratio of 0.4). */
void classifyHandCloud(body_msgs::Hand& hand);

/**
 * Cuts the hand's points out of @p cloud by the four searches around the
 * record's palm translation and elbow (`arm`). Writes `handcloud`,
 * `palm.translation` (the last search centre), `state`, `thumb` (-1),
 * `stamp` and the hand cloud's header. @p cloud must have passed
 * checkCloudLayout().
 */
void extractHandCloud(body_msgs::Hand& hand, const sensor_msgs::PointCloud2& cloud);

/** The records HandExtractor::extract() appends, built the straightforward way. */
void extractHands(const body_msgs::Skeleton& skeleton, const sensor_msgs::PointCloud2& cloud,
                  std::vector<body_msgs::Hand>& hands);

/**
 * The hand's own points of a search, the straightforward way: every two of
 * the search's points tested for a link. @p indices are the search's points
 * of @p cloud (a @p width x @p height image), in increasing order; @p kept
 * receives those that HandPointsRule::kHand keeps, in the same order: the
 * points joined to the one nearest the line of sight through @p joint (the
 * first of equals; nearest @p centre when the joint gives no line) by a
 * chain of links, then none farther than @p settings' wristBehindHand
 * behind the joint along the forearm from @p elbow (when @p elbow_tracked and
 * at least 0.05 m from the joint). Two points are linked as neighbours in
 * the image (rows and columns at most 1 apart) whose depths differ by less
 * than the larger of their depth steps, when the image holds the search's
 * points together (the cloud has rows, and their bounding box has at most
 * 16 cells a point and 65536 more, counting one cell all round); otherwise
 * as points in space closer than the depth step of the farther one.
 */
void cutHand(const pcl::PointCloud<pcl::PointXYZ>& cloud, uint32_t width, uint32_t height,
             const std::vector<int>& indices, const pcl::PointXYZ& joint, const pcl::PointXYZ& centre,
             const pcl::PointXYZ& elbow, bool elbow_tracked, const HandCutSettings& settings, std::vector<int>& kept);

/**
 * The records HandExtractor::extract() appends under @p rules: the default
 * records, their points cut by cutHand() under HandPointsRule::kHand, their
 * state called by the detector's HandShape under HandStateRule::kShape (the
 * forearm as cutHand() takes it) and by the classifier above otherwise.
 */
void extractHandsUnder(const HandRules& rules, const body_msgs::Skeleton& skeleton,
                       const sensor_msgs::PointCloud2& cloud, std::vector<body_msgs::Hand>& hands);

}  // namespace reference
}  // namespace tavrel_kinect

#endif  // TAVREL_KINECT_TEST_REFERENCE_HAND_EXTRACTION_H

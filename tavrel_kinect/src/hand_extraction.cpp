#include "tavrel_kinect/hand_extraction.h"

#include <algorithm>

#include <pcl/common/centroid.h>
#include <pcl/common/eigen.h>
#include <pcl_conversions/pcl_conversions.h>

namespace tavrel_kinect
{

const char* const kHandClosed = "Saka zatvorena";
const char* const kHandOpen = "Saka otvorena";

namespace
{
/** Joint confidence below which a joint counts as not tracked. */
const float kMinJointConfidence = 0.5f;
/** A hand is closed when its second variance is below this fraction of its largest. */
const double kClosedHandRatio = 0.4;

/** Builds the record of one tracked hand and appends it; returns the appended record. */
body_msgs::Hand& appendHand(const body_msgs::SkeletonJoint& handJoint, const body_msgs::SkeletonJoint& elbow,
                            bool left, const sensor_msgs::PointCloud2& cloud, body_msgs::Hands& handsmsg)
{
  body_msgs::Hand record;
  record.arm = elbow.position;
  record.palm = pointToTransform(handJoint.position);
  getHandCloud(record, cloud);
  handsmsg.hands.push_back(record);
  handsmsg.hands.back().left = left;
  return handsmsg.hands.back();
}
/**
 * pcl::fromROSMsg, except that a message without points never reaches the
 * library: it takes a reference to the first point even when there is none
 * (undefined behaviour on an empty vector). The result is the same: no
 * points, the message's header, width, height and density flag.
 */
void fromCloudMessage(const sensor_msgs::PointCloud2& msg, pcl::PointCloud<pcl::PointXYZ>& cloud)
{
  if (uint64_t(msg.width) * msg.height != 0)
  {
    pcl::fromROSMsg(msg, cloud);
    return;
  }
  cloud.clear();
  pcl_conversions::toPCL(msg.header, cloud.header);
  cloud.width = msg.width;
  cloud.height = msg.height;
  cloud.is_dense = msg.is_dense == 1;
}

/** Writes each tracked shoulder's position, rounded to float, into its side of @p shoulders. */
void captureShoulders(const body_msgs::Skeleton& skel, PointPair& shoulders)
{
  if (isJointGood(skel.left_shoulder))
    PointConversion(skel.left_shoulder.position, shoulders.first);
  if (isJointGood(skel.right_shoulder))
    PointConversion(skel.right_shoulder.position, shoulders.second);
}
}  // namespace

bool isJointGood(const body_msgs::SkeletonJoint& joint)
{
  return !(joint.confidence < kMinJointConfidence);
}

geometry_msgs::Transform pointToTransform(geometry_msgs::Point p)
{
  geometry_msgs::Transform t;
  t.translation.x = p.x;
  t.translation.y = p.y;
  t.translation.z = p.z;
  t.rotation.x = 0.0;
  t.rotation.y = 0.0;
  t.rotation.z = 0.0;
  t.rotation.w = 0.0;
  return t;
}

pcl::PointXYZ eigenToPclPoint(const Eigen::Vector4f& v)
{
  pcl::PointXYZ p;
  p.x = v.x();
  p.y = v.y();
  p.z = v.z();
  return p;
}

pcl::PointXYZ addVector(const Eigen::Vector4f& C, geometry_msgs::Point A, geometry_msgs::Vector3 B, double scale)
{
  Eigen::Vector4f out = C;
  out.x() = static_cast<float>(C.x() + scale * (B.x - A.x));
  out.y() = static_cast<float>(C.y() + scale * (B.y - A.y));
  out.z() = static_cast<float>(C.z() + scale * (B.z - A.z));
  return eigenToPclPoint(out);
}

void getSubCloud(pcl::PointCloud<pcl::PointXYZ>& cloudin, std::vector<int>& ind,
                 pcl::PointCloud<pcl::PointXYZ>& cloudout, bool use_positive)
{
  const int n = static_cast<int>(cloudin.size());
  cloudout.clear();
  if (use_positive)
  {
    cloudout.reserve(ind.size());
    for (int i : ind)
      if (i >= 0 && i < n)
        cloudout.push_back(cloudin.points[i]);
  }
  else
  {
    std::vector<bool> listed(cloudin.size(), false);
    for (int i : ind)
      if (i >= 0 && i < n)
        listed[i] = true;
    for (int i = 0; i < n; ++i)
      if (!listed[i])
        cloudout.push_back(cloudin.points[i]);
  }
  cloudout.width = static_cast<uint32_t>(cloudout.size());
  cloudout.height = 1;
  cloudout.is_dense = cloudin.is_dense;
  cloudout.header = cloudin.header;
}

void getHandCloud(body_msgs::Hand& hand, const sensor_msgs::PointCloud2& fullcloud)
{
  pcl::PointCloud<pcl::PointXYZ> cloudin;
  fromCloudMessage(fullcloud, cloudin);

  std::vector<int> inds;
  pcl::PointXYZ handpos;
  PointConversion(hand.palm.translation, handpos);
  NNN(cloudin, handpos, inds, kHandSearchRadius);

  Eigen::Vector4f handcentroid;
  for (int pass = 0; pass < kHandRecentringPasses; ++pass)
  {
    // The library leaves the centroid untouched for an empty selection; the
    // search then restarts from the forearm offset alone.
    handcentroid.setZero();
    pcl::compute3DCentroid(cloudin, inds, handcentroid);
    handpos = addVector(handcentroid, hand.arm, hand.palm.translation, kForearmOffsetScale);
    NNN(cloudin, handpos, inds, kHandSearchRadius);
  }

  pcl::PointCloud<pcl::PointXYZ> handcloud;
  getSubCloud(cloudin, inds, handcloud, true);
  pcl::toROSMsg(handcloud, hand.handcloud);
  PointConversion(handpos, hand.palm.translation);
  getEigens(hand);
  hand.thumb = -1;
  hand.stamp = fullcloud.header.stamp;
  hand.handcloud.header = fullcloud.header;
}

void getEigens(body_msgs::Hand& hand)
{
  pcl::PointCloud<pcl::PointXYZ> cloud;
  fromCloudMessage(hand.handcloud, cloud);
  hand.state = classifyHand(cloud);
}

const char* classifyHand(const pcl::PointCloud<pcl::PointXYZ>& cloud)
{
  // An empty cloud, or one without a finite point, has an undefined ratio
  // (0 / 0), which never counts as closed. The library leaves the matrices
  // unset in these cases, so they end here.
  if (cloud.empty())
    return kHandOpen;
  // The mean is summed in double: a float sum of n equal coordinates need not
  // divide back to that coordinate, and coincident points must keep a spread
  // of exactly zero instead of becoming a one-ulp "line" (a closed hand).
  Eigen::Vector4d centroid_sum = Eigen::Vector4d::Zero();
  pcl::compute3DCentroid(cloud, centroid_sum);
  const Eigen::Vector4f centroid = centroid_sum.cast<float>();
  Eigen::Matrix3f cov = Eigen::Matrix3f::Zero();
  if (pcl::computeCovarianceMatrixNormalized(cloud, centroid, cov) == 0)
    return kHandOpen;

  Eigen::Matrix3f eigen_vectors;
  Eigen::Vector3f eigen_values;
  pcl::eigen33(cov, eigen_vectors, eigen_values);
  const float ratio = eigen_values(1) / eigen_values(2);
  return ratio < kClosedHandRatio ? kHandClosed : kHandOpen;
}

void getHandPos(const body_msgs::Hand& hand, pcl::PointXYZ& hand1)
{
  hand1.x = static_cast<float>(hand.palm.translation.x);
  hand1.y = static_cast<float>(hand.palm.translation.y);
  hand1.z = static_cast<float>(hand.palm.translation.z);
}

void getHands(const body_msgs::Skeleton& skel, const sensor_msgs::PointCloud2& cloud, body_msgs::Hands& handsmsg)
{
  if (isJointGood(skel.left_hand))
    appendHand(skel.left_hand, skel.left_elbow, true, cloud, handsmsg);
  if (isJointGood(skel.right_hand))
    appendHand(skel.right_hand, skel.right_elbow, false, cloud, handsmsg);
}

void getHands(const body_msgs::Skeleton& skel, const sensor_msgs::PointCloud2& cloud, body_msgs::Hands& handsmsg,
              PointPair& var, PointPair& shoulders)
{
  if (isJointGood(skel.left_hand))
    getHandPos(appendHand(skel.left_hand, skel.left_elbow, true, cloud, handsmsg), var.first);
  if (isJointGood(skel.right_hand))
    getHandPos(appendHand(skel.right_hand, skel.right_elbow, false, cloud, handsmsg), var.second);
  captureShoulders(skel, shoulders);
}

void repeatHands(const body_msgs::Skeleton& skel, body_msgs::Hands& handsmsg, size_t count, PointPair& var,
                 PointPair& shoulders)
{
  const size_t first = handsmsg.hands.size() - std::min(count, handsmsg.hands.size());
  const size_t end = handsmsg.hands.size();
  handsmsg.hands.reserve(end + (end - first));
  for (size_t i = first; i < end; ++i)
  {
    handsmsg.hands.push_back(handsmsg.hands[i]);
    getHandPos(handsmsg.hands.back(), handsmsg.hands.back().left ? var.first : var.second);
  }
  captureShoulders(skel, shoulders);
}

}  // namespace tavrel_kinect

// The detector's rviz markers over a real master, for an open and a closed
// hand: markers at the palms the detector publishes in "hands", in the
// colours of their states; DELETEs when a hand is lost; and nothing built
// while nobody subscribes. The same test node runs against the standalone
// node and against the nodelet (~detector_process names the process whose
// publisher is looked at).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <body_msgs/Hands.h>
#include <body_msgs/Skeletons.h>
#include <ros/ros.h>
#include <sensor_msgs/PointCloud2.h>
#include <visualization_msgs/MarkerArray.h>

#include "tavrel_kinect/hand_classifier.h"

#include "ros_support.h"

namespace
{

using namespace tavrel_kinect::test;
using visualization_msgs::Marker;
using visualization_msgs::MarkerArray;

const char* const kMarkersTopic = "/hand_markers";
const Eigen::Vector3f kLeftHand(-0.3f, 0.0f, 1.5f);
const Eigen::Vector3f kRightHand(0.3f, 0.0f, 1.5f);

/** An open left hand (a square patch) and a closed right hand (a strip three times as long as wide). */
sensor_msgs::PointCloud2 handsCloud()
{
  std::vector<pcl::PointXYZ> points = grid(11, 11, 0.01f, kLeftHand);
  const std::vector<pcl::PointXYZ> right = grid(15, 5, 0.01f, kRightHand);
  points.insert(points.end(), right.begin(), right.end());
  return makeCloud(points);
}

/** The hands of handsCloud(), each tracked or not, the elbows behind and below them. */
body_msgs::Skeleton person(bool left, bool right)
{
  body_msgs::Skeleton s;
  setJoint(s.left_hand, kLeftHand.x(), kLeftHand.y(), kLeftHand.z(), left ? 1.0f : 0.0f);
  setJoint(s.left_elbow, kLeftHand.x(), kLeftHand.y() + 0.3, kLeftHand.z() + 0.1);
  setJoint(s.right_hand, kRightHand.x(), kRightHand.y(), kRightHand.z(), right ? 1.0f : 0.0f);
  setJoint(s.right_elbow, kRightHand.x(), kRightHand.y() + 0.3, kRightHand.z() + 0.1);
  return s;
}

/** "ns/id ADD" or "ns/id DELETE" for each marker, in order. */
std::string actions(const MarkerArray& array)
{
  std::string out;
  for (const Marker& m : array.markers)
    out += (out.empty() ? "" : " ") + m.ns + "/" + std::to_string(m.id) +
           (m.action == Marker::DELETE ? " DELETE" : m.action == Marker::ADD ? " ADD" : " ?");
  return out;
}

const std::string kAddLeft = "palm/0 ADD search_radius/0 ADD forearm/0 ADD label/0 ADD";
const std::string kAddRight = "palm/1 ADD search_radius/1 ADD forearm/1 ADD label/1 ADD";
const std::string kDeleteLeft = "palm/0 DELETE search_radius/0 DELETE forearm/0 DELETE label/0 DELETE";
const std::string kDeleteRight = "palm/1 DELETE search_radius/1 DELETE forearm/1 DELETE label/1 DELETE";

class HandMarkers : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ros::NodeHandle("~").param("detector_process", process_, std::string("/hand_detector"));
    hands_sub_ = nh_.subscribe<body_msgs::Hands>("/hands", 20,
                                                 [this](const body_msgs::HandsConstPtr& m) { hands_.push_back(*m); });
    skel_pub_ = nh_.advertise<body_msgs::Skeletons>("/skeletons", 5);
    cloud_pub_ = nh_.advertise<sensor_msgs::PointCloud2>("/camera/rgb/points", 5);
    subscribeMarkers();
    ASSERT_TRUE(waitFor(
        [this] {
          return hands_sub_.getNumPublishers() == 1 && skel_pub_.getNumSubscribers() == 1 &&
                 cloud_pub_.getNumSubscribers() == 1;
        },
        30.0))
        << "the detector did not come up";
  }

  void subscribeMarkers()
  {
    markers_sub_ = nh_.subscribe<MarkerArray>(kMarkersTopic, 50,
                                              [this](const visualization_msgs::MarkerArrayConstPtr& m) {
                                                arrays_.push_back(*m);
                                              });
    // Connected on both ends: the detector's publisher counts this subscriber.
    ASSERT_TRUE(waitFor([this] { return markers_sub_.getNumPublishers() == 1 && markerSubscribers() == 1; }, 20.0))
        << "the marker subscription did not connect";
  }

  /**
   * The subscribers that the detector's own "/hand_markers" publisher is
   * connected to, from its process's bus information (-1 if it cannot be read).
   */
  int markerSubscribers() const
  {
    XmlRpc::XmlRpcValue connections;
    if (!callNodeFor(process_, "getBusInfo", connections))
      return -1;
    int links = 0;
    for (int i = 0; i < connections.size(); ++i)
      if (std::string(connections[i][2]) == "o" && std::string(connections[i][4]) == kMarkersTopic)
        ++links;
    return links;
  }

  /**
   * Sends frames of @p skeleton and handsCloud(), stamped now, until
   * @p answered(stamp) holds for one of them (2 s each, at most 20): the
   * middleware numbers each publisher's messages itself, so a frame may go
   * unanswered when its seq is that of the detector's last pair. Before the
   * detector's first pair in this run, two unpairable messages use up seq 0,
   * which would not pair then. Returns the answered frame's stamp.
   */
  template <typename Pred>
  ros::Time sendUntil(const body_msgs::Skeleton& skeleton, Pred answered)
  {
    if (!detector_has_paired_)
      sendUnpairableFirstMessages(skel_pub_, cloud_pub_);
    for (int attempt = 0; attempt < 20; ++attempt)
    {
      const ros::Time stamp = ros::Time::now();
      skel_pub_.publish(skeletonsMessage(0, stamp, { skeleton }));
      cloud_pub_.publish(withHeader(cloud_, 0, stamp));
      if (waitFor([&] { return answered(stamp); }, 2.0))
      {
        detector_has_paired_ = true;
        return stamp;
      }
    }
    ADD_FAILURE() << "no frame was answered";
    return ros::Time();
  }

  /** The marker array of the frame stamped @p stamp, or null. */
  const MarkerArray* arrayOf(const ros::Time& stamp) const
  {
    for (const MarkerArray& a : arrays_)
      if (!a.markers.empty() && a.markers.front().header.stamp == stamp)
        return &a;
    return nullptr;
  }

  /** The Hands message of the frame stamped @p stamp, or null. */
  const body_msgs::Hands* handsOf(const ros::Time& stamp) const
  {
    for (const body_msgs::Hands& h : hands_)
      if (!h.hands.empty() && h.hands.front().stamp == stamp)
        return &h;
    return nullptr;
  }

  /** Sends a frame with both hands and returns its markers, all ADDs. */
  MarkerArray showBothHands()
  {
    const ros::Time t = sendUntil(person(true, true), [this](const ros::Time& s) { return arrayOf(s) != nullptr; });
    const MarkerArray* array = arrayOf(t);
    if (array == nullptr)
      return MarkerArray();
    EXPECT_EQ(kAddLeft + " " + kAddRight, actions(*array));
    return *array;
  }

  ros::NodeHandle nh_;
  std::string process_;
  const sensor_msgs::PointCloud2 cloud_ = handsCloud();
  ros::Subscriber hands_sub_, markers_sub_;
  ros::Publisher skel_pub_, cloud_pub_;
  std::vector<body_msgs::Hands> hands_;
  std::vector<MarkerArray> arrays_;
  /** Whether the detector, which lives as long as this test process, has answered a frame. */
  static bool detector_has_paired_;
};

bool HandMarkers::detector_has_paired_ = false;

TEST_F(HandMarkers, ShowEachHandAtItsPublishedPalmInTheColourOfItsState)
{
  const ros::Time t = sendUntil(person(true, true), [this](const ros::Time& s) {
    return arrayOf(s) != nullptr && handsOf(s) != nullptr;
  });
  ASSERT_TRUE(arrayOf(t) && handsOf(t));
  const MarkerArray& array = *arrayOf(t);
  const body_msgs::Hands& hands = *handsOf(t);
  ASSERT_EQ(2u, hands.hands.size());
  ASSERT_EQ(tavrel_kinect::kOpenHandState, hands.hands[0].state) << "the square patch";
  ASSERT_EQ(tavrel_kinect::kClosedHandState, hands.hands[1].state) << "the long strip";
  ASSERT_EQ(kAddLeft + " " + kAddRight, actions(array));

  for (const Marker& m : array.markers)
  {
    EXPECT_EQ(kCameraFrame, m.header.frame_id);
    EXPECT_EQ(t, m.header.stamp);
  }
  for (size_t side = 0; side < 2; ++side)
  {
    const body_msgs::Hand& hand = hands.hands[side];
    SCOPED_TRACE(hand.left ? "open left hand" : "closed right hand");
    const geometry_msgs::Vector3& palm = hand.palm.translation;
    const Marker& dot = array.markers[4 * side];
    const Marker& search = array.markers[4 * side + 1];
    const Marker& forearm = array.markers[4 * side + 2];
    const Marker& label = array.markers[4 * side + 3];
    for (const Marker* m : { &dot, &search })
    {
      EXPECT_EQ(Marker::SPHERE, m->type);
      EXPECT_EQ(palm.x, m->pose.position.x);
      EXPECT_EQ(palm.y, m->pose.position.y);
      EXPECT_EQ(palm.z, m->pose.position.z);
    }
    EXPECT_NEAR(0.2, search.scale.x, 1e-12) << "the last search's sphere";
    EXPECT_LT(search.color.a, 1.0f);
    if (hand.left)
      EXPECT_GT(dot.color.g, 2 * dot.color.r) << "open is green";
    else
      EXPECT_GT(dot.color.r, 2 * dot.color.g) << "closed is red";
    EXPECT_EQ(dot.color.r, search.color.r);
    EXPECT_EQ(dot.color.g, search.color.g);

    ASSERT_EQ(2u, forearm.points.size());
    EXPECT_EQ(hand.arm, forearm.points[0]);
    EXPECT_EQ(palm.x, forearm.points[1].x);
    EXPECT_EQ(palm.y, forearm.points[1].y);
    EXPECT_EQ(palm.z, forearm.points[1].z);

    EXPECT_EQ(std::string(hand.left ? "open" : "closed") + "\nrecognition", label.text);
  }
}

TEST_F(HandMarkers, DeleteTheMarkersOfALostHand)
{
  showBothHands();

  // The left hand is lost: its four markers go, the right hand's stay.
  ros::Time t = sendUntil(person(false, true), [this](const ros::Time& s) { return arrayOf(s) != nullptr; });
  ASSERT_TRUE(arrayOf(t));
  EXPECT_EQ(kAddRight + " " + kDeleteLeft, actions(*arrayOf(t)));

  // Then the right hand: only its markers are deleted, the left ones are gone already.
  t = sendUntil(person(false, false), [this](const ros::Time& s) { return arrayOf(s) != nullptr; });
  ASSERT_TRUE(arrayOf(t));
  EXPECT_EQ(kDeleteRight, actions(*arrayOf(t)));
}

// With nobody subscribed the detector builds no markers: a frame that loses
// the left hand then takes nothing out of what the detector remembers to
// have shown, and the next subscriber is sent DELETEs for both hands. Had
// that frame been built, its array would have deleted the left hand, and
// the next one only the right.
TEST_F(HandMarkers, NothingIsBuiltWhileNobodySubscribes)
{
  showBothHands();

  markers_sub_.shutdown();
  ASSERT_TRUE(waitFor([this] { return markerSubscribers() == 0; }, 20.0))
      << "the detector's publisher still counts a subscriber";
  const ros::Time lost =
      sendUntil(person(false, true), [this](const ros::Time& s) { return handsOf(s) != nullptr; });
  ASSERT_EQ(1u, handsOf(lost)->hands.size()) << "the frame without a subscriber ran";
  EXPECT_EQ(0, markerSubscribers());

  arrays_.clear();
  subscribeMarkers();
  sendUntil(person(false, false), [this](const ros::Time&) { return !arrays_.empty(); });
  ASSERT_FALSE(arrays_.empty());
  EXPECT_EQ(kDeleteLeft + " " + kDeleteRight, actions(arrays_.front()));
}

}  // namespace

int main(int argc, char** argv)
{
  return tavrel_kinect::test::runTestNode(argc, argv, "test_hand_markers");
}

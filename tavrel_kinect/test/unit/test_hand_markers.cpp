// The rviz markers of a frame's hands: where each marker stands and how it
// looks for an open and a closed hand, the label's state and mode, and the
// DELETEs that take a lost hand's markers away.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tavrel_kinect/hand_classifier.h"
#include "tavrel_kinect/hand_markers.h"
#include "tavrel_kinect/hand_state.h"

namespace tavrel_kinect
{
namespace
{

using visualization_msgs::Marker;
using visualization_msgs::MarkerArray;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

std_msgs::Header cloudHeader()
{
  std_msgs::Header h;
  h.seq = 17;
  h.stamp = ros::Time(321, 654000987);
  h.frame_id = "camera_rgb_optical_frame";
  return h;
}

body_msgs::Hand hand(bool left, const char* state, double x, double y, double z)
{
  body_msgs::Hand h;
  h.left = left;
  h.state = state;
  h.palm.translation.x = x;
  h.palm.translation.y = y;
  h.palm.translation.z = z;
  h.arm.x = x;
  h.arm.y = y - 0.3;
  h.arm.z = z + 0.1;
  return h;
}

const body_msgs::Hand kOpenLeft = hand(true, kOpenHandState, -0.31, 0.12, 1.47);
const body_msgs::Hand kClosedRight = hand(false, kClosedHandState, 0.29, 0.08, 1.52);

/** handMarkers() of @p hands, as a frame summary refers to them. */
MarkerArray markersOf(const std::vector<body_msgs::Hand>& hands, MarkedSides& marked, Mode mode = Mode::kRecognition)
{
  const std_msgs::Header header = cloudHeader();
  return handMarkers(FrameSummary(header, hands.data(), hands.size(), mode), marked);
}

/** The markers of @p array with namespace @p ns and @p id. */
std::vector<Marker> find(const MarkerArray& array, const std::string& ns, int id)
{
  std::vector<Marker> out;
  for (const Marker& m : array.markers)
    if (m.ns == ns && m.id == id)
      out.push_back(m);
  return out;
}

/** "ns/id ADD" or "ns/id DELETE" for each marker, in order. */
std::string actions(const MarkerArray& array)
{
  std::string out;
  for (const Marker& m : array.markers)
  {
    if (!out.empty())
      out += ' ';
    out += m.ns + "/" + std::to_string(m.id) + (m.action == Marker::DELETE ? " DELETE" : m.action == Marker::ADD ? " ADD" : " ?");
  }
  return out;
}

void expectAt(const geometry_msgs::Vector3& want, const geometry_msgs::Point& got)
{
  EXPECT_EQ(want.x, got.x);
  EXPECT_EQ(want.y, got.y);
  EXPECT_EQ(want.z, got.z);
}

TEST(HandMarkers, ShowEachHandAtItsPalmInTheColourOfItsState)
{
  MarkedSides marked;
  const MarkerArray array = markersOf({ kOpenLeft, kClosedRight }, marked);
  ASSERT_EQ("palm/0 ADD search_radius/0 ADD forearm/0 ADD label/0 ADD "
            "palm/1 ADD search_radius/1 ADD forearm/1 ADD label/1 ADD",
            actions(array));
  EXPECT_TRUE(marked.left);
  EXPECT_TRUE(marked.right);

  for (const Marker& m : array.markers)
  {
    EXPECT_EQ(cloudHeader(), m.header) << m.ns;
    EXPECT_EQ(1.0, m.pose.orientation.w) << m.ns << ": rviz wants a unit quaternion";
    EXPECT_EQ(ros::Duration(), m.lifetime) << m.ns << ": shown until deleted";
  }

  std_msgs::ColorRGBA palmColour[2];
  for (const body_msgs::Hand& h : { kOpenLeft, kClosedRight })
  {
    SCOPED_TRACE(h.left ? "open left hand" : "closed right hand");
    const int id = h.left ? kLeftMarkerId : kRightMarkerId;
    const Marker palm = find(array, kPalmMarkers, id).at(0);
    EXPECT_EQ(Marker::SPHERE, palm.type);
    expectAt(h.palm.translation, palm.pose.position);
    EXPECT_NEAR(0.04, palm.scale.x, 1e-12);
    EXPECT_EQ(palm.scale.x, palm.scale.y);
    EXPECT_EQ(palm.scale.x, palm.scale.z);
    EXPECT_EQ(1.0f, palm.color.a);
    palmColour[id] = palm.color;

    // The last search: a sphere of 0.1 m radius around the palm, see-through.
    const Marker search = find(array, kSearchMarkers, id).at(0);
    EXPECT_EQ(Marker::SPHERE, search.type);
    expectAt(h.palm.translation, search.pose.position);
    EXPECT_NEAR(0.2, search.scale.x, 1e-12);
    EXPECT_EQ(search.scale.x, search.scale.y);
    EXPECT_EQ(search.scale.x, search.scale.z);
    EXPECT_GT(search.color.a, 0.0f);
    EXPECT_LT(search.color.a, 0.5f);
    EXPECT_EQ(palm.color.r, search.color.r);
    EXPECT_EQ(palm.color.g, search.color.g);
    EXPECT_EQ(palm.color.b, search.color.b);

    const Marker forearm = find(array, kForearmMarkers, id).at(0);
    EXPECT_EQ(Marker::LINE_LIST, forearm.type);
    ASSERT_EQ(2u, forearm.points.size());
    EXPECT_EQ(h.arm, forearm.points[0]);
    expectAt(h.palm.translation, forearm.points[1]);
    EXPECT_GT(forearm.scale.x, 0.0);
    EXPECT_EQ(1.0f, forearm.color.a);

    const Marker label = find(array, kLabelMarkers, id).at(0);
    EXPECT_EQ(Marker::TEXT_VIEW_FACING, label.type);
    EXPECT_EQ(std::string(h.left ? "open" : "closed") + "\nrecognition", label.text);
    EXPECT_EQ(h.palm.translation.x, label.pose.position.x);
    EXPECT_NEAR(h.palm.translation.y - 0.15, label.pose.position.y, 1e-12) << "above the hand (y points down)";
    EXPECT_EQ(h.palm.translation.z, label.pose.position.z);
    EXPECT_GT(label.scale.z, 0.0);
    EXPECT_EQ(1.0f, label.color.a);
  }
  // Open is green, closed is red.
  EXPECT_GT(palmColour[kLeftMarkerId].g, 2 * palmColour[kLeftMarkerId].r);
  EXPECT_GT(palmColour[kRightMarkerId].r, 2 * palmColour[kRightMarkerId].g);
  // The forearms have the colours of the sides' clouds: left orange, right blue.
  const std_msgs::ColorRGBA left = find(array, kForearmMarkers, kLeftMarkerId).at(0).color;
  const std_msgs::ColorRGBA right = find(array, kForearmMarkers, kRightMarkerId).at(0).color;
  EXPECT_GT(left.r, left.b);
  EXPECT_GT(right.b, right.r);
}

TEST(HandMarkers, LabelTellsTheStateAndTheModeAfterTheFrame)
{
  struct Case
  {
    Mode mode;
    const char* state;
    const char* text;
  };
  const Case cases[] = {
    { Mode::kRecognition, kOpenHandState, "open\nrecognition" },
    { Mode::kCalibration, kClosedHandState, "closed\ncalibration" },
    { Mode::kDistance, kOpenHandState, "open\ndistance" },
    { Mode::kDistance, kClosedHandState, "closed\ndistance" },
    { Mode::kRecognition, kUnknownHandState, "unknown\nrecognition" },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.text);
    MarkedSides marked;
    const MarkerArray array = markersOf({ hand(false, c.state, 0.1, 0.2, 1.0) }, marked, c.mode);
    EXPECT_EQ(c.text, find(array, kLabelMarkers, kRightMarkerId).at(0).text);
  }
}

// A hand the state rule could not call is grey, neither the open green nor the closed red.
TEST(HandMarkers, UnknownHandIsGrey)
{
  MarkedSides marked;
  const MarkerArray array = markersOf({ hand(false, kUnknownHandState, 0.1, 0.2, 1.0) }, marked, Mode::kRecognition);
  for (const char* ns : { kPalmMarkers, kSearchMarkers })
  {
    SCOPED_TRACE(ns);
    const std_msgs::ColorRGBA c = find(array, ns, kRightMarkerId).at(0).color;
    EXPECT_FLOAT_EQ(c.r, c.g);
    EXPECT_FLOAT_EQ(c.g, c.b);
  }
}

// What the previous array showed decides what this one deletes: every marker
// of a side that is gone, nothing that is still shown or was never shown.
TEST(HandMarkers, DeleteTheMarkersOfALostHandOnce)
{
  const std::string addLeft = "palm/0 ADD search_radius/0 ADD forearm/0 ADD label/0 ADD";
  const std::string addRight = "palm/1 ADD search_radius/1 ADD forearm/1 ADD label/1 ADD";
  const std::string deleteLeft = "palm/0 DELETE search_radius/0 DELETE forearm/0 DELETE label/0 DELETE";
  const std::string deleteRight = "palm/1 DELETE search_radius/1 DELETE forearm/1 DELETE label/1 DELETE";
  struct Case
  {
    const char* name;
    bool left_before, right_before;
    std::vector<body_msgs::Hand> hands;
    std::string actions;
  };
  const Case cases[] = {
    { "left lost", true, true, { kClosedRight }, addRight + " " + deleteLeft },
    { "both lost", true, true, {}, deleteLeft + " " + deleteRight },
    { "right lost, left comes", false, true, { kOpenLeft }, addLeft + " " + deleteRight },
    { "right stays", false, true, { kClosedRight }, addRight },
    { "nothing before, nothing now", false, false, {}, "" },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    MarkedSides marked;
    marked.left = c.left_before;
    marked.right = c.right_before;
    const MarkerArray array = markersOf(c.hands, marked);
    EXPECT_EQ(c.actions, actions(array));
    for (const Marker& m : array.markers)
      EXPECT_EQ(cloudHeader(), m.header);

    bool left_now = false, right_now = false;
    for (const body_msgs::Hand& h : c.hands)
      (h.left ? left_now : right_now) = true;
    EXPECT_EQ(left_now, marked.left);
    EXPECT_EQ(right_now, marked.right);
  }
}

// rviz refuses a marker with a non-finite coordinate: such a hand is not
// shown (and its earlier markers go), and a non-finite elbow costs only the
// forearm.
TEST(HandMarkers, NonFiniteCoordinatesAreNotShown)
{
  body_msgs::Hand lostPalm = kOpenLeft;
  lostPalm.palm.translation.y = kNaN;
  MarkedSides marked;
  marked.left = marked.right = true;
  MarkerArray array = markersOf({ lostPalm, kClosedRight }, marked);
  EXPECT_EQ("palm/1 ADD search_radius/1 ADD forearm/1 ADD label/1 ADD "
            "palm/0 DELETE search_radius/0 DELETE forearm/0 DELETE label/0 DELETE",
            actions(array));
  EXPECT_FALSE(marked.left);
  EXPECT_TRUE(marked.right);

  body_msgs::Hand lostElbow = kClosedRight;
  lostElbow.arm.z = std::numeric_limits<double>::infinity();
  array = markersOf({ lostElbow }, marked);
  EXPECT_EQ("palm/1 ADD search_radius/1 ADD forearm/1 DELETE label/1 ADD", actions(array));
  EXPECT_TRUE(marked.right);
}

}  // namespace
}  // namespace tavrel_kinect

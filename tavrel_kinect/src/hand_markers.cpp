/*
 * Turns one frame's hands into an array of display markers, and removes those of a side that has
 * dropped out. Each hand with a finite palm gets a palm sphere, a search sphere, a forearm line
 * and a text label, keyed by namespace and a per-side id, so a new frame replaces the old drawing
 * in place. The caller keeps the MarkedSides value between calls, since it alone tells which sides
 * need deleting.
 */
#include "tavrel_kinect/hand_markers.h"

#include <cmath>
#include <string>

#include "tavrel_kinect/hand_classifier.h"
#include "tavrel_kinect/hand_geometry.h"

namespace tavrel_kinect
{

namespace
{

// Has to hold each namespace addHand() draws in: deleteSide() walks this list, and a marker left
// out of it would stay on display.
const char* const kNamespaces[] = { kPalmMarkers, kSearchMarkers, kForearmMarkers, kLabelMarkers };

std_msgs::ColorRGBA colour(float r, float g, float b, float a = 1.0f)
{
  std_msgs::ColorRGBA c;
  c.r = r;
  c.g = g;
  c.b = b;
  c.a = a;
  return c;
}

template <typename Point>
bool finite(const Point& p)
{
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

visualization_msgs::Marker marker(const std_msgs::Header& header, const char* ns, int id, int action)
{
  visualization_msgs::Marker m;
  m.header = header;
  m.ns = ns;
  m.id = id;
  m.action = action;
  // A default quaternion is all zeros, which is no rotation; w = 1 makes it the identity.
  m.pose.orientation.w = 1.0;
  return m;
}

void addSphere(visualization_msgs::MarkerArray& out, visualization_msgs::Marker m,
               const geometry_msgs::Vector3& centre, double diameter, const std_msgs::ColorRGBA& c)
{
  m.type = visualization_msgs::Marker::SPHERE;
  copyXYZ(centre, m.pose.position);
  m.scale.x = m.scale.y = m.scale.z = diameter;
  m.color = c;
  out.markers.push_back(m);
}

void addHand(visualization_msgs::MarkerArray& out, const std_msgs::Header& header, const body_msgs::Hand& hand,
             Mode mode)
{
  const int id = hand.left ? kLeftMarkerId : kRightMarkerId;
  const bool closed = hand.state == kClosedHandState;
  const bool open = hand.state == kOpenHandState;
  const std_msgs::ColorRGBA state =
      closed ? colour(0.9f, 0.15f, 0.15f) : open ? colour(0.2f, 0.85f, 0.2f) : colour(0.6f, 0.6f, 0.6f);
  const geometry_msgs::Vector3& palm = hand.palm.translation;
  const int add = visualization_msgs::Marker::ADD;

  addSphere(out, marker(header, kPalmMarkers, id, add), palm, kPalmMarkerDiameter, state);
  std_msgs::ColorRGBA reach = state;
  reach.a = 0.2f;
  addSphere(out, marker(header, kSearchMarkers, id, add), palm, 2 * kHandSearchRadius, reach);

  if (finite(hand.arm))
  {
    visualization_msgs::Marker m = marker(header, kForearmMarkers, id, add);
    m.type = visualization_msgs::Marker::LINE_LIST;
    m.scale.x = kForearmMarkerWidth;
    m.color = hand.left ? colour(1.0f, 0.55f, 0.0f) : colour(0.0f, 0.67f, 1.0f);
    m.points.resize(2);
    m.points[0] = hand.arm;
    copyXYZ(palm, m.points[1]);
    out.markers.push_back(m);
  }
  else
  {
    // Skipping the marker would leave the previous frame's line standing, so a non-finite elbow
    // deletes it.
    out.markers.push_back(marker(header, kForearmMarkers, id, visualization_msgs::Marker::DELETE));
  }

  visualization_msgs::Marker label = marker(header, kLabelMarkers, id, add);
  label.type = visualization_msgs::Marker::TEXT_VIEW_FACING;
  copyXYZ(palm, label.pose.position);
  label.pose.position.y -= kLabelOffset;
  label.scale.z = kLabelHeight;
  label.color = colour(1.0f, 1.0f, 1.0f);
  label.text = std::string(closed ? "closed" : open ? "open" : "unknown") + "\n" + modeName(mode);
  out.markers.push_back(label);
}

void deleteSide(visualization_msgs::MarkerArray& out, const std_msgs::Header& header, int id)
{
  for (const char* ns : kNamespaces)
    out.markers.push_back(marker(header, ns, id, visualization_msgs::Marker::DELETE));
}

}  // namespace

const char* modeName(Mode mode)
{
  switch (mode)
  {
    case Mode::kRecognition:
      return "recognition";
    case Mode::kCalibration:
      return "calibration";
    case Mode::kDistance:
      return "distance";
  }
  // Reached only by a value outside the enumerators; the label's second line is then empty.
  return "";
}

// With both sides in marked and only the left palm finite now, the result is four left markers and
// four right deletes, and marked keeps the left alone; the next such frame sends no deletes.
visualization_msgs::MarkerArray handMarkers(const FrameSummary& summary, MarkedSides& marked)
{
  visualization_msgs::MarkerArray out;
  MarkedSides shown;
  for (size_t i = 0; i < summary.handCount(); ++i)
  {
    const body_msgs::Hand& hand = summary.hand(i);
    // The side stays unset in shown, so markers it had earlier are deleted below.
    if (!finite(hand.palm.translation))
      continue;
    addHand(out, summary.header(), hand, summary.mode());
    (hand.left ? shown.left : shown.right) = true;
  }
  if (marked.left && !shown.left)
    deleteSide(out, summary.header(), kLeftMarkerId);
  if (marked.right && !shown.right)
    deleteSide(out, summary.header(), kRightMarkerId);
  marked = shown;
  return out;
}

}  // namespace tavrel_kinect

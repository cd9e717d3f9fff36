// The hand's own points of a search (HandCut): the surface that the camera
// sees at the tracker's hand, joined pixel by pixel within the depth step,
// cut at the wrist along a tracked forearm; in an unorganised cloud (or one
// whose image does not hold the points together) joined in space instead.
// Scenes of a pinhole camera: a hand before a body, a forearm below the hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tavrel_kinect/hand_points.h"
#include "tavrel_kinect/scan_types.h"

namespace tavrel_kinect
{
namespace
{

constexpr uint32_t kWidth = 40, kHeight = 30;
constexpr double kF = 500.0, kCx = 20.0, kCy = 15.0;

/** The point of pixel (@p col, @p row) at depth @p z, tagged with its index in a kWidth-wide image. */
pcl::PointXYZ pixel(uint32_t col, uint32_t row, double z, uint32_t width = kWidth)
{
  pcl::PointXYZ p(float((col - kCx) * z / kF), float((row - kCy) * z / kF), float(z));
  p.data[3] = indexTag(row * width + col);
  return p;
}

bool inHand(uint32_t col, uint32_t row)
{
  return col >= 10 && col < 20 && row >= 8 && row < 18;
}

/**
 * Pixels of a 10 x 10 hand at @p hand_z before a body at @p body_z (the
 * body's pixels around the hand), row after row, as a search selects them.
 */
std::vector<pcl::PointXYZ> handBeforeBody(double hand_z, double body_z)
{
  std::vector<pcl::PointXYZ> points;
  for (uint32_t row = 4; row < 24; ++row)
    for (uint32_t col = 5; col < 28; ++col)
      points.push_back(pixel(col, row, inHand(col, row) ? hand_z : body_z));
  return points;
}

HandFind findAt(const pcl::PointXYZ& hand, uint32_t width = kWidth, uint32_t height = kHeight)
{
  HandFind find;
  find.width = width;
  find.height = height;
  find.hand = hand;
  find.centre = hand;
  return find;
}

/** The hand joint at the middle of the hand patch, @p behind metres behind its surface at @p z. */
pcl::PointXYZ jointAt(double z, double behind)
{
  const pcl::PointXYZ mid = pixel(15, 13, z);
  const double s = (z + behind) / z;
  return pcl::PointXYZ(float(mid.x * s), float(mid.y * s), float(mid.z * s));
}

size_t countHand(const std::vector<pcl::PointXYZ>& points, size_t kept)
{
  size_t n = 0;
  for (size_t i = 0; i < kept; ++i)
  {
    const uint32_t col = uint32_t(std::lround(points[i].x * kF / points[i].z + kCx));
    const uint32_t row = uint32_t(std::lround(points[i].y * kF / points[i].z + kCy));
    n += inHand(col, row);
  }
  return n;
}

TEST(HandCut, KeepsTheHandBeforeTheBodyNotTheBody)
{
  // The tracker's joint lies inside the hand, or drifted behind it into the
  // body: the camera sees the hand along its line of sight either way.
  for (double behind : { 0.02, 0.12 })
  {
    SCOPED_TRACE("joint " + std::to_string(behind) + " m behind the hand");
    std::vector<pcl::PointXYZ> points = handBeforeBody(1.0, 1.1);
    const std::vector<pcl::PointXYZ> before = points;
    HandCut cut;
    const size_t kept = cut.cut(findAt(jointAt(1.0, behind)), points.data(), points.size());
    EXPECT_TRUE(cut.joinedInImage());
    ASSERT_EQ(100u, kept);
    EXPECT_EQ(100u, countHand(points, kept));
    // In the search's order, each point whole, its fourth float back to 1.
    size_t next = 0;
    for (size_t i = 0; i < kept; ++i)
    {
      while (next < before.size() && before[next].z != 1.0f)
        ++next;
      ASSERT_LT(next, before.size());
      EXPECT_EQ(before[next].x, points[i].x);
      EXPECT_EQ(before[next].y, points[i].y);
      EXPECT_EQ(1.0f, points[i].data[3]);
      ++next;
    }
  }
}

// Two neighbouring surfaces are one when their depths differ by less than
// two depth steps of a Kinect v1 at the farther one (2 x 2.85e-3 z^2), and
// never by less than 1 cm.
TEST(HandCut, JoinsNeighboursWithinTheDepthStep)
{
  struct Case
  {
    double hand_z, gap;
    bool joined;
  };
  const Case cases[] = {
    { 1.0, 0.0099, true },  { 1.0, 0.0101, false },  // 1 cm below 1.3 m
    { 3.0, 0.050, true },   { 3.0, 0.055, false },   // 2 x 2.85e-3 x 3.05^2 = 0.053
    { 3.0, 0.052, true },   // the farther depth's step, 0.0531, not the nearer's, 0.0513
    { 2.0, 0.0225, true },  { 2.0, 0.0245, false },  // 2 x 2.85e-3 x 2.02^2 = 0.0233
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE("hand at " + std::to_string(c.hand_z) + " m, body " + std::to_string(c.gap) + " m behind");
    std::vector<pcl::PointXYZ> points = handBeforeBody(c.hand_z, c.hand_z + c.gap);
    HandCut cut;
    const size_t kept = cut.cut(findAt(jointAt(c.hand_z, 0.02)), points.data(), points.size());
    EXPECT_EQ(c.joined ? points.size() : 100u, kept);
  }
}

TEST(HandCut, CutsAtTheWristAlongATrackedForearm)
{
  // A hand with its forearm hanging below it, one surface 1 cm a row (y
  // down); the joint half a row below row 12, the elbow 0.3 m below it.
  std::vector<pcl::PointXYZ> points;
  for (uint32_t row = 8; row < 30; ++row)
    for (uint32_t col = 12; col < 18; ++col)
    {
      pcl::PointXYZ p(float((col - 15.0) * 0.01), float((row - 12.0) * 0.01), 1.0f);
      p.data[3] = indexTag(row * kWidth + col);
      points.push_back(p);
    }
  const HandFind find = findAt(pcl::PointXYZ(0.0f, 0.005f, 1.0f));
  struct Case
  {
    const char* what;
    bool tracked;
    float elbow_y;  ///< the elbow straight below the joint
    bool forearm;
    size_t kept;
  };
  const Case cases[] = {
    { "tracked elbow: rows 8 to 19, at most 0.07 m behind the joint", true, 0.305f, true, 12 * 6 },
    { "untracked elbow: every joined point", false, 0.305f, false, points.size() },
    { "an elbow 0.03 m from the joint, too near to give a direction", true, 0.035f, false, points.size() },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    std::vector<pcl::PointXYZ> work = points;
    HandFind f = find;
    f.setForearm(pcl::PointXYZ(0.0f, c.elbow_y, 1.0f), c.tracked, 0.05);
    EXPECT_EQ(c.forearm, f.has_forearm);
    HandCut cut;
    const size_t kept = cut.cut(f, work.data(), work.size());
    EXPECT_EQ(c.kept, kept);
    for (size_t i = 0; c.forearm && i < kept; ++i)
      EXPECT_LE(work[i].y, 0.0751f);
  }
}

TEST(HandCut, JoinsInSpaceWhereTheImageCannotHoldTheHand)
{
  struct Case
  {
    const char* what;
    uint32_t width, height;
  };
  // Unorganised: one row. Scattered: an image so wide that the search's
  // points lie far apart in it (a cloud whose rows do not hold neighbours).
  const Case cases[] = { { "an unorganised cloud", 0, 1 }, { "points scattered over the image", 100000, 300 } };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    // The body 1.5 cm behind: beyond the 1 cm link even where the hand's
    // edge lies 2 mm beside it.
    std::vector<pcl::PointXYZ> points = handBeforeBody(1.0, 1.015);
    for (size_t i = 0; i < points.size(); ++i)
      points[i].data[3] = indexTag(c.height == 1 ? uint32_t(i) : uint32_t(i * 97));
    const uint32_t width = c.height == 1 ? uint32_t(points.size()) : c.width;
    HandCut cut;
    const size_t kept = cut.cut(findAt(jointAt(1.0, 0.02), width, c.height), points.data(), points.size());
    EXPECT_FALSE(cut.joinedInImage());
    EXPECT_EQ(100u, kept);
    EXPECT_EQ(100u, countHand(points, kept));
  }
}

// In space every two points closer than the link (1 cm at 1 m) are joined,
// however the cells of the search fall: a chain of points 9 mm apart along
// x, one more 12 mm beyond its end at the same depth, and one 9 mm before
// the chain's first point. At 3 m the link of a pair is the farther
// point's depth step: 0.052 m behind joins (0.0531), 0.055 m does not.
TEST(HandCut, JoinsInSpaceEveryTwoPointsCloserThanTheLink)
{
  auto cutInSpace = [](std::vector<pcl::PointXYZ>& points, const pcl::PointXYZ& joint, HandCut& cut) {
    for (size_t i = 0; i < points.size(); ++i)
      points[i].data[3] = indexTag(uint32_t(i));
    const size_t kept = cut.cut(findAt(joint, uint32_t(points.size()), 1), points.data(), points.size());
    EXPECT_FALSE(cut.joinedInImage());
    return kept;
  };
  for (float shift : { 0.0f, 0.0025f, 0.005f, 0.0075f })
  {
    SCOPED_TRACE("the chain shifted by " + std::to_string(shift) + " m");
    std::vector<pcl::PointXYZ> points;
    for (int i = 0; i < 6; ++i)
      points.emplace_back(shift + 0.009f * float(i), 0.0f, 1.0f);
    const float beyond = shift + 0.009f * 5 + 0.012f;
    points.emplace_back(beyond, 0.0f, 1.0f);   // beyond the link in x alone
    points.emplace_back(shift, 0.0f, 0.991f);  // within it in z alone
    HandCut cut;
    const size_t kept = cutInSpace(points, pcl::PointXYZ(shift, 0.0f, 1.0f), cut);
    ASSERT_EQ(7u, kept);
    for (size_t i = 0; i < kept; ++i)
      EXPECT_NE(beyond, points[i].x) << "the point beyond the link";
  }
  for (const double gap : { 0.052, 0.055 })
  {
    SCOPED_TRACE(std::to_string(gap) + " m behind at 3 m");
    std::vector<pcl::PointXYZ> points = { pcl::PointXYZ(0.0f, 0.0f, 3.0f), pcl::PointXYZ(0.0f, 0.0f, float(3.0 + gap)) };
    HandCut cut;
    EXPECT_EQ(gap < 0.053 ? 2u : 1u, cutInSpace(points, pcl::PointXYZ(0.0f, 0.0f, 3.0f), cut));
  }
}

// A finger across the image at 45 degrees: its pixels touch at their corners only.
TEST(HandCut, JoinsPixelsThatTouchAtTheirCorners)
{
  std::vector<pcl::PointXYZ> points;
  for (uint32_t row = 4; row < 24; ++row)
    for (uint32_t col = 5; col < 28; ++col)
    {
      const bool finger = col >= 20 && col - 20 == row - 8 && row < 16;
      if (inHand(col, row) || finger)
        points.push_back(pixel(col, row, 1.0));
      else
        points.push_back(pixel(col, row, 1.1));
    }
  HandCut cut;
  EXPECT_EQ(100u + 8u, cut.cut(findAt(jointAt(1.0, 0.02)), points.data(), points.size()));
}

TEST(HandCut, NoPointsAndOnePoint)
{
  HandCut cut;
  std::vector<pcl::PointXYZ> none;
  EXPECT_EQ(0u, cut.cut(findAt(jointAt(1.0, 0.0)), none.data(), 0));
  std::vector<pcl::PointXYZ> one = { pixel(15, 13, 1.0) };
  EXPECT_EQ(1u, cut.cut(findAt(jointAt(1.0, 0.0)), one.data(), 1));
  EXPECT_EQ(1.0f, one[0].data[3]);
}

TEST(HandPointsCut, TheSphereKeepsEveryPointAndNeedsNoTags)
{
  const std::unique_ptr<HandPointsCut> sphere = makeHandPointsCut(HandPointsRule::kSphere, HandCutSettings());
  EXPECT_EQ(PointTag::kOne, sphere->tag());
  std::vector<pcl::PointXYZ> points = handBeforeBody(1.0, 1.1);
  EXPECT_EQ(points.size(), sphere->cut(findAt(jointAt(1.0, 0.02)), points.data(), points.size()));
  const std::unique_ptr<HandPointsCut> hand = makeHandPointsCut(HandPointsRule::kHand, HandCutSettings());
  EXPECT_EQ(PointTag::kIndex, hand->tag());
  EXPECT_EQ(100u, hand->clone()->cut(findAt(jointAt(1.0, 0.02)), points.data(), points.size()));
  // The cut takes the thresholds it is made with: a depth step of 0.2 m joins the body 0.1 m behind.
  HandCutSettings coarse;
  coarse.minDepthStep = 0.2;
  std::vector<pcl::PointXYZ> again = handBeforeBody(1.0, 1.1);
  EXPECT_EQ(again.size(),
            makeHandPointsCut(HandPointsRule::kHand, coarse)->cut(findAt(jointAt(1.0, 0.02)), again.data(), again.size()));
}

}  // namespace
}  // namespace tavrel_kinect

// Open, closed or unknown by the shape of a hand's points (HandShape): flat
// is open, a fist's relief is closed, both judged against the camera's noise
// at the hand's distance and left unknown within a standard error of the
// threshold; with a forearm, how far the points reach past the hand joint
// speaks too. Too few points, a strip too narrow for a plane, and two cues
// that disagree are unknown. Also the names of the hand rules.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tavrel_kinect/hand_classifier.h"
#include "tavrel_kinect/hand_rules.h"
#include "tavrel_kinect/hand_state.h"

namespace tavrel_kinect
{
namespace
{

/**
 * An @p n x @p n patch @p size metres across in the plane z = @p distance
 * (x across, y along the hand), each point moved @p relief off the plane,
 * towards and away from the camera in a checkerboard, so that every point
 * lies exactly @p relief from the plane the patch fits.
 */
pcl::PointCloud<pcl::PointXYZ> patch(int n, double size, double distance, double relief, double width_scale = 1.0)
{
  pcl::PointCloud<pcl::PointXYZ> cloud;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
    {
      const double x = (i - 0.5 * (n - 1)) / (n - 1) * size * width_scale;
      const double y = (j - 0.5 * (n - 1)) / (n - 1) * size;
      cloud.push_back(pcl::PointXYZ(float(x), float(y), float(distance + ((i + j) % 2 ? relief : -relief))));
    }
  return cloud;
}

HandFind noForearm()
{
  HandFind find;
  find.height = 1;
  return find;
}

const char* callOf(const pcl::PointCloud<pcl::PointXYZ>& cloud, const HandFind& find = noForearm(),
                   const HandShapeSettings& settings = HandShapeSettings())
{
  HandShape shape(settings);
  return shape.call(cloud, find);
}

std::string nameOf(const char* state)
{
  return *state == '\0' ? "unknown" : state;
}

TEST(HandShape, TooFewPointsAreUnknown)
{
  EXPECT_EQ("unknown", nameOf(callOf(pcl::PointCloud<pcl::PointXYZ>())));
  EXPECT_EQ("unknown", nameOf(callOf(patch(1, 0.0, 0.8, 0.0))));
  pcl::PointCloud<pcl::PointXYZ> nineteen = patch(5, 0.08, 0.8, 0.0);
  nineteen.resize(19);
  EXPECT_EQ("unknown", nameOf(callOf(nineteen)));
  nineteen.push_back(pcl::PointXYZ(0.0f, 0.0f, 0.8f));
  EXPECT_EQ(kOpenHandState, nameOf(callOf(nineteen))) << "20 points of a flat patch are called";
}

// Relief against the camera's noise: 3.7 mm at any distance, and the noise's
// median deviation (1e-3 x d^2, 9 mm at 3 m) added in quadrature.
TEST(HandShape, FlatIsOpenAndAFistsReliefIsClosedAgainstTheNoiseAtItsDistance)
{
  struct Case
  {
    double distance, relief;
    const char* state;
  };
  const Case cases[] = {
    { 0.8, 0.0, kOpenHandState },     // a flat patch
    { 0.8, 0.003, kOpenHandState },   // a palm's few millimetres
    { 0.8, 0.006, kClosedHandState },  // a fist's knuckles
    { 3.0, 0.006, kOpenHandState },   // the same relief is within the noise at 3 m
    { 3.0, 0.012, kClosedHandState },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::to_string(c.relief) + " m relief at " + std::to_string(c.distance) + " m");
    EXPECT_EQ(nameOf(c.state), nameOf(callOf(patch(21, 0.08, c.distance, c.relief))));
  }
}

TEST(HandShape, UnknownWithinAStandardErrorOfTheRelief)
{
  HandShape shape;
  HandShapeMeasures flat;
  // 20 x 20 points: as many towards the camera as away, so that every
  // point's deviation is the relief itself.
  shape.measure(patch(20, 0.08, 0.8, 0.0), noForearm(), flat);
  ASSERT_GT(flat.band, 0.0);
  EXPECT_NEAR(std::sqrt(0.0037 * 0.0037 + std::pow(1e-3 * 0.64, 2)), flat.relief, 1e-6);
  EXPECT_NEAR(1.166 / 20.0 * flat.relief, flat.band, 1e-6);
  struct Case
  {
    double above;  ///< in bands
    const char* state;
  };
  const Case cases[] = { { -1.5, kOpenHandState }, { -0.5, kUnknownHandState }, { 0.0, kUnknownHandState },
                         { 0.5, kUnknownHandState }, { 1.5, kClosedHandState } };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::to_string(c.above) + " bands above the relief");
    HandShapeMeasures m;
    EXPECT_EQ(nameOf(c.state),
              nameOf(shape.measure(patch(20, 0.08, 0.8, flat.relief + c.above * flat.band), noForearm(), m)));
    EXPECT_NEAR(flat.relief + c.above * flat.band, m.deviation, 1e-6);
  }
}

TEST(HandShape, AStripTooNarrowForAPlaneIsUnknown)
{
  // 0.08 m long, 0.02 m wide: spread across 5.8 mm, below 1 cm (a hand
  // seen edge-on); 0.04 m wide is called.
  EXPECT_EQ("unknown", nameOf(callOf(patch(21, 0.08, 0.8, 0.006, 0.25))));
  EXPECT_EQ(kClosedHandState, nameOf(callOf(patch(21, 0.08, 0.8, 0.006, 0.5))));
}

// With a forearm along -y, the patch's far edge (y = -0.04) reaches past a
// joint at y = @p joint_y by joint_y + 0.04.
TEST(HandShape, TheReachPastTheHandJointSpeaksWhereTheForearmIsKnown)
{
  struct Case
  {
    double relief, joint_y;
    const char* state;
  };
  const Case cases[] = {
    { 0.0, 0.05, kOpenHandState },      // flat, and reaching 0.09 m: open
    { 0.0, 0.0, kUnknownHandState },    // flat, but stopping at 0.04 m: they disagree
    { 0.006, 0.0, kClosedHandState },   // relief, stopping at 0.04 m: closed
    { 0.006, 0.025, kClosedHandState },  // relief, 0.065 m: the reach cannot tell
    { 0.0, 0.025, kOpenHandState },      // flat, 0.065 m: the reach cannot tell
    { 0.006, 0.05, kUnknownHandState },  // relief, but reaching 0.09 m: they disagree
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::to_string(c.relief) + " m relief, joint at y " + std::to_string(c.joint_y));
    HandFind find = noForearm();
    find.hand = pcl::PointXYZ(0.0f, float(c.joint_y), 0.8f);
    find.setForearm(pcl::PointXYZ(0.0f, float(c.joint_y + 0.3), 0.8f), true, 0.05);
    ASSERT_TRUE(find.has_forearm);
    EXPECT_EQ(nameOf(c.state), nameOf(callOf(patch(21, 0.08, 0.8, c.relief), find)));
  }
}

TEST(HandStateCall, TheRatioCallsAsClassifyHand)
{
  const std::unique_ptr<HandStateCall> ratio = makeHandStateCall(HandStateRule::kRatio, HandShapeSettings());
  for (double width : { 1.0, 0.25 })  // a square (open) and a strip (closed), flat
  {
    const pcl::PointCloud<pcl::PointXYZ> cloud = patch(11, 0.08, 0.8, 0.0, width);
    EXPECT_STREQ(classifyHand(cloud), ratio->clone()->call(cloud, noForearm()));
  }
  const std::unique_ptr<HandStateCall> shape = makeHandStateCall(HandStateRule::kShape, HandShapeSettings());
  EXPECT_STREQ(kUnknownHandState, shape->call(patch(11, 0.08, 0.8, 0.0, 0.25), noForearm()));
  // The call takes the thresholds it is made with: 1 mm across is wide enough to be called.
  HandShapeSettings narrow;
  narrow.minWidth = 0.001;
  EXPECT_STREQ(kOpenHandState, makeHandStateCall(HandStateRule::kShape, narrow)->call(patch(11, 0.08, 0.8, 0.0, 0.25), noForearm()));
}

TEST(HandRules, NamesParseBackAndOthersAreRefused)
{
  for (HandPointsRule rule : { HandPointsRule::kSphere, HandPointsRule::kHand })
  {
    HandPointsRule parsed = rule == HandPointsRule::kHand ? HandPointsRule::kSphere : HandPointsRule::kHand;
    EXPECT_TRUE(parseHandPoints(handPointsName(rule), parsed));
    EXPECT_EQ(rule, parsed);
  }
  for (HandStateRule rule : { HandStateRule::kRatio, HandStateRule::kShape })
  {
    HandStateRule parsed = rule == HandStateRule::kShape ? HandStateRule::kRatio : HandStateRule::kShape;
    EXPECT_TRUE(parseHandState(handStateName(rule), parsed));
    EXPECT_EQ(rule, parsed);
  }
  EXPECT_STREQ("sphere", handPointsName(HandPointsRule::kSphere));
  EXPECT_STREQ("hand", handPointsName(HandPointsRule::kHand));
  EXPECT_STREQ("ratio", handStateName(HandStateRule::kRatio));
  EXPECT_STREQ("shape", handStateName(HandStateRule::kShape));
  HandPointsRule points = HandPointsRule::kHand;
  HandStateRule state = HandStateRule::kShape;
  for (const char* bad : { "", "Hand", "sphere ", "ratio" })
    EXPECT_FALSE(parseHandPoints(bad, points)) << bad;
  for (const char* bad : { "", "Shape", "hand" })
    EXPECT_FALSE(parseHandState(bad, state)) << bad;
  EXPECT_EQ(HandPointsRule::kHand, points);
  EXPECT_EQ(HandStateRule::kShape, state);
}

}  // namespace
}  // namespace tavrel_kinect

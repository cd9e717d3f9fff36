// The headless turtle: how commands move it, how long they hold, the walls,
// and the picture of its path.
#include <cmath>
#include <cstdio>
#include <string>

#include <cairo.h>
#include <gtest/gtest.h>

#include "tavrel_kinect_demo/turtle.h"

using namespace tavrel_kinect_demo;

TEST(Turtle, StartsInTheMiddleFacingAlongX)
{
  const TurtleSim t;
  EXPECT_DOUBLE_EQ(t.pose().x, TurtleSim::worldSize() / 2);
  EXPECT_DOUBLE_EQ(t.pose().y, TurtleSim::worldSize() / 2);
  EXPECT_DOUBLE_EQ(t.pose().theta, 0.0);
  EXPECT_EQ(t.commands(), 0);
}

TEST(Turtle, ACommandHoldsForOneSecondThenTheTurtleStands)
{
  struct Case
  {
    const char* name;
    double linear, angular;
    // Displacements for a full second of motion; the checks scale them by the time the command
    // really holds.
    double dx, dy, dtheta;  // after one second
  };
  const Case cases[] = {
    { "forward", 2.0, 0.0, 2.0, 0.0, 0.0 },
    { "back", -1.0, 0.0, -1.0, 0.0, 0.0 },
    { "turn left on the spot", 0.0, 1.0, 0.0, 0.0, 1.0 },
    { "turn right on the spot", 0.0, -1.5, 0.0, 0.0, -1.5 },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    TurtleSim t;
    const double x0 = t.pose().x, y0 = t.pose().y;
    // Brings the simulation to the command's time first, so the motion is measured from a clock
    // far from zero.
    t.advanceTo(100.0);
    t.command(c.linear, c.angular, 100.0);
    t.advanceTo(105.0);  // long past the command's second
    // Whole steps of 16 ms: the last one within the second ends at 0.992 s.
    const double held = std::floor(TurtleSim::kCommandLifetime / TurtleSim::kStep + 1e-9) * TurtleSim::kStep;
    EXPECT_NEAR(t.pose().x - x0, c.dx * held, 1e-9);
    EXPECT_NEAR(t.pose().y - y0, c.dy * held, 1e-9);
    EXPECT_NEAR(t.pose().theta, c.dtheta * held, 1e-9);
    EXPECT_FALSE(t.moving(105.0));
    EXPECT_EQ(t.commands(), 1);
  }
}

TEST(Turtle, ANewCommandReplacesTheOldOne)
{
  TurtleSim t;
  t.advanceTo(0.0);
  t.command(1.0, 0.0, 0.0);
  // The simulation has not been advanced since the first command, so the motion up to 0.48 s must
  // still be credited to that one: 1 m/s for 30 steps of 0.016 s gives 0.48 m, against 0.992 m had
  // it run out. A zero command counts like any other.
  t.command(0.0, 0.0, 0.48);  // stops it after 30 steps
  t.advanceTo(3.0);
  EXPECT_NEAR(t.pose().x - TurtleSim::worldSize() / 2, 0.48, 1e-9);
  EXPECT_EQ(t.commands(), 2);
}

TEST(Turtle, QuarterTurnThenForwardDrivesAlongY)
{
  TurtleSim t;
  t.advanceTo(0.0);
  // Dividing by 0.992 makes up for the time a command really holds, so the turn comes to exactly a
  // quarter.
  t.command(0.0, M_PI / 2 / 0.992, 0.0);
  t.advanceTo(2.0);
  // By 2.0 s the turn has run out, so turning and driving do not overlap and x stays at the
  // middle.
  t.command(1.0, 0.0, 2.0);
  t.advanceTo(4.0);
  EXPECT_NEAR(t.pose().theta, M_PI / 2, 1e-9);
  EXPECT_NEAR(t.pose().x, TurtleSim::worldSize() / 2, 1e-9);
  EXPECT_NEAR(t.pose().y, TurtleSim::worldSize() / 2 + 0.992, 1e-9);
  // Turning on the spot adds nothing to distance(), and driving straight adds nothing to turned().
  EXPECT_NEAR(t.distance(), 0.992, 1e-9);
  EXPECT_NEAR(t.turned(), M_PI / 2, 1e-9);
}

TEST(Turtle, StopsAtTheWall)
{
  TurtleSim t;
  t.advanceTo(0.0);
  for (int i = 0; i < 10; ++i)
  {
    // Each command is renewed after 0.5 s, before it runs out, so the turtle drives without a
    // pause. Five seconds at 2 m/s would be 10 m, more than the way from the middle to the wall.
    t.command(2.0, 0.0, i * 0.5);
    t.advanceTo(i * 0.5 + 0.5);
  }
  EXPECT_DOUBLE_EQ(t.pose().x, TurtleSim::worldSize());
  EXPECT_TRUE(t.hitWall());
  // The distance counts what was really travelled, up to the wall, not what the commands asked
  // for.
  EXPECT_NEAR(t.distance(), TurtleSim::worldSize() / 2, 1e-9);
}

TEST(Turtle, NonFiniteCommandsDoNotMoveIt)
{
  TurtleSim t;
  t.advanceTo(0.0);
  // Both values are bad in different ways, NaN and infinity. The command is still counted, but
  // neither may reach the pose, since a NaN there would carry into every later step.
  t.command(std::nan(""), INFINITY, 0.0);
  t.advanceTo(2.0);
  EXPECT_DOUBLE_EQ(t.pose().x, TurtleSim::worldSize() / 2);
  EXPECT_DOUBLE_EQ(t.pose().theta, 0.0);
  EXPECT_EQ(t.commands(), 1);
}

TEST(TurtlePicture, TheViewIsThePathsExtentWithAMarginAndAtLeastTwoMetres)
{
  TurtleSim still;
  const TurtleView small = turtleView(still);
  EXPECT_DOUBLE_EQ(small.size, kTurtleMinView) << "a turtle that never moved";
  EXPECT_DOUBLE_EQ(small.x + small.size / 2, TurtleSim::worldSize() / 2);

  TurtleSim t;
  t.advanceTo(0.0);
  t.command(2.0, 0.0, 0.0);  // two metres to the right of the middle
  t.advanceTo(2.0);
  // Held for 0.992 s, this turns about 89.3 degrees, not quite a quarter. The climb of 1.488 m
  // therefore drifts about 0.019 m further right.
  t.command(0.0, M_PI / 2, 2.0);
  t.advanceTo(3.0);
  t.command(1.5, 0.0, 3.0);  // then one and a half up
  t.advanceTo(4.0);
  const TurtleView v = turtleView(t);
  for (const TurtlePose& q : t.path())
  {
    EXPECT_GE(q.x, v.x + kTurtleViewMargin - 1e-9);
    EXPECT_LE(q.x, v.x + v.size - kTurtleViewMargin + 1e-9);
    EXPECT_GE(q.y, v.y + kTurtleViewMargin - 1e-9);
    EXPECT_LE(q.y, v.y + v.size - kTurtleViewMargin + 1e-9);
  }
  // The width is 1.984 m plus that drift, about 2.003 m, and exceeds the height of 1.488 m. The
  // tolerance of 0.05 covers the difference from 2.0.
  EXPECT_NEAR(v.size, 2.0 + 2 * kTurtleViewMargin, 0.05) << "the longer side of the extent, plus the margins";
}

TEST(TurtlePicture, ShowsThePathAcrossMostOfThePicture)
{
  TurtleSim t;
  t.advanceTo(0.0);
  t.command(2.0, 0.0, 0.0);  // about two metres to the right of the middle
  t.advanceTo(2.0);
  const std::string file = testing::TempDir() + "turtle_path_test.png";
  // Removes a picture left by an earlier run, so that the one read back below can only come from
  // this call.
  std::remove(file.c_str());
  std::string error;
  ASSERT_TRUE(drawTurtlePath(t, file, 200, "test", error)) << error;

  cairo_surface_t* png = cairo_image_surface_create_from_png(file.c_str());
  // Cairo reports a failed load through the surface's status rather than a null pointer, so this
  // must be checked before the pixels are read.
  ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(cairo_image_surface_get_width(png), 200);
  EXPECT_EQ(cairo_image_surface_get_height(png), 200);
  const unsigned char* data = cairo_image_surface_get_data(png);
  const int stride = cairo_image_surface_get_stride(png);
  // Rows lie stride bytes apart, which may be more than 4 * width. The mask drops the top byte and
  // leaves 0xRRGGBB.
  auto pixel = [&](int x, int y) { return *reinterpret_cast<const uint32_t*>(data + y * stride + 4 * x) & 0xffffff; };
  const TurtleView v = turtleView(t);
  const double scale = 200 / v.size;
  auto px = [&](double x) { return int((x - v.x) * scale); };
  // Picture rows count downwards while y grows upwards, hence the subtraction from the height.
  const int row = int(200 - (TurtleSim::worldSize() / 2 - v.y) * scale);
  // Along the path, from a quarter to three quarters of its length: the light pen.
  for (const double along : { 0.5, 1.0, 1.5 })
  {
    const uint32_t onPath = pixel(px(TurtleSim::worldSize() / 2 + along), row);
    EXPECT_GT(onPath & 0xff, 200u) << along << " m along";
    // Green tells the pen from the background: 0x4556ff already has full blue, but its green is
    // only 0x56, or 86.
    EXPECT_GT((onPath >> 8) & 0xff, 200u) << along << " m along";
  }
  // More than 120 of 200 px for 2 m means the view is narrower than about 3.3 m.
  EXPECT_GT(px(TurtleSim::worldSize() / 2 + 2.0) - px(TurtleSim::worldSize() / 2), 120) << "2 m across most of 200 px";
  // Far from the path, inside the world: the background.
  EXPECT_EQ(pixel(100, 30), 0x4556ffu);
  cairo_surface_destroy(png);
  std::remove(file.c_str());
}

TEST(TurtlePicture, UnwritablePathIsReported)
{
  const TurtleSim t;
  std::string error;
  // The directory does not exist, so the file cannot be created; the failure must come back as
  // false with a message in error.
  EXPECT_FALSE(drawTurtlePath(t, "/nonexistent-dir/x/turtle.png", 100, "", error));
  EXPECT_FALSE(error.empty());
}

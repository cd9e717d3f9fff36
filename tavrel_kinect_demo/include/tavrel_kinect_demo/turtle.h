/*
 * A headless stand-in for the classic simulated turtle: velocity commands in,
 * a pose integrated over time, and the path it drove drawn into a PNG.
 */
#ifndef TAVREL_KINECT_DEMO_TURTLE_H
#define TAVREL_KINECT_DEMO_TURTLE_H

#include <string>
#include <vector>

namespace tavrel_kinect_demo
{

struct TurtlePose
{
  double x = 0.0, y = 0.0;  ///< metres, in the square world, origin at the lower left corner
  double theta = 0.0;       ///< heading, radians, 0 along +x, counter-clockwise positive
};

/**
 * The turtle lives in a square world of side worldSize() metres and starts in
 * its middle facing +x. A command (linear m/s, angular rad/s) holds for
 * kCommandLifetime seconds or until the next one; the pose advances in fixed
 * steps of kStep seconds, heading first, then position, and stops at the
 * walls.
 */
class TurtleSim
{
public:
  static constexpr double kCommandLifetime = 1.0;
  static constexpr double kStep = 0.016;

  TurtleSim();

  static double worldSize() { return 11.088889; }

  /** A command received at time @p now (seconds, any clock that does not go back). */
  void command(double linear, double angular, double now);
  /** Advances the pose in whole steps up to @p now. */
  void advanceTo(double now);

  const TurtlePose& pose() const { return pose_; }
  /** Every position the turtle has passed, starting with the first. */
  const std::vector<TurtlePose>& path() const { return path_; }
  int commands() const { return commands_; }
  double distance() const { return distance_; }  ///< metres driven, forward and back
  double turned() const { return turned_; }      ///< radians turned, both ways added
  bool hitWall() const { return hitWall_; }
  /** True while a command is in force. */
  bool moving(double now) const;

private:
  TurtlePose pose_;
  std::vector<TurtlePose> path_;
  double linear_ = 0.0, angular_ = 0.0;
  double commandTime_ = -1e300;
  double startTime_ = 0.0;
  long steps_ = 0;
  bool started_ = false;
  int commands_ = 0;
  double distance_ = 0.0, turned_ = 0.0;
  bool hitWall_ = false;
};

/** The square of the world a picture shows: its lower left corner and its side, metres. */
struct TurtleView
{
  double x = 0.0, y = 0.0, size = 0.0;
};

/** Metres of world shown around the path, and the least side of a view. */
constexpr double kTurtleViewMargin = 0.5;
constexpr double kTurtleMinView = 2.0;

/**
 * The view of @p turtle's picture: the square around its path and its pose,
 * kTurtleViewMargin beyond them on every side, at least kTurtleMinView
 * across, centred on the path's extent (it may reach past the walls).
 */
TurtleView turtleView(const TurtleSim& turtle);

/**
 * Draws turtleView() of the world (@p pixels square) with a grid of 0.5 m or
 * 1 m, the walls where they show, the path and the turtle at its last pose,
 * a map of the whole world with the view marked in a corner, and @p caption
 * with the grid's step at the bottom, into a PNG file at @p path.
 * @return false (with @p error set) when the file cannot be written.
 */
bool drawTurtlePath(const TurtleSim& turtle, const std::string& path, int pixels, const std::string& caption,
                    std::string& error);

}  // namespace tavrel_kinect_demo

#endif  // TAVREL_KINECT_DEMO_TURTLE_H

// A headless turtle: integrates turtlesim/Velocity commands on
// "turtle1/command_velocity" and draws the path it drove into a PNG.
#include <cstdio>
#include <sstream>

#include <geometry_msgs/Twist.h>
#include <ros/ros.h>
#include <std_msgs/String.h>
#include <turtlesim/Velocity.h>

#include "tavrel_kinect/parameter_reader.h"
#include "tavrel_kinect_demo/output_files.h"
#include "tavrel_kinect_demo/turtle.h"

using namespace tavrel_kinect_demo;

namespace
{
// Feeds commands and timer ticks into one TurtleSim. Both callbacks run from ros::spin() in main,
// one at a time, so the shared state needs no lock.
class TurtleNode
{
public:
  TurtleNode() : pnh_("~")
  {
    tavrel_kinect::ParameterReader reader(nh_, pnh_, "demo_turtle");
    picture_ = reader.text("~picture", "turtle_path.png");
    pictureSize_ = reader.integer("~picture_size", 500, tavrel_kinect::IntegerRange{ 16, 8192 });
    relay_ = reader.flag("~relay_twist", true);
    std::string error;
    // A failure here is only logged; the node keeps running.
    if (!makeParentFolders(picture_, error))
      ROS_ERROR("demo_turtle: %s", error.c_str());
    sub_ = nh_.subscribe("turtle1/command_velocity", 10, &TurtleNode::onCommand, this);
    if (relay_)
      twistPub_ = nh_.advertise<geometry_msgs::Twist>("turtle1/cmd_vel", 10);
    // Latched, so a late subscriber still gets the last status.
    statusPub_ = nh_.advertise<std_msgs::String>("turtle1/status", 1, true);
    timer_ = nh_.createWallTimer(ros::WallDuration(TurtleSim::kStep), &TurtleNode::onTick, this);
    // Starts the step count now, before any command arrives.
    turtle_.advanceTo(now());
    publishStatus();
    ROS_INFO("demo_turtle: picture %s (%d px), twist relay %s", picture_.c_str(), pictureSize_, relay_ ? "on" : "off");
  }

  // Saves a drive that was still under way, or not yet drawn, when spin() returned.
  ~TurtleNode()
  {
    if (dirty_)
      writePicture();
  }

private:
  // Commands and ticks must share this clock, as the simulation compares their times. Wall time
  // keeps running whatever ROS time does.
  static double now() { return ros::WallTime::now().toSec(); }

  void onCommand(const turtlesim::VelocityConstPtr& vel)
  {
    turtle_.command(vel->linear, vel->angular, now());
    // Set even by a zero command, so the next tick at rest draws again.
    dirty_ = true;
    if (relay_)
    {
      geometry_msgs::Twist twist;
      twist.linear.x = vel->linear;
      twist.angular.z = vel->angular;
      twistPub_.publish(twist);
    }
  }

  void onTick(const ros::WallTimerEvent&)
  {
    const double t = now();
    // Must come before the check below, so that the last steps of an expired command are in the
    // picture.
    turtle_.advanceTo(t);
    // The picture is drawn each time the turtle comes to rest.
    if (dirty_ && !turtle_.moving(t))
    {
      // Drawn before the status goes out, so that the picture count there includes this one.
      writePicture();
      publishStatus();
    }
  }

  void writePicture()
  {
    std::ostringstream caption;
    caption.precision(3);
    caption << turtle_.commands() << " commands, " << turtle_.distance() << " m driven, " << turtle_.turned()
            << " rad turned";
    std::string error;
    if (drawTurtlePath(turtle_, picture_, pictureSize_, caption.str(), error))
      ++pictures_;
    else
      ROS_ERROR("demo_turtle: cannot write %s: %s", picture_.c_str(), error.c_str());
    // Cleared after a failure too; otherwise each tick at rest would try again and log the same
    // error.
    dirty_ = false;
  }

  void publishStatus()
  {
    std::ostringstream s;
    // Four significant digits, not decimals: 12.3456 is sent as 12.35.
    s.precision(4);
    const TurtlePose& p = turtle_.pose();
    s << "commands=" << turtle_.commands() << " x=" << p.x << " y=" << p.y << " theta=" << p.theta
      << " distance=" << turtle_.distance() << " turned=" << turtle_.turned()
      << " moving=" << (turtle_.moving(now()) ? 1 : 0) << " hit_wall=" << (turtle_.hitWall() ? 1 : 0)
      << " pictures=" << pictures_ << " picture=" << picture_;
    std_msgs::String msg;
    msg.data = s.str();
    statusPub_.publish(msg);
  }

  ros::NodeHandle nh_, pnh_;
  ros::Subscriber sub_;
  ros::Publisher twistPub_, statusPub_;
  ros::WallTimer timer_;
  TurtleSim turtle_;
  std::string picture_;
  int pictureSize_ = 500;
  bool relay_ = true;
  bool dirty_ = false;
  int pictures_ = 0;
};
}  // namespace

int main(int argc, char** argv)
{
  ros::init(argc, argv, "demo_turtle");
  // Must follow ros::init, because the constructor uses node handles.
  TurtleNode node;
  ros::spin();
  return 0;
}

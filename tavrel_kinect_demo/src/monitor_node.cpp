// Watches a demo run: counts the hand detector's outputs, reads its console
// (the file the console is copied into), records the run for its pictures
// (run_watch.h), and when the scene has finished and everything has come to
// rest, draws the pictures, prints the summary, writes it to a file,
// publishes it, and ends the run.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>

#include <body_msgs/Hands.h>
#include <body_msgs/Skeletons.h>
#include <ros/ros.h>
#include <std_msgs/Bool.h>
#include <std_msgs/String.h>
#include <turtlesim/Velocity.h>

#include "tavrel_kinect_demo/tally.h"
#include "run_watch.h"

using namespace tavrel_kinect_demo;

namespace
{
// The callbacks gather counts and times, and onTick() alone decides when the run is over.
// ros::spin() in main handles them one at a time on a single thread, so tally_, turtle_ and the
// time members need no lock. onFinished() sets finished_, onTick() then waits for rest, and done_
// lets the closing steps run once.
class Monitor
{
public:
  Monitor() : pnh_("~"), watch_(nh_, pnh_)
  {
    consoleLog_ = pnh_.param<std::string>("console_log", "");
    summaryFile_ = pnh_.param<std::string>("summary_file", "");
    summaryValuesFile_ = pnh_.param<std::string>("summary_values_file", "");
    settle_ = pnh_.param("settle_time", 2.0);
    maxWait_ = pnh_.param("max_wait", 30.0);
    shutdownWhenDone_ = pnh_.param("shutdown_when_done", true);

    skelSub_ = nh_.subscribe("/skeletons", 5, &Monitor::onSkeletons, this);
    handsSub_ = nh_.subscribe("hands", 50, &Monitor::onHands, this);
    velSub_ = nh_.subscribe("turtle1/command_velocity", 200, &Monitor::onVelocity, this);
    statusSub_ = nh_.subscribe("turtle1/status", 5, &Monitor::onStatus, this);
    finishedSub_ = nh_.subscribe("scene_finished", 1, &Monitor::onFinished, this);
    // Latched, so a subscriber that connects after the publish still receives the summary.
    summaryPub_ = nh_.advertise<std_msgs::String>("demo_summary", 1, true);
    // A wall timer goes on ticking when ROS time is simulated and stands still.
    timer_ = nh_.createWallTimer(ros::WallDuration(0.05), &Monitor::onTick, this);
    // The quiet period is measured from here until something arrives; a default WallTime is zero
    // and would look quiet at once.
    lastActivity_ = ros::WallTime::now();
  }

private:
  void onSkeletons(const body_msgs::SkeletonsConstPtr& m) { tally_.addSkeletons(m->skeletons.size()); }
  void onHands(const body_msgs::HandsConstPtr& m)
  {
    tally_.addHands(*m);
    lastActivity_ = ros::WallTime::now();
  }
  void onVelocity(const turtlesim::VelocityConstPtr&)
  {
    tally_.addVelocity();
    lastActivity_ = ros::WallTime::now();
  }
  // Each status replaces the whole map. It does not touch lastActivity_, so status messages cannot
  // put off the end of the run.
  void onStatus(const std_msgs::StringConstPtr& m) { turtle_ = parseKeyValues(m->data); }
  void onFinished(const std_msgs::BoolConstPtr& m)
  {
    // Only the first true message counts; a repeat must not move finishedAt_, or the max_wait
    // limit would start again.
    if (m->data && !finished_)
    {
      finished_ = true;
      finishedAt_ = ros::WallTime::now();
    }
  }

  void readConsole()
  {
    if (consoleLog_.empty())
      return;
    std::FILE* f = std::fopen(consoleLog_.c_str(), "rb");
    if (!f)
      return;
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    if (size < consoleOffset_)
      consoleOffset_ = 0;  // a new run started over the file
    if (size > consoleOffset_)
    {
      // Reads just what was added since the last tick: offset 1000 and size 1300 give a chunk of
      // 300 bytes. The offset then moves by the bytes really read, so a short read is made up on a
      // later tick.
      std::fseek(f, consoleOffset_, SEEK_SET);
      std::string chunk(size_t(size - consoleOffset_), '\0');
      const size_t got = std::fread(&chunk[0], 1, chunk.size(), f);
      chunk.resize(got);
      consoleOffset_ += long(got);
      tally_.addConsole(chunk);
      lastActivity_ = ros::WallTime::now();
    }
    std::fclose(f);
  }

  bool turtleAtRest() const
  {
    // Comparing the counts guards against an old status: with 40 commands counted here and
    // commands=39 in the status, the turtle has yet to report the last one, and its moving=0
    // proves nothing.
    const auto c = turtle_.find("commands"), m = turtle_.find("moving");
    return c != turtle_.end() && m != turtle_.end() && std::atol(c->second.c_str()) == tally_.velocityCommands &&
           m->second == "0";
  }

  void onTick(const ros::WallTimerEvent&)
  {
    readConsole();
    if (!finished_ || done_)
      return;
    const ros::WallTime now = ros::WallTime::now();
    const bool quiet = (now - lastActivity_).toSec() > settle_;
    const bool timedOut = (now - finishedAt_).toSec() > maxWait_;
    // With settle_time 2 and the last activity at 10 s, the run can end just after 12 s. Without
    // velocity commands no turtle status is needed. If rest never comes, max_wait seconds after
    // the finish signal end the run anyway.
    if (!(quiet && (turtleAtRest() || tally_.velocityCommands == 0)) && !timedOut)
      return;
    done_ = true;
    // Must come before summary() and keyValues(), or a last console line without a line end would
    // be missing from both.
    tally_.flushConsole();
    std::vector<std::pair<std::string, std::string>> pictures;
    std::string pictureValues;
    watch_.finish(pictures, pictureValues);
    const std::string summary = tally_.summary(turtle_, pictures);
    std::printf("\n%s", summary.c_str());
    std::fflush(stdout);
    if (!summaryFile_.empty())
    {
      std::ofstream out(summaryFile_);
      out << summary;
      if (!out)
        ROS_ERROR("demo_monitor: cannot write %s", summaryFile_.c_str());
    }
    std_msgs::String msg;
    msg.data = tally_.keyValues();
    // The prefix keeps the turtle's keys apart from the tally's: commands=12 becomes
    // turtle_commands=12.
    for (const auto& kv : turtle_)
      msg.data += "turtle_" + kv.first + "=" + kv.second + "\n";
    msg.data += pictureValues;
    msg.data += std::string("timed_out=") + (timedOut ? "1" : "0") + "\n";
    if (!summaryValuesFile_.empty())
    {
      std::ofstream out(summaryValuesFile_);
      out << msg.data;
      if (!out)
        ROS_ERROR("demo_monitor: cannot write %s", summaryValuesFile_.c_str());
    }
    summaryPub_.publish(msg);
    if (shutdownWhenDone_)
    {
      ros::WallDuration(0.5).sleep();  // let the latched summary reach its subscribers
      ros::shutdown();
    }
  }

  // Declared ahead of watch_ because members are built in declaration order and watch_ takes both
  // handles in its constructor.
  ros::NodeHandle nh_, pnh_;
  ros::Subscriber skelSub_, handsSub_, velSub_, statusSub_, finishedSub_;
  ros::Publisher summaryPub_;
  ros::WallTimer timer_;
  RunWatch watch_;
  DemoTally tally_;
  std::map<std::string, std::string> turtle_;
  std::string consoleLog_, summaryFile_, summaryValuesFile_;
  long consoleOffset_ = 0;
  double settle_ = 2.0, maxWait_ = 30.0;
  bool shutdownWhenDone_ = true;
  bool finished_ = false, done_ = false;
  ros::WallTime finishedAt_, lastActivity_;
};
}  // namespace

int main(int argc, char** argv)
{
  ros::init(argc, argv, "demo_monitor");
  Monitor monitor;
  ros::spin();
  return 0;
}

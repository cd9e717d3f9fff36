// Watches a demo run through the hand detector's frame reports: records each
// frame (RunRecord), counts (DemoTally), writes the detector's console text
// into the console file as the reports bring it, keeps the depth and hand
// points of the key moments (KeyFrames), and when the scene has finished and
// everything has come to rest draws the pictures, prints the summary, writes
// it to files, publishes it, and ends the run.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <body_msgs/Skeletons.h>
#include <ros/ros.h>
#include <sensor_msgs/PointCloud2.h>
#include <std_msgs/Bool.h>
#include <std_msgs/String.h>
#include <tavrel_kinect_msgs/FrameReport.h>

#include "tavrel_kinect_demo/frame_record.h"
#include "tavrel_kinect_demo/key_frames.h"
#include "tavrel_kinect_demo/key_moments.h"
#include "tavrel_kinect_demo/output_files.h"
#include "tavrel_kinect_demo/run_pictures.h"
#include "tavrel_kinect_demo/run_timeline.h"
#include "tavrel_kinect_demo/tally.h"
#include "tavrel_kinect_synthetic/renderer.h"

using namespace tavrel_kinect_demo;

namespace
{

/** The demo's camera publishes no camera_info: its model is the synthetic camera's at the cloud's resolution. */
Pinhole cameraFor(const sensor_msgs::PointCloud2& cloud)
{
  // The tile's projection must match the cloud it was made from, so the model is scaled to the
  // cloud's own width and height.
  const tavrel_kinect_synthetic::CameraModel model =
      tavrel_kinect_synthetic::CameraModel::withResolution(int(cloud.width), int(cloud.height));
  Pinhole p;
  p.width = model.width;
  p.height = model.height;
  p.fx = model.fx;
  p.fy = model.fy;
  p.cx = model.cx;
  p.cy = model.cy;
  return p;
}

/** @p path with "_<tag>" before its extension (none for an empty tag). */
std::string tagged(const std::string& path, const std::string& tag)
{
  if (path.empty() || tag.empty())
    return path;
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  // A dot counts as the start of an extension only in the last path part. With tag "a",
  // "out/sheet.png" becomes "out/sheet_a.png", while "out.d/sheet" becomes "out.d/sheet_a".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return path + "_" + tag;
  return path.substr(0, dot) + "_" + tag + path.substr(dot);
}

// Callbacks fill the record, the tally and the kept key frames; onTick watches for the end and
// then writes everything out once. ros::spin runs all of them in one thread, so the members they
// share need no lock, but a slow callback holds up the others.
class Monitor
{
public:
  Monitor() : pnh_("~")
  {
    consoleLog_ = pnh_.param<std::string>("console_log", "");
    summaryFile_ = pnh_.param<std::string>("summary_file", "");
    summaryValuesFile_ = pnh_.param<std::string>("summary_values_file", "");
    sheetPath_ = pnh_.param<std::string>("contact_sheet", "");
    timelinePath_ = pnh_.param<std::string>("timeline", "");
    // The lower bounds keep a small, zero or negative parameter from reaching the drawing code as
    // a picture size.
    tileWidth_ = std::max(32, pnh_.param("tile_width", kTileWidth));
    timelineWidth_ = std::max(400, pnh_.param("timeline_width", kTimelineWidth));
    timelineHeight_ = std::max(300, pnh_.param("timeline_height", kTimelineHeight));
    settle_ = pnh_.param("settle_time", 2.0);
    maxWait_ = pnh_.param("max_wait", 30.0);
    shutdownWhenDone_ = pnh_.param("shutdown_when_done", true);
    const std::string reports = pnh_.param<std::string>("report_topic", "hand_detector/frame_report");

    // Every file goes where the launch says, its folder made if it is missing.
    for (const std::string& path : { consoleLog_, summaryFile_, summaryValuesFile_, sheetPath_, timelinePath_ })
    {
      std::string error;
      if (!path.empty() && !makeParentFolders(path, error))
        ROS_ERROR("demo_monitor: %s", error.c_str());
    }
    if (!consoleLog_.empty())
    {
      // Binary mode writes the detector's bytes unchanged, and trunc clears what an earlier run
      // left in the file.
      console_.open(consoleLog_, std::ios::binary | std::ios::trunc);
      if (!console_)
        ROS_ERROR("demo_monitor: cannot write %s", consoleLog_.c_str());
    }
    // The long queue lets reports wait while a callback is busy. A dropped one would be missing
    // from the record, the counts and the console file alike.
    reportSub_ = nh_.subscribe(reports, 200, &Monitor::onReport, this);
    skelSub_ = nh_.subscribe("/skeletons", 5, &Monitor::onSkeletons, this);
    statusSub_ = nh_.subscribe("turtle1/status", 5, &Monitor::onStatus, this);
    finishedSub_ = nh_.subscribe("scene_finished", 1, &Monitor::onFinished, this);
    // Latched, so a subscriber that connects after the summary was published still receives it.
    summaryPub_ = nh_.advertise<std_msgs::String>("demo_summary", 1, true);
    // A wall timer goes on ticking when simulated time stands still, as it may once a bag has
    // played out.
    timer_ = nh_.createWallTimer(ros::WallDuration(0.05), &Monitor::onTick, this);
    // Gives the quiet time a starting point even if no report ever comes.
    lastActivity_ = ros::WallTime::now();
  }

private:
  void onSkeletons(const body_msgs::SkeletonsConstPtr& m)
  {
    // Messages without a skeleton are not counted.
    if (!m->skeletons.empty())
      ++tally_.skeletonMessages;
  }
  // Each status replaces the whole map, so a key missing from the newest message is gone.
  void onStatus(const std_msgs::StringConstPtr& m) { turtle_ = parseKeyValues(m->data); }
  void onFinished(const std_msgs::BoolConstPtr& m)
  {
    // Only the first true message sets the time; repeats must not push the max_wait limit further
    // away.
    if (m->data && !finished_)
    {
      finished_ = true;
      finishedAt_ = ros::WallTime::now();
    }
  }

  void onReport(const tavrel_kinect_msgs::FrameReportConstPtr& report)
  {
    // Once the summary is being made, the record must stay as it was summed up.
    if (done_)
      return;
    // The record comes first: the tally reads the frame just added through back(), and KeyFrames
    // takes the record's last frame to be the one this report describes.
    run_.add(*report, report->cloud_header.stamp.toSec());
    tally_.add(run_.frames().back());
    if (console_.is_open() && !report->console.empty())
    {
      console_.write(report->console.data(), std::streamsize(report->console.size()));
      // Flushed per report, so the file can be followed during the run and keeps its text if the
      // node is stopped early.
      console_.flush();
    }
    if (picturesWanted())
      keyFrames_.report(*report, run_);
    // The camera is watched once the detector reports: the scene and rosbag
    // play start when the camera topic has a listener, and the monitor must
    // not stand in for the detector there.
    if (picturesWanted() && !cameraSub_)
      cameraSub_ = nh_.subscribe("/camera/rgb/points", 4, &Monitor::onCamera, this);
    lastActivity_ = ros::WallTime::now();
  }

  void onCamera(const sensor_msgs::PointCloud2ConstPtr& cloud)
  {
    // Also keeps a zero width out of the division below.
    if (cloud->width < 2 || cloud->height < 2 || done_)
      return;
    // Keeps the cloud's proportions: a 640 x 480 cloud at tile width 320 gives 320 * 480 / 640 =
    // 240 rows. At least one row remains for very flat clouds.
    const int tileHeight = std::max(1, int(std::lround(double(tileWidth_) * cloud->height / cloud->width)));
    // The stamp goes in as whole nanoseconds because KeyFrames matches images to frames by exact
    // equality.
    keyFrames_.depth(cloud->header.stamp.toNSec(), depthImage(*cloud, tileWidth_, tileHeight), cameraFor(*cloud));
  }

  bool picturesWanted() const { return !sheetPath_.empty() || !timelinePath_.empty(); }

  // The turtle is at rest when it has received as many commands as the tally counted and says it
  // is not moving. If 40 were counted and its status says 39, one is still on its way. Without a
  // status holding both keys the answer is false.
  bool turtleAtRest() const
  {
    const auto c = turtle_.find("commands"), m = turtle_.find("moving");
    return c != turtle_.end() && m != turtle_.end() && std::atol(c->second.c_str()) == tally_.velocityCommands &&
           m->second == "0";
  }

  void onTick(const ros::WallTimerEvent&)
  {
    if (!finished_ || done_)
      return;
    const ros::WallTime now = ros::WallTime::now();
    const bool quiet = (now - lastActivity_).toSec() > settle_;
    const bool timedOut = (now - finishedAt_).toSec() > maxWait_;
    // The normal end needs settle_time without a report and a resting turtle, or no velocity
    // command at all. Passing max_wait since the scene finished ends the run regardless, so a
    // turtle that never reports cannot hold it open.
    if (!(quiet && (turtleAtRest() || tally_.velocityCommands == 0)) && !timedOut)
      return;
    // Set before the slow work, so later ticks and reports return at once. This matters most when
    // shutdown_when_done is false and the node lives on after its summary.
    done_ = true;
    cameraSub_.shutdown();
    std::vector<std::pair<std::string, std::string>> pictures;
    std::string pictureValues;
    // Must run before the summary is composed, since it fills both the picture list and the values
    // appended to the message below.
    drawPictures(pictures, pictureValues);
    const std::string summary = tally_.summary(rulesText(run_.rules()), turtle_, pictures);
    std::printf("\n%s", summary.c_str());
    std::fflush(stdout);
    writeFile(summaryFile_, summary);
    std_msgs::String msg;
    msg.data = tally_.keyValues();
    // The prefixes keep the rules' and the turtle's keys apart from the tally's own keys in the
    // one flat key=value text.
    for (const Rule& r : run_.rules())
      msg.data += "rule_" + r.first + "=" + r.second + "\n";
    for (const auto& kv : turtle_)
      msg.data += "turtle_" + kv.first + "=" + kv.second + "\n";
    msg.data += pictureValues;
    msg.data += std::string("timed_out=") + (timedOut ? "1" : "0") + "\n";
    writeFile(summaryValuesFile_, msg.data);
    summaryPub_.publish(msg);
    if (shutdownWhenDone_)
    {
      ros::WallDuration(0.5).sleep();  // let the latched summary reach its subscribers
      ros::shutdown();
    }
  }

  void writeFile(const std::string& path, const std::string& text)
  {
    // An empty path means that this output was not asked for.
    if (path.empty())
      return;
    std::ofstream out(path);
    out << text;
    if (!out)
      ROS_ERROR("demo_monitor: cannot write %s", path.c_str());
  }

  /** The contact sheet and the timeline, named after the rules the detector reported. */
  void drawPictures(std::vector<std::pair<std::string, std::string>>& pictures, std::string& keyValues)
  {
    const std::string tag = rulesTag(run_.rules());
    const std::string rules = run_.rules().empty() ? "no frame reported" : rulesText(run_.rules());
    std::string error;
    if (!sheetPath_.empty())
    {
      const std::vector<KeyMoment> moments = selectKeyMoments(run_);
      const std::vector<SheetTile> tiles = keyFrames_.tiles(run_, moments);
      std::string names;
      for (const KeyMoment& m : moments)
        for (MomentKind k : m.kinds)
          names += std::string(names.empty() ? "" : ",") + momentName(k);
      const Pinhole& camera = tiles.empty() ? Pinhole() : tiles.front().camera;
      const int tileHeight = std::max(1, int(std::lround(double(tileWidth_) * camera.height / camera.width)));
      const std::string heading = "hand_detector demo (" + rules + "): " + std::to_string(moments.size()) +
                                  " key moments, as the detector reported them";
      const std::string path = tagged(sheetPath_, tag);
      if (drawContactSheet(tiles, heading, tileWidth_, tileHeight, path, error))
      {
        pictures.emplace_back("contact sheet", path);
        // The keys are added only after a successful write, so a reader who finds contact_sheet=
        // can expect the picture at that path.
        keyValues += "contact_sheet=" + path + "\n";
        keyValues += "contact_sheet_tiles=" + std::to_string(tiles.size()) + "\n";
        keyValues += "contact_sheet_moments=" + names + "\n";
      }
      else
      {
        ROS_ERROR("demo_monitor: cannot write %s: %s", path.c_str(), error.c_str());
      }
    }
    if (!timelinePath_.empty())
    {
      const Timeline timeline = timelineOf(run_);
      const std::string heading = "hand_detector demo (" + rules + "): " + std::to_string(tally_.framesPaired) +
                                  " frames, " + std::to_string(tally_.velocityCommands) + " velocity commands, " +
                                  std::to_string(tally_.distanceReadouts) + " distance read-outs";
      const std::string path = tagged(timelinePath_, tag);
      if (drawTimeline(timeline, heading, timelineWidth_, timelineHeight_, path, error))
      {
        pictures.emplace_back("run timeline", path);
        keyValues += "timeline=" + path + "\n";
      }
      else
      {
        ROS_ERROR("demo_monitor: cannot write %s: %s", path.c_str(), error.c_str());
      }
    }
  }

  ros::NodeHandle nh_, pnh_;
  ros::Subscriber reportSub_, skelSub_, statusSub_, finishedSub_, cameraSub_;
  ros::Publisher summaryPub_;
  ros::WallTimer timer_;
  RunRecord run_;
  DemoTally tally_;
  KeyFrames keyFrames_;
  std::ofstream console_;
  std::map<std::string, std::string> turtle_;
  std::string consoleLog_, summaryFile_, summaryValuesFile_, sheetPath_, timelinePath_;
  int tileWidth_ = kTileWidth, timelineWidth_ = kTimelineWidth, timelineHeight_ = kTimelineHeight;
  double settle_ = 2.0, maxWait_ = 30.0;
  bool shutdownWhenDone_ = true;
  // finished_ is set by the scene's message, done_ by the tick that follows it; neither is ever
  // reset, so one node handles one run.
  bool finished_ = false, done_ = false;
  ros::WallTime finishedAt_, lastActivity_;
};

}  // namespace

// ros::init has to come before the Monitor, whose node handles need it. ros::spin returns after
// onTick calls ros::shutdown, or when the node is interrupted.
int main(int argc, char** argv)
{
  ros::init(argc, argv, "demo_monitor");
  Monitor monitor;
  ros::spin();
  return 0;
}

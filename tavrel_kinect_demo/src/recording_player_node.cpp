// Plays recordings of real people (recording.h) as a depth camera and a
// skeleton tracker would: an organised cloud on /camera/rgb/points and the
// tracker's joints on /skeletons for every frame, with the same stamp, the
// recording's optical frame and sequence numbers counting up over the whole
// run. At the recorded rate (or ~rate), or in lock step: each frame waits
// for the detector's report of that frame. What the detector did with each
// frame is its report (FrameAnswers); at the end of each recording the
// player prints the recording's summary, and at the end of the run it
// publishes scene_finished and stops.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <body_msgs/Skeletons.h>
#include <ros/callback_queue.h>
#include <ros/ros.h>
#include <sensor_msgs/PointCloud2.h>
#include <std_msgs/Bool.h>
#include <std_msgs/String.h>
#include <tavrel_kinect_msgs/FrameReport.h>

#include "tavrel_kinect_demo/output_files.h"
#include "tavrel_kinect_demo/recording.h"
#include "tavrel_kinect_demo/recording_pictures.h"
#include "tavrel_kinect_demo/recording_run.h"
#include "tavrel_kinect_demo/run_pictures.h"

using namespace tavrel_kinect_demo;

namespace
{

class Player
{
public:
  Player() : pnh_("~")
  {
    pnh_.param<std::string>("recording", recordingPath_, "");
    pnh_.param("rate", rate_, 0.0);
    pnh_.param("lock_step", lockStep_, false);
    bool xyzrgb = false;
    pnh_.param("xyzrgb", xyzrgb, false);
    layout_ = xyzrgb ? CloudLayout::kXyzRgb : CloudLayout::kXyz;
    pnh_.param("answer_timeout", answerTimeout_, 5.0);
    pnh_.param("min_subscribers", minSubscribers_, 1);
    pnh_.param("gap", gap_, 0.5);
    pnh_.param("echo_console", echoConsole_, true);
    const std::string consoleLog = pnh_.param<std::string>("console_log", "");
    pnh_.param<std::string>("summary_file", summaryFile_, "");
    pnh_.param<std::string>("results_file", resultsFile_, "");
    pnh_.param<std::string>("pictures_dir", picturesDir_, "");
    // Every file goes where the launch says, its folder made if it is missing.
    for (const std::string& path : { consoleLog, summaryFile_, resultsFile_, picturesDir_ + "/" })
    {
      std::string error;
      if (!path.empty() && !makeParentFolders(path, error))
        ROS_ERROR("recording_player: %s", error.c_str());
    }
    if (!consoleLog.empty())
    {
      console_.open(consoleLog, std::ios::binary | std::ios::trunc);
      if (!console_)
        ROS_ERROR("recording_player: cannot write %s", consoleLog.c_str());
    }
    pnh_.param("pictures_limit", picturesLimit_, 1);
    pnh_.param("tile_width", tileWidth_, kRecordingTileWidth);
    const std::string reports = pnh_.param<std::string>("report_topic", "hand_detector/frame_report");

    cloudPub_ = nh_.advertise<sensor_msgs::PointCloud2>("/camera/rgb/points", 2);
    skeletonsPub_ = nh_.advertise<body_msgs::Skeletons>("/skeletons", 2);
    finishedPub_ = nh_.advertise<std_msgs::Bool>("scene_finished", 1, true);
    recordingPub_ = nh_.advertise<std_msgs::String>("recording", 1, true);
    reportSub_ = nh_.subscribe(reports, 100, &Player::onReport, this);
  }

  int run()
  {
    const std::vector<std::string> dirs = findRecordings(recordingPath_);
    if (dirs.empty())
    {
      ROS_FATAL("recording_player: no recording (a folder with camera.txt) at '%s'", recordingPath_.c_str());
      return 1;
    }
    if (!waitForListeners())
      return 1;
    if (!resultsFile_.empty())
      std::ofstream(resultsFile_, std::ios::trunc);
    std::string summaries;
    int failed = 0;
    for (size_t i = 0; i < dirs.size() && ros::ok(); ++i)
    {
      Recording recording;
      std::string error;
      if (!recording.open(dirs[i], error))
      {
        ROS_ERROR("recording_player: %s", error.c_str());
        ++failed;
        continue;
      }
      summaries += play(recording, i + 1, dirs.size());
    }
    std_msgs::Bool done;
    done.data = true;
    finishedPub_.publish(done);
    if (!summaryFile_.empty())
    {
      std::ofstream out(summaryFile_);
      out << summaries;
    }
    std::printf("=== %zu recordings played ===\n", dirs.size());
    std::fflush(stdout);
    ros::WallDuration(0.3).sleep();  // the latched end reaches its subscribers
    return failed == 0 ? 0 : 1;
  }

private:
  /**
   * The detector on both inputs and its reports to this player; then an
   * unpairable first pair, which uses up the sequence number 0 (the
   * middleware numbers each publisher's messages from 0, and the detector
   * never pairs a 0 first), and probe frames until one is reported: from
   * then on the detector's publisher counts this player, and no report of
   * a frame is missed.
   */
  bool waitForListeners()
  {
    const ros::WallTime until = ros::WallTime::now() + ros::WallDuration(60.0);
    while (ros::ok() && (int(cloudPub_.getNumSubscribers()) < minSubscribers_ ||
                         int(skeletonsPub_.getNumSubscribers()) < minSubscribers_ ||
                         reportSub_.getNumPublishers() == 0))
    {
      if (ros::WallTime::now() > until)
      {
        ROS_FATAL("recording_player: after 60 s nobody listens to /camera/rgb/points and /skeletons "
                  "(or no detector publishes %s)", reportSub_.getTopic().c_str());
        return false;
      }
      ros::WallDuration(0.05).sleep();
      ros::spinOnce();
    }
    body_msgs::Skeletons noSkeleton;
    noSkeleton.header.stamp = ros::Time(1.0);
    sensor_msgs::PointCloud2 noCloud;
    noCloud.header.stamp = ros::Time(100.0);
    skeletonsPub_.publish(noSkeleton);
    cloudPub_.publish(noCloud);
    // A pair without a person: the detector runs the frame and does nothing else.
    for (int probe = 0; probe < 50 && ros::ok(); ++probe)
    {
      FrameAnswers answers;
      ros::WallDuration(0.1).sleep();
      const ros::Time stamp = ros::Time::now();
      answers.sent(-1, stamp.toNSec());
      probe_ = &answers;
      body_msgs::Skeletons nobody;
      nobody.header.stamp = stamp;
      sensor_msgs::PointCloud2 cloud;
      cloud.header.stamp = stamp;
      cloudPub_.publish(cloud);
      skeletonsPub_.publish(nobody);
      const ros::WallTime wait = ros::WallTime::now() + ros::WallDuration(0.5);
      while (ros::ok() && !answers.answered(-1) && ros::WallTime::now() < wait)
        ros::getGlobalCallbackQueue()->callAvailable(ros::WallDuration(0.005));
      probe_ = nullptr;
      if (answers.answered(-1))
        return true;
    }
    ROS_FATAL("recording_player: the detector reports no frame on %s", reportSub_.getTopic().c_str());
    return false;
  }

  void onReport(const tavrel_kinect_msgs::FrameReportConstPtr& report)
  {
    FrameAnswers* answers = probe_ ? probe_ : current_;
    if (!answers || !answers->take(*report) || report->console.empty())
      return;
    // What the detector printed for a frame of this recording.
    if (echoConsole_)
    {
      std::fwrite(report->console.data(), 1, report->console.size(), stdout);
      std::fflush(stdout);
    }
    if (console_.is_open())
    {
      console_.write(report->console.data(), std::streamsize(report->console.size()));
      console_.flush();
    }
  }

  void spinFor(double seconds)
  {
    const ros::WallTime until = ros::WallTime::now() + ros::WallDuration(seconds);
    while (ros::ok() && ros::WallTime::now() < until)
      ros::getGlobalCallbackQueue()->callAvailable(ros::WallDuration(0.002));
  }

  std::string play(const Recording& recording, size_t number, size_t count)
  {
    const RecordingCamera& camera = recording.camera();
    std_msgs::String name;
    name.data = recording.name();
    recordingPub_.publish(name);
    std::printf("\n=== recording %zu of %zu: %s (%d frames%s%s) ===\n", number, count, recording.name().c_str(),
                camera.frames, camera.actionName.empty() ? "" : ", ", camera.actionName.c_str());
    std::fflush(stdout);

    FrameAnswers answers;
    current_ = &answers;
    const double rate = rate_ > 0.0 ? rate_ : camera.rate;
    ros::WallTime next = ros::WallTime::now();
    for (int k = 0; k < recording.frames() && ros::ok(); ++k)
    {
      ++seq_;
      const ros::Time stamp = ros::Time::now();
      answers.sent(k, stamp.toNSec());
      // The tracker's skeleton of a depth frame comes after the frame.
      cloudPub_.publish(depthCloud(camera, recording.depth(k), layout_, stamp, seq_));
      skeletonsPub_.publish(trackerSkeletons(camera, recording.joints(k), stamp, seq_));
      if (lockStep_)
      {
        const ros::WallTime until = ros::WallTime::now() + ros::WallDuration(answerTimeout_);
        while (ros::ok() && !answers.answered(k) && ros::WallTime::now() < until)
          ros::getGlobalCallbackQueue()->callAvailable(ros::WallDuration(0.001));
        if (!answers.answered(k))
          ROS_WARN("recording_player: %s frame %d: no report from the detector within %.1f s",
                   recording.name().c_str(), k, answerTimeout_);
      }
      else
      {
        next += ros::WallDuration(1.0 / rate);
        spinFor((next - ros::WallTime::now()).toSec());
      }
    }
    // Reports still on their way.
    spinFor(gap_);
    current_ = nullptr;

    RecordingRun run(recording.name(), camera.action, camera.actionName);
    std::vector<RecordingFrame> frames;
    for (int k = 0; k < recording.frames(); ++k)
    {
      RecordingFrame f;
      f.frame = answers.played(k, k / camera.rate);
      if (const tavrel_kinect_msgs::FrameReport* report = answers.report(k))
        for (const body_msgs::Hand& h : report->hands)
          f.points[h.left ? 0 : 1] = cloudPoints(h.handcloud);
      run.addFrame(f.frame);
      writeResult(recording, f.frame);
      frames.push_back(std::move(f));
    }
    if (!lockStep_)
      ROS_INFO("recording_player: %ld of %d frames reported", run.paired(), recording.frames());

    std::string summary = run.summary();
    if (!picturesDir_.empty() && picturesDrawn_ < picturesLimit_)
    {
      ++picturesDrawn_;
      std::string sheet, timeline, error;
      if (drawRecordingPictures(recording, frames, run.rules(), picturesDir_, tileWidth_, sheet, timeline, error))
        summary += "  contact sheet: " + sheet + "\n  timeline:      " + timeline + "\n";
      else
        ROS_ERROR("recording_player: %s", error.c_str());
    }
    std::printf("\n%s", summary.c_str());
    std::fflush(stdout);
    if (!resultsFile_.empty())
    {
      std::ofstream out(resultsFile_, std::ios::app);
      out << "# " << run.keyValues();
    }
    return summary;
  }

  /** One line per frame: what the detector reported for it (its text escaped). */
  void writeResult(const Recording& recording, const PlayedFrame& frame)
  {
    if (resultsFile_.empty())
      return;
    std::ofstream out(resultsFile_, std::ios::app);
    out << recording.name() << " " << frame.index << " " << frame.stamp << " " << (frame.answered ? 1 : 0) << " "
        << frameLine(frame) << "\n";
  }

  ros::NodeHandle nh_, pnh_;
  ros::Publisher cloudPub_, skeletonsPub_, finishedPub_, recordingPub_;
  ros::Subscriber reportSub_;
  std::ofstream console_;
  std::string recordingPath_, summaryFile_, resultsFile_, picturesDir_;
  double rate_ = 0.0, answerTimeout_ = 5.0, gap_ = 0.5;
  bool lockStep_ = false, echoConsole_ = true;
  int minSubscribers_ = 1, picturesLimit_ = 1, picturesDrawn_ = 0, tileWidth_ = kRecordingTileWidth;
  CloudLayout layout_ = CloudLayout::kXyz;
  uint32_t seq_ = 0;
  FrameAnswers* current_ = nullptr;  ///< the recording playing
  FrameAnswers* probe_ = nullptr;    ///< the probe before the first recording
};

}  // namespace

int main(int argc, char** argv)
{
  ros::init(argc, argv, "recording_player");
  Player player;
  return player.run();
}

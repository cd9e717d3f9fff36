// Plays recordings of real people (recording.h) as a depth camera and a
// skeleton tracker would: an organised cloud on /camera/rgb/points and the
// tracker's joints on /skeletons for every frame, with the same stamp, the
// recording's optical frame and sequence numbers counting up from 1 over the
// whole run. At the recorded rate (or ~rate), or in lock step: each frame
// waits for the detector's answer (its hand_markers array, then its hands
// and hand clouds), so that what the detector published and printed is known
// frame by frame. At the end of each recording it prints the recording's
// summary; at the end of the run it publishes scene_finished and stops.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <body_msgs/Hands.h>
#include <body_msgs/Skeletons.h>
#include <ros/callback_queue.h>
#include <ros/ros.h>
#include <sensor_msgs/PointCloud2.h>
#include <std_msgs/Bool.h>
#include <std_msgs/String.h>
#include <visualization_msgs/MarkerArray.h>

#include "tavrel_kinect_demo/recording.h"
#include "tavrel_kinect_demo/recording_pictures.h"
#include "tavrel_kinect_demo/recording_run.h"
#include "tavrel_kinect_demo/run_pictures.h"

using namespace tavrel_kinect_demo;

namespace
{

/** The detector tracks a hand whose confidence is not below this: it then publishes hands. */
constexpr float kTrackedConfidence = 0.5f;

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
    pnh_.param<std::string>("console_log", consoleLog_, "");
    pnh_.param("echo_console", echoConsole_, true);
    pnh_.param<std::string>("summary_file", summaryFile_, "");
    pnh_.param<std::string>("results_file", resultsFile_, "");
    pnh_.param<std::string>("pictures_dir", picturesDir_, "");
    pnh_.param("pictures_limit", picturesLimit_, 1);
    pnh_.param("tile_width", tileWidth_, kTileWidth);

    cloudPub_ = nh_.advertise<sensor_msgs::PointCloud2>("/camera/rgb/points", 2);
    skeletonsPub_ = nh_.advertise<body_msgs::Skeletons>("/skeletons", 2);
    finishedPub_ = nh_.advertise<std_msgs::Bool>("scene_finished", 1, true);
    recordingPub_ = nh_.advertise<std_msgs::String>("recording", 1, true);
    markersSub_ = nh_.subscribe("hand_markers", 20, &Player::onMarkers, this);
    handsSub_ = nh_.subscribe("hands", 20, &Player::onHands, this);
    for (int side = 0; side < 2; ++side)
      handCloudSubs_[side] = nh_.subscribe<sensor_msgs::PointCloud2>(
          side == 0 ? "hand0_fullcloud" : "hand1_fullcloud", 20,
          [this, side](const sensor_msgs::PointCloud2ConstPtr& m) { onHandCloud(side, m); });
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
      const std::string summary = play(recording, i + 1, dirs.size());
      summaries += summary;
    }
    std_msgs::Bool done;
    done.data = true;
    finishedPub_.publish(done);
    if (!summaryFile_.empty())
    {
      std::ofstream out(summaryFile_);
      out << summaries;
    }
    ros::WallDuration(0.3).sleep();  // the latched end reaches its subscribers
    return failed == 0 ? 0 : 1;
  }

private:
  struct Answer
  {
    bool markers = false;
    bool hands = false;
    body_msgs::Hands handsMessage;
    std::vector<std::pair<int, sensor_msgs::PointCloud2ConstPtr>> handClouds;
  };

  bool waitForListeners()
  {
    const ros::WallTime until = ros::WallTime::now() + ros::WallDuration(60.0);
    while (ros::ok() && (int(cloudPub_.getNumSubscribers()) < minSubscribers_ ||
                         int(skeletonsPub_.getNumSubscribers()) < minSubscribers_ ||
                         (lockStep_ && (markersSub_.getNumPublishers() == 0 || handsSub_.getNumPublishers() == 0 ||
                                        handCloudSubs_[0].getNumPublishers() == 0 ||
                                        handCloudSubs_[1].getNumPublishers() == 0))))
    {
      if (ros::WallTime::now() > until)
      {
        ROS_FATAL("recording_player: after 60 s nobody listens to /camera/rgb/points and /skeletons "
                  "(or no detector publishes hand_markers for the lock step)");
        return false;
      }
      ros::WallDuration(0.05).sleep();
      ros::spinOnce();
    }
    // The detector's own subscriptions need a moment after the master knows them.
    ros::WallDuration(0.5).sleep();
    // The middleware numbers each publisher's messages from 0, and the
    // detector never pairs a sequence number of 0: an empty pair uses it up,
    // as a camera's first frame would.
    // Their stamps are far apart, so that they never pair either.
    body_msgs::Skeletons noSkeleton;
    noSkeleton.header.stamp = ros::Time(1.0);
    sensor_msgs::PointCloud2 noCloud;
    noCloud.header.stamp = ros::Time(100.0);
    skeletonsPub_.publish(noSkeleton);
    cloudPub_.publish(noCloud);
    ros::WallDuration(0.2).sleep();
    ros::spinOnce();
    return ros::ok();
  }

  void onMarkers(const visualization_msgs::MarkerArrayConstPtr&)
  {
    ++markerArrays_;
    current_.markers = true;
  }

  void onHands(const body_msgs::HandsConstPtr& m)
  {
    if (m->hands.empty() || m->hands[0].stamp != stamp_)
      return;
    current_.hands = true;
    current_.handsMessage = *m;
  }

  void onHandCloud(int side, const sensor_msgs::PointCloud2ConstPtr& m)
  {
    if (m->header.stamp == stamp_)
      current_.handClouds.emplace_back(side, m);
  }

  /** New text of the detector's console file since the last call. */
  std::string readConsole()
  {
    if (consoleLog_.empty())
      return std::string();
    std::ifstream in(consoleLog_, std::ios::binary);
    if (!in)
      return std::string();
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < consoleOffset_)
      consoleOffset_ = 0;
    std::string text(size_t(size - consoleOffset_), '\0');
    in.seekg(consoleOffset_);
    in.read(&text[0], std::streamsize(text.size()));
    text.resize(size_t(in.gcount()));
    consoleOffset_ += std::streamoff(text.size());
    if (echoConsole_ && !text.empty())
    {
      std::fwrite(text.data(), 1, text.size(), stdout);
      std::fflush(stdout);
    }
    return text;
  }

  bool answerComplete(bool handsExpected) const
  {
    if (!current_.markers)
      return false;
    if (!handsExpected)
      return true;
    return current_.hands && current_.handClouds.size() >= current_.handsMessage.hands.size();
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
    readConsole();  // what came before belongs to the previous recording

    RecordingRun run(recording.name(), camera.action, camera.actionName);
    std::vector<RecordingFrame> kept;
    const double rate = rate_ > 0.0 ? rate_ : camera.rate;
    const long markersBefore = markerArrays_;
    ros::WallTime next = ros::WallTime::now();
    for (int k = 0; k < recording.frames() && ros::ok(); ++k)
    {
      ++seq_;
      stamp_ = ros::Time::now();
      current_ = Answer();
      const FrameJoints& joints = recording.joints(k);
      const bool handsExpected = joints[5].confidence >= kTrackedConfidence ||
                                 joints[8].confidence >= kTrackedConfidence;  // left_hand, right_hand
      // The tracker's skeleton of a depth frame comes after the frame.
      cloudPub_.publish(depthCloud(camera, recording.depth(k), layout_, stamp_, seq_));
      skeletonsPub_.publish(trackerSkeletons(camera, joints, stamp_, seq_));

      PlayedFrame frame;
      frame.index = k;
      frame.stamp = stamp_.toNSec();
      if (lockStep_)
      {
        const ros::WallTime until = ros::WallTime::now() + ros::WallDuration(answerTimeout_);
        while (ros::ok() && !answerComplete(handsExpected) && ros::WallTime::now() < until)
        {
          ros::getGlobalCallbackQueue()->callAvailable(ros::WallDuration(0.001));
        }
        if (!answerComplete(handsExpected))
          ROS_WARN("recording_player: %s frame %d: no complete answer from the detector within %.1f s",
                   recording.name().c_str(), k, answerTimeout_);
        frame.answered = current_.markers;
        // The detector writes the frame's console text before it publishes.
        frame.console = readConsole();
      }
      else
      {
        next += ros::WallDuration(1.0 / rate);
        while (ros::ok() && ros::WallTime::now() < next)
          ros::getGlobalCallbackQueue()->callAvailable(ros::WallDuration(0.002));
        frame.answered = current_.markers;
        frame.console = readConsole();
      }
      RecordingFrame picture;
      picture.index = k;
      for (const body_msgs::Hand& h : current_.handsMessage.hands)
        frame.hands.push_back(answeredHandOf(h));
      if (!picturesDir_.empty())
      {
        for (const auto& c : current_.handClouds)
          if (picture.points[size_t(c.first)].empty())
            picture.points[size_t(c.first)] = cloudPoints(*c.second);
      }
      picture.frame = frame;
      kept.push_back(picture);
      run.addFrame(frame);
      writeResult(recording, frame);
    }
    // What the last frames printed late, and the detector's answers in flight.
    const ros::WallTime until = ros::WallTime::now() + ros::WallDuration(gap_);
    while (ros::ok() && ros::WallTime::now() < until)
      ros::getGlobalCallbackQueue()->callAvailable(ros::WallDuration(0.01));
    run.addConsole(readConsole());
    if (!lockStep_)
      ROS_INFO("recording_player: %ld hand_markers arrays for %d frames", markerArrays_ - markersBefore,
               recording.frames());

    std::string summary = run.summary();
    if (!picturesDir_.empty() && picturesDrawn_ < picturesLimit_)
    {
      ++picturesDrawn_;
      std::string sheet, timeline, error;
      if (drawRecordingPictures(recording, kept, picturesDir_, tileWidth_, sheet, timeline, error))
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

  /** One line per frame: what the detector published and printed (escaped). */
  void writeResult(const Recording& recording, const PlayedFrame& frame)
  {
    if (resultsFile_.empty())
      return;
    std::ofstream out(resultsFile_, std::ios::app);
    out << recording.name() << " " << frame.index << " " << frame.stamp << " " << (frame.answered ? 1 : 0);
    for (const AnsweredHand& h : frame.hands)
      out << " " << (h.left ? 'L' : 'R') << ":" << h.points << ":"
          << (h.state == HandState::kOpen ? "open" : h.state == HandState::kClosed ? "closed" : "unknown");
    std::string text;
    for (char c : frame.console)
      text += c == '\n' ? std::string("\\n") : c == '\t' ? std::string("\\t") : std::string(1, c);
    out << " |" << text << "\n";
  }

  ros::NodeHandle nh_, pnh_;
  ros::Publisher cloudPub_, skeletonsPub_, finishedPub_, recordingPub_;
  ros::Subscriber markersSub_, handsSub_, handCloudSubs_[2];
  std::string recordingPath_, consoleLog_, summaryFile_, resultsFile_, picturesDir_;
  double rate_ = 0.0, answerTimeout_ = 5.0, gap_ = 0.5;
  bool lockStep_ = false, echoConsole_ = true;
  int minSubscribers_ = 1, picturesLimit_ = 1, picturesDrawn_ = 0, tileWidth_ = kTileWidth;
  CloudLayout layout_ = CloudLayout::kXyz;
  uint32_t seq_ = 0;
  ros::Time stamp_;
  Answer current_;
  long markerArrays_ = 0;
  std::streamoff consoleOffset_ = 0;
};

}  // namespace

int main(int argc, char** argv)
{
  ros::init(argc, argv, "recording_player");
  Player player;
  return player.run();
}

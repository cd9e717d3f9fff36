/*
 * The monitor's eye for the run's pictures: records what the hand detector
 * publishes and prints (RunRecorder), keeps the camera's depth and the hand
 * clouds of the frames that are key moments, and at the end draws the
 * contact sheet and the timeline. Used by monitor_node.cpp.
 *
 * It has its own subscriptions on a callback queue of its own, served by a
 * thread of its own, and a thread that reads the console file as it grows,
 * so that the times it pairs by (see RunRecorder) do not wait for the
 * monitor's other work.
 */
#ifndef TAVREL_KINECT_DEMO_RUN_WATCH_H
#define TAVREL_KINECT_DEMO_RUN_WATCH_H

#include <array>
#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <body_msgs/Hands.h>
#include <ros/callback_queue.h>
#include <ros/ros.h>
#include <sensor_msgs/PointCloud2.h>
#include <turtlesim/Velocity.h>

#include "tavrel_kinect_demo/key_moments.h"
#include "tavrel_kinect_demo/run_pictures.h"
#include "tavrel_kinect_demo/run_record.h"
#include "tavrel_kinect_demo/run_timeline.h"

namespace tavrel_kinect_demo
{

class RunWatch
{
public:
  /**
   * Private parameters of @p pnh: console_log (the console file the monitor
   * reads too), contact_sheet and timeline (PNG paths; both empty: nothing
   * is watched), tile_width, timeline_width, timeline_height, camera_after
   * (see the README).
   */
  RunWatch(const ros::NodeHandle& nh, const ros::NodeHandle& pnh);
  ~RunWatch();

  /**
   * Stops watching and draws both pictures. Adds (label, path) for each one
   * written to @p pictures and key=value lines to @p keyValues.
   */
  void finish(std::vector<std::pair<std::string, std::string>>& pictures, std::string& keyValues);

private:
  struct FramePicture
  {
    GreyImage depth;
    Pinhole camera;
    std::array<std::vector<float>, 2> points;  ///< [0] left (hand0_fullcloud), [1] right (hand1_fullcloud)
    std::array<bool, 2> hasPoints{ { false, false } };
  };
  struct HandClouds
  {
    uint64_t stamp = 0;
    std::array<std::vector<float>, 2> points;
    std::array<bool, 2> has{ { false, false } };
  };

  void onHands(const ros::MessageEvent<const body_msgs::Hands>& event);
  void onVelocity(const ros::MessageEvent<const turtlesim::Velocity>& event);
  void onHandCloud(int side, const sensor_msgs::PointCloud2ConstPtr& cloud);
  void onCamera(const sensor_msgs::PointCloud2ConstPtr& cloud);
  void onTimer(const ros::WallTimerEvent&);
  void readConsole();
  bool detectorListens();
  /** Keeps the pictures of the frames that are key moments now, drops the others. */
  void pinKeyMoments(const std::vector<KeyMoment>& moments);
  void stop();

  ros::NodeHandle nh_;
  bool enabled_ = false;
  std::string consolePath_, sheetPath_, timelinePath_, cameraAfter_;
  int tileWidth_ = kTileWidth, timelineWidth_ = kTimelineWidth, timelineHeight_ = kTimelineHeight;
  ros::WallTime startedAt_;

  ros::CallbackQueue queue_;
  std::unique_ptr<ros::AsyncSpinner> spinner_;
  ros::Subscriber handsSub_, velocitySub_, handCloudSubs_[2], cameraSub_;
  ros::WallTimer timer_;

  std::thread consoleReader_;
  std::atomic<bool> stopping_{ false };
  long consoleOffset_ = 0;

  std::mutex mutex_;  ///< guards everything below: the spinner's thread and the console's reader share it
  RunRecorder recorder_;
  std::deque<std::pair<uint64_t, GreyImage>> depthRing_;  ///< the latest frames' depth, by stamp
  Pinhole camera_;
  std::deque<HandClouds> pointRing_;                      ///< the latest frames' hand clouds, by stamp
  std::map<uint64_t, FramePicture> pinned_;
};

}  // namespace tavrel_kinect_demo

#endif  // TAVREL_KINECT_DEMO_RUN_WATCH_H

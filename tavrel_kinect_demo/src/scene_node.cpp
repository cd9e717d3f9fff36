// The synthetic scene: publishes, frame by frame, what a depth camera driver
// and a skeleton tracker would publish while the scripted person performs.
#include <algorithm>
#include <cstdio>
#include <random>

#include <body_msgs/Hands.h>
#include <body_msgs/Skeletons.h>
#include <body_msgs/skeleton_joints.h>
#include <ros/ros.h>
#include <sensor_msgs/PointCloud2.h>
#include <visualization_msgs/MarkerArray.h>
#include <std_msgs/Bool.h>
#include <tf2_msgs/TFMessage.h>

#include "tavrel_kinect_demo/gesture_hold.h"
#include "tavrel_kinect_synthetic/renderer.h"
#include "tavrel_kinect_synthetic/script.h"

using namespace tavrel_kinect_synthetic;

namespace
{
/**
 * The joints of @p skeleton as a skeleton tracker on TF publishes them
 * (openni_tracker's names are the message's field names): the frames
 * "<joint>_<user>" in @p parent at @p stamp, unrotated.
 */
tf2_msgs::TFMessage jointFrames(const body_msgs::Skeleton& skeleton, int user, const std::string& parent,
                                const ros::Time& stamp)
{
  tf2_msgs::TFMessage msg;
  for (const body_msgs::SkeletonJointField& joint : body_msgs::kSkeletonJointFields)
  {
    geometry_msgs::TransformStamped t;
    t.header.stamp = stamp;
    t.header.frame_id = parent;
    t.child_frame_id = std::string(joint.name) + "_" + std::to_string(user);
    const geometry_msgs::Point& p = (skeleton.*joint.member).position;
    t.transform.translation.x = p.x;
    t.transform.translation.y = p.y;
    t.transform.translation.z = p.z;
    t.transform.rotation.w = 1.0;
    msg.transforms.push_back(t);
  }
  return msg;
}
}  // namespace

int main(int argc, char** argv)
{
  ros::init(argc, argv, "demo_scene");
  ros::NodeHandle nh, pnh("~");

  const double rate = pnh.param("rate", 30.0);
  // The script's own frame rate: the person's moves are sampled at this rate
  // and the frames are published at `rate`. Equal by default (a camera at
  // `rate`); a lower `rate` plays the same frames in slow motion.
  const double scriptRate = pnh.param("script_rate", rate);
  const int width = pnh.param("width", 640);
  const int height = pnh.param("height", 480);
  const std::string scriptName = pnh.param<std::string>("script", "full");
  const bool loop = pnh.param("loop", false);
  const int seed = pnh.param("seed", 1);
  const std::string frameId = pnh.param<std::string>("frame_id", "camera_rgb_optical_frame");
  const double jitter = pnh.param("joint_jitter", 0.002);
  const double maxOffset = pnh.param("max_stamp_offset", 0.02);
  const int minSubscribers = pnh.param("min_subscribers", 1);
  const double waitTimeout = pnh.param("wait_timeout", 30.0);
  const bool printSteps = pnh.param("print_steps", true);
  // After each frame with a skeleton, wait (at most 1 s) until the detector
  // has finished a frame: its marker array comes. The detector's input
  // queues hold one message, and on a busy machine it can miss frames sent
  // by the clock; so paced, it takes every frame, as a replay of the
  // recording does (demo_stepped_play).
  const bool lockstep = pnh.param("lockstep", false);
  // A step of a few frames that the detector must take (the touch that
  // starts the calibration) keeps its last pose until the detector has
  // answered one of its frames, at most hold_timeout seconds: a detector
  // that was not scheduled for those frames still sees the gesture.
  const bool holdGestures = pnh.param("hold_gestures", true);
  const double holdTimeout = pnh.param("hold_timeout", 2.0);
  // How the tracker reports the person: body_msgs/Skeletons on /skeletons
  // ("topic"), joint frames on TF as openni_tracker does ("tf"), or both.
  const std::string tracker = pnh.param<std::string>("tracker", "topic");
  const bool skeletonTopic = tracker == "topic" || tracker == "both";
  const bool jointFramesOnTf = tracker == "tf" || tracker == "both";

  if (!skeletonTopic && !jointFramesOnTf)
  {
    ROS_FATAL("demo_scene: tracker must be topic, tf or both, not '%s'", tracker.c_str());
    return 1;
  }
  if (!(rate > 0.0) || !(scriptRate > 0.0) || width < 16 || height < 12)
  {
    ROS_FATAL("demo_scene: rate and script_rate must be positive and the image at least 16 x 12 "
              "(rate %g, script_rate %g, %d x %d)",
              rate, scriptRate, width, height);
    return 1;
  }
  CameraModel cam = CameraModel::withResolution(width, height);
  cam.dropout = std::max(0.0, pnh.param("dropout", cam.dropout));
  Script script = makeScript("short", scriptRate);
  try
  {
    script = makeScript(scriptName, scriptRate);
  }
  catch (const std::exception& e)
  {
    ROS_FATAL("demo_scene: %s", e.what());
    return 1;
  }

  // A few frames of queue per subscriber: a recorder whose disk stalls for a
  // moment still gets every frame.
  ros::Publisher cloudPub = nh.advertise<sensor_msgs::PointCloud2>("/camera/rgb/points", 5);
  ros::Publisher skelPub;
  if (skeletonTopic)
    skelPub = nh.advertise<body_msgs::Skeletons>("/skeletons", 5);
  // What tf2_ros's broadcaster does, with a publisher whose listeners can be counted.
  ros::Publisher tfPub;
  if (jointFramesOnTf)
    tfPub = nh.advertise<tf2_msgs::TFMessage>("/tf", 100);
  ros::Publisher finishedPub = nh.advertise<std_msgs::Bool>("scene_finished", 1, true);
  std_msgs::Bool finished;
  finished.data = false;
  finishedPub.publish(finished);

  ROS_INFO("demo_scene: script '%s' (%d frames sampled at %g Hz, %.1f s), published at %g Hz, %d x %d, %s, seed %d, "
           "frame '%s'",
           scriptName.c_str(), script.frames(), scriptRate, script.frames() / rate, rate, width, height,
           loop ? "looping" : "once", seed, frameId.c_str());
  if (jointFramesOnTf)
    ROS_INFO("demo_scene: the tracker's joints also go to TF as frames head_1 ... right_foot_1 in '%s'%s",
             frameId.c_str(), skeletonTopic ? "" : " (and not on /skeletons)");

  // Start only when the listeners are there, so that no gesture goes unseen
  // (with joint frames on TF: when something listens to TF).
  const ros::WallTime waitStart = ros::WallTime::now();
  while (ros::ok() && (int(cloudPub.getNumSubscribers()) < minSubscribers ||
                       (skeletonTopic && int(skelPub.getNumSubscribers()) < minSubscribers) ||
                       (jointFramesOnTf && tfPub.getNumSubscribers() < 1)))
  {
    if ((ros::WallTime::now() - waitStart).toSec() > waitTimeout)
    {
      ROS_WARN("demo_scene: starting after %.0f s with %u cloud, %u skeleton and %u TF subscribers", waitTimeout,
               cloudPub.getNumSubscribers(), skelPub.getNumSubscribers(), tfPub.getNumSubscribers());
      break;
    }
    ros::WallDuration(0.05).sleep();
  }
  ros::WallDuration(0.3).sleep();  // let the new connections settle

  long framesFinished = 0;
  ros::Subscriber markersSub;
  if (lockstep)
    markersSub = nh.subscribe<visualization_msgs::MarkerArray>(
        "hand_markers", 100, [&framesFinished](const visualization_msgs::MarkerArrayConstPtr&) { ++framesFinished; });
  const ros::WallTime markersWait = ros::WallTime::now() + ros::WallDuration(waitTimeout);
  while (lockstep && ros::ok() && markersSub.getNumPublishers() < 1 && ros::WallTime::now() < markersWait)
    ros::WallDuration(0.05).sleep();

  tavrel_kinect_demo::GestureHold hold;
  size_t heldStep = size_t(-1);
  ros::WallTime holdingSince;
  bool holding = false;
  ros::Subscriber handsSub;
  if (holdGestures)
    handsSub = nh.subscribe<body_msgs::Hands>("hands", 100, [&hold](const body_msgs::HandsConstPtr& m) {
      if (!m->hands.empty())
        hold.answered(m->hands.front().stamp.toNSec());  // the stamp of the cloud the hands were cut from
    });

  std::mt19937_64 rng{ uint64_t(seed) };
  std::uniform_real_distribution<double> offset(-0.25 * maxOffset, maxOffset);
  DepthImage image;
  uint32_t cloudSeq = 0, skelSeq = 0;
  size_t lastStep = size_t(-1);
  ros::Rate loopRate(rate);
  int frame = 0;
  while (ros::ok())
  {
    if (frame >= script.frames())
    {
      if (!loop)
        break;
      frame = 0;
    }
    const size_t step = script.stepAt(frame);
    const bool held = holdGestures && script.steps()[step].mustBeSeen && script.trackedAt(frame);
    if (held && step != heldStep)
    {
      hold.begin();
      heldStep = step;
    }
    if (printSteps && step != lastStep)
    {
      std::printf("[scene %5.1f s] %s\n", frame / rate, script.steps()[step].name.c_str());
      std::fflush(stdout);
      lastStep = step;
    }
    const BodyPose pose = script.poseAt(frame);
    const uint64_t frameSeed = (uint64_t(seed) << 32) ^ uint64_t(frame);
    renderDepth(cam, script.shape().cameraHeight, bodyPrimitives(script.shape(), pose), frameSeed, image);

    sensor_msgs::PointCloud2Ptr cloud(new sensor_msgs::PointCloud2);
    fillCloud(cam, image, *cloud);
    cloud->header.seq = ++cloudSeq;
    cloud->header.stamp = ros::Time::now();
    cloud->header.frame_id = frameId;

    // The tracker reports only a person it has found; its stamp is close to,
    // not equal to, the depth frame's. Its joint frames go out before the
    // cloud, so that a bridge that looks them up for the cloud mostly has
    // them already (as with a tracker that runs ahead of the camera's cloud).
    body_msgs::SkeletonsPtr skels;
    if (script.trackedAt(frame))
    {
      skels.reset(new body_msgs::Skeletons);
      skels->header.seq = ++skelSeq;
      skels->header.stamp = cloud->header.stamp + ros::Duration(offset(rng));
      skels->header.frame_id = frameId;
      skels->skeletons.push_back(makeSkeleton(script.shape(), pose, jitter, frameSeed));
      if (jointFramesOnTf)
        tfPub.publish(jointFrames(skels->skeletons[0], 1, frameId, skels->header.stamp));
    }
    const long finishedBefore = framesFinished;
    if (held)
      hold.sent(cloud->header.stamp.toNSec());
    cloudPub.publish(cloud);
    if (skels && skeletonTopic)
      skelPub.publish(skels);
    ros::spinOnce();
    const ros::WallTime frameWait = ros::WallTime::now() + ros::WallDuration(1.0);
    while (lockstep && skels && ros::ok() && framesFinished == finishedBefore && ros::WallTime::now() < frameWait)
    {
      ros::WallDuration(0.001).sleep();
      ros::spinOnce();
    }
    loopRate.sleep();
    ros::spinOnce();
    // The step's last frame again, with a new stamp, until the detector has taken the step.
    const bool lastOfStep = frame + 1 >= script.frames() || script.stepAt(frame + 1) != step;
    if (held && lastOfStep && !hold.seen())
    {
      const ros::WallTime now = ros::WallTime::now();
      if (!holding)
      {
        holding = true;
        holdingSince = now;
      }
      if ((now - holdingSince).toSec() < holdTimeout)
        continue;
      ROS_WARN("demo_scene: the detector answered no frame of '%s' within %.1f s (%zu frames sent); going on",
               script.steps()[step].name.c_str(), holdTimeout, hold.framesSent());
    }
    else if (holding && hold.seen())
    {
      ROS_INFO("demo_scene: held '%s' for %zu frames until the detector had taken it",
               script.steps()[step].name.c_str(), hold.framesSent());
    }
    holding = false;
    ++frame;
  }

  finished.data = true;
  finishedPub.publish(finished);
  ROS_INFO("demo_scene: script finished after %u frames", cloudSeq);
  ros::spin();
  return 0;
}

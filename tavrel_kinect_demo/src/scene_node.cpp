// The synthetic scene: publishes, frame by frame, what a depth camera driver
// and a skeleton tracker would publish while the scripted person performs.
#include <algorithm>
#include <cstdio>
#include <random>

#include <body_msgs/Skeletons.h>
#include <ros/ros.h>
#include <sensor_msgs/PointCloud2.h>
#include <std_msgs/Bool.h>

#include "tavrel_kinect_synthetic/renderer.h"
#include "tavrel_kinect_synthetic/script.h"

using namespace tavrel_kinect_synthetic;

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
  ros::Publisher skelPub = nh.advertise<body_msgs::Skeletons>("/skeletons", 5);
  ros::Publisher finishedPub = nh.advertise<std_msgs::Bool>("scene_finished", 1, true);
  std_msgs::Bool finished;
  finished.data = false;
  finishedPub.publish(finished);

  ROS_INFO("demo_scene: script '%s' (%d frames sampled at %g Hz, %.1f s), published at %g Hz, %d x %d, %s, seed %d, "
           "frame '%s'",
           scriptName.c_str(), script.frames(), scriptRate, script.frames() / rate, rate, width, height,
           loop ? "looping" : "once", seed, frameId.c_str());

  // Start only when the listeners are there, so that no gesture goes unseen.
  const ros::WallTime waitStart = ros::WallTime::now();
  while (ros::ok() && (int(cloudPub.getNumSubscribers()) < minSubscribers ||
                       int(skelPub.getNumSubscribers()) < minSubscribers))
  {
    if ((ros::WallTime::now() - waitStart).toSec() > waitTimeout)
    {
      ROS_WARN("demo_scene: starting after %.0f s with %u cloud and %u skeleton subscribers", waitTimeout,
               cloudPub.getNumSubscribers(), skelPub.getNumSubscribers());
      break;
    }
    ros::WallDuration(0.05).sleep();
  }
  ros::WallDuration(0.3).sleep();  // let the new connections settle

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
    cloudPub.publish(cloud);

    // The tracker reports only a person it has found; its stamp is close to,
    // not equal to, the depth frame's.
    if (script.trackedAt(frame))
    {
      body_msgs::SkeletonsPtr skels(new body_msgs::Skeletons);
      skels->header.seq = ++skelSeq;
      skels->header.stamp = cloud->header.stamp + ros::Duration(offset(rng));
      skels->header.frame_id = frameId;
      skels->skeletons.push_back(makeSkeleton(script.shape(), pose, jitter, frameSeed));
      skelPub.publish(skels);
    }
    ros::spinOnce();
    loopRate.sleep();
    ++frame;
  }

  finished.data = true;
  finishedPub.publish(finished);
  ROS_INFO("demo_scene: script finished after %u frames", cloudSeq);
  ros::spin();
  return 0;
}

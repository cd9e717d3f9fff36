// The synthetic scene: publishes, frame by frame, what a depth camera driver
// and a skeleton tracker would publish while the scripted person performs.
#include <algorithm>
#include <array>
#include <cstdio>
#include <random>
#include <string>

#include <body_msgs/Skeletons.h>
#include <body_msgs/skeleton_joints.h>
#include <ros/ros.h>
#include <sensor_msgs/PointCloud2.h>
#include <std_msgs/Bool.h>
#include <tavrel_kinect_msgs/FrameReport.h>
#include <tf2_msgs/TFMessage.h>
#include <visualization_msgs/MarkerArray.h>

#include "tavrel_kinect/body_tracking_joints.h"
#include "tavrel_kinect/parameter_reader.h"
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

geometry_msgs::Point between(const geometry_msgs::Point& a, const geometry_msgs::Point& b, double t)
{
  geometry_msgs::Point p;
  p.x = a.x + t * (b.x - a.x);
  p.y = a.y + t * (b.y - a.y);
  p.z = a.z + t * (b.z - a.z);
  return p;
}

geometry_msgs::Point shifted(const geometry_msgs::Point& a, double dx, double dy, double dz)
{
  geometry_msgs::Point p = a;
  p.x += dx;
  p.y += dy;
  p.z += dz;
  return p;
}

/**
 * The person as a body-tracking camera's driver publishes a body (the Azure
 * Kinect's, for one): a SPHERE marker for each of the tracker's 32 joints,
 * id = @p body x 100 + joint, in @p frame at @p stamp, lifetime 0.25 s. The
 * joints that body_msgs/Skeleton has are the skeleton's own; the others,
 * which the detector never reads, stand between them (pelvis between the
 * hips, wrists near the hands, ...), the face towards the camera (-z).
 */
visualization_msgs::MarkerArray bodyTrackingMarkers(const body_msgs::Skeleton& skeleton, int body,
                                                    const std::string& frame, const ros::Time& stamp)
{
  using namespace tavrel_kinect;
  std::array<geometry_msgs::Point, kTrackedJointCount> at{};
  for (size_t k = 0; k < body_msgs::kSkeletonJointCount; ++k)
    at[kSkeletonFromTracked[k]] = body_msgs::jointAt(skeleton, k).position;
  at[0] = between(at[18], at[22], 0.5);   // pelvis
  at[2] = between(at[1], at[3], 0.5);     // spine chest
  for (size_t side : { 0u, 7u })          // left, then right: clavicle .. thumb
  {
    at[4 + side] = between(at[3], at[5 + side], 0.5);
    at[7 + side] = between(at[6 + side], at[8 + side], 0.85);
    at[9 + side] = between(at[6 + side], at[8 + side], 1.3);
    at[10 + side] = between(at[6 + side], at[8 + side], 1.15);
  }
  at[20] = between(at[19], at[21], 0.9);  // ankles
  at[24] = between(at[23], at[25], 0.9);
  at[27] = shifted(at[26], 0.0, 0.02, -0.1);     // nose
  at[28] = shifted(at[26], 0.03, -0.02, -0.08);  // left eye: the person's left, +x seen from the camera
  at[29] = shifted(at[26], 0.07, 0.0, 0.0);
  at[30] = shifted(at[26], -0.03, -0.02, -0.08);
  at[31] = shifted(at[26], -0.07, 0.0, 0.0);

  visualization_msgs::MarkerArray array;
  for (size_t j = 0; j < kTrackedJointCount; ++j)
  {
    visualization_msgs::Marker m;
    m.header.stamp = stamp;
    m.header.frame_id = frame;
    m.id = body * kBodyIdFactor + int(j);
    m.type = visualization_msgs::Marker::SPHERE;
    m.action = visualization_msgs::Marker::ADD;
    m.pose.position = at[j];
    m.pose.orientation.w = 1.0;
    m.scale.x = m.scale.y = m.scale.z = 0.05;
    m.color.g = 1.0f;
    m.color.a = 1.0f;
    m.lifetime = ros::Duration(0.25);
    array.markers.push_back(m);
  }
  return array;
}

/** The scene's private parameters. */
struct SceneSettings
{
  double rate = 30.0;
  /**
   * The script's own frame rate: the person's moves are sampled at this
   * rate and the frames are published at `rate`. Equal by default (a camera
   * at `rate`); a lower `rate` plays the same frames in slow motion.
   */
  double scriptRate = 30.0;
  int width = 640, height = 480;
  std::string scriptName = "full";
  bool loop = false;
  int seed = 1;
  std::string frameId = "camera_rgb_optical_frame";
  double jitter = 0.002;
  double maxOffset = 0.02;
  int minSubscribers = 1;
  double waitTimeout = 30.0;
  bool printSteps = true;
  /**
   * After each frame with a skeleton, wait (at most 1 s) until the detector
   * has reported that frame. The detector's input queues hold one message,
   * and on a busy machine it can miss frames sent by the clock; so paced, it
   * takes every frame, as a replay of the recording does (demo_stepped_play).
   */
  bool lockstep = false;
  /**
   * A step of a few frames that the detector must take (the touch that
   * starts the calibration) keeps its last pose until the detector has
   * reported one of its frames, at most holdTimeout seconds: a detector
   * that was not scheduled for those frames still sees the gesture.
   */
  bool holdGestures = true;
  double holdTimeout = 2.0;
  /** The detector's frame reports, for the lock step and the held gestures. */
  std::string reportTopic = "hand_detector/frame_report";
  /**
   * How the tracker reports the person: body_msgs/Skeletons on /skeletons
   * ("topic"), joint frames on TF as openni_tracker does ("tf"), both, or
   * as a body-tracking camera's driver does, markers on body_tracking_data
   * ("markers").
   */
  std::string tracker = "topic";
  bool skeletonTopic = true;
  bool jointFramesOnTf = false;
  bool bodyTrackingMarkers = false;
};

/** Reads the settings from @p pnh; a value refused gets an error, and the default serves. */
SceneSettings readSettings(tavrel_kinect::ParameterReader& reader)
{
  using tavrel_kinect::IntegerRange;
  using tavrel_kinect::NumberRange;
  SceneSettings s;
  s.rate = reader.number("~rate", s.rate, NumberRange::above(0.0));
  s.scriptRate = reader.number("~script_rate", s.rate, NumberRange::above(0.0));
  s.width = reader.integer("~width", s.width, IntegerRange::atLeast(16));
  s.height = reader.integer("~height", s.height, IntegerRange::atLeast(12));
  s.scriptName = reader.text("~script", s.scriptName);
  s.loop = reader.flag("~loop", s.loop);
  s.seed = reader.integer("~seed", s.seed);
  s.frameId = reader.text("~frame_id", s.frameId);
  s.jitter = reader.number("~joint_jitter", s.jitter, NumberRange::atLeast(0.0));
  s.maxOffset = reader.number("~max_stamp_offset", s.maxOffset, NumberRange::atLeast(0.0));
  s.minSubscribers = reader.integer("~min_subscribers", s.minSubscribers, IntegerRange::atLeast(0));
  s.waitTimeout = reader.number("~wait_timeout", s.waitTimeout, NumberRange::atLeast(0.0));
  s.printSteps = reader.flag("~print_steps", s.printSteps);
  s.lockstep = reader.flag("~lockstep", s.lockstep);
  s.holdGestures = reader.flag("~hold_gestures", s.holdGestures);
  s.holdTimeout = reader.number("~hold_timeout", s.holdTimeout, NumberRange::atLeast(0.0));
  s.reportTopic = reader.text("~report_topic", s.reportTopic);
  static const std::array<const char*, 4> kTrackers = { "topic", "tf", "both", "markers" };
  std::string tracker = reader.text("~tracker", s.tracker);
  if (std::find(kTrackers.begin(), kTrackers.end(), tracker) == kTrackers.end())
  {
    reader.refuse("~tracker", "not topic, tf, both or markers", s.tracker);
    tracker = s.tracker;
  }
  s.tracker = tracker;
  s.skeletonTopic = s.tracker == "topic" || s.tracker == "both";
  s.jointFramesOnTf = s.tracker == "tf" || s.tracker == "both";
  s.bodyTrackingMarkers = s.tracker == "markers";
  return s;
}

/** The scripted person in front of the camera, frame by frame, on the camera's and the tracker's topics. */
class Scene
{
public:
  Scene(ros::NodeHandle& nh, const SceneSettings& settings, const CameraModel& camera, const Script& script)
    : s_(settings), cam_(camera), script_(script), rng_(uint64_t(settings.seed)),
      offset_(-0.25 * settings.maxOffset, settings.maxOffset)
  {
    // A few frames of queue per subscriber: a recorder whose disk stalls for
    // a moment still gets every frame.
    cloudPub_ = nh.advertise<sensor_msgs::PointCloud2>("/camera/rgb/points", 5);
    if (s_.skeletonTopic)
      skelPub_ = nh.advertise<body_msgs::Skeletons>("/skeletons", 5);
    // What tf2_ros's broadcaster does, with a publisher whose listeners can be counted.
    if (s_.jointFramesOnTf)
      tfPub_ = nh.advertise<tf2_msgs::TFMessage>("/tf", 100);
    if (s_.bodyTrackingMarkers)
      markersPub_ = nh.advertise<visualization_msgs::MarkerArray>("body_tracking_data", 5);
    finishedPub_ = nh.advertise<std_msgs::Bool>("scene_finished", 1, true);
    publishFinished(false);
  }

  /** What is played, where, to the log. */
  void announce() const
  {
    ROS_INFO("demo_scene: script '%s' (%d frames sampled at %g Hz, %.1f s), published at %g Hz, %d x %d, %s, "
             "seed %d, frame '%s'",
             s_.scriptName.c_str(), script_.frames(), s_.scriptRate, script_.frames() / s_.rate, s_.rate, s_.width,
             s_.height, s_.loop ? "looping" : "once", s_.seed, s_.frameId.c_str());
    if (s_.jointFramesOnTf)
      ROS_INFO("demo_scene: the tracker's joints also go to TF as frames head_1 ... right_foot_1 in '%s'%s",
               s_.frameId.c_str(), s_.skeletonTopic ? "" : " (and not on /skeletons)");
    if (s_.bodyTrackingMarkers)
      ROS_INFO("demo_scene: the person goes out as body 1's markers on %s in '%s' (and not on /skeletons)",
               markersPub_.getTopic().c_str(), s_.frameId.c_str());
  }

  /**
   * Start only when the listeners are there, so that no gesture goes unseen
   * (with joint frames on TF: when something listens to TF); in lock step,
   * also when the detector's reports can come.
   */
  void waitForListeners(ros::NodeHandle& nh)
  {
    const ros::WallTime waitStart = ros::WallTime::now();
    while (ros::ok() && (int(cloudPub_.getNumSubscribers()) < s_.minSubscribers ||
                         (s_.skeletonTopic && int(skelPub_.getNumSubscribers()) < s_.minSubscribers) ||
                         (s_.jointFramesOnTf && tfPub_.getNumSubscribers() < 1) ||
                         (s_.bodyTrackingMarkers && markersPub_.getNumSubscribers() < 1)))
    {
      if ((ros::WallTime::now() - waitStart).toSec() > s_.waitTimeout)
      {
        ROS_WARN("demo_scene: starting after %.0f s with %u cloud, %u skeleton and %u TF subscribers",
                 s_.waitTimeout, cloudPub_.getNumSubscribers(), skelPub_.getNumSubscribers(),
                 tfPub_.getNumSubscribers());
        break;
      }
      ros::WallDuration(0.05).sleep();
    }
    ros::WallDuration(0.3).sleep();  // let the new connections settle

    if (s_.lockstep || s_.holdGestures)
      reportSub_ = nh.subscribe<tavrel_kinect_msgs::FrameReport>(
          s_.reportTopic, 100, [this](const tavrel_kinect_msgs::FrameReportConstPtr& r) {
            if (r->cloud_header.stamp.toNSec() == awaited_)
              awaitedReported_ = true;
            hold_.answered(r->skeletons_header.stamp.toNSec());
          });
    const ros::WallTime reportsWait = ros::WallTime::now() + ros::WallDuration(s_.waitTimeout);
    while (s_.lockstep && ros::ok() && reportSub_.getNumPublishers() < 1 && ros::WallTime::now() < reportsWait)
      ros::WallDuration(0.05).sleep();
  }

  /** Every frame of the script at the rate (again and again when looping), until ROS shuts down. */
  void play()
  {
    ros::Rate loopRate(s_.rate);
    int frame = 0;
    while (ros::ok())
    {
      if (frame >= script_.frames())
      {
        if (!s_.loop)
          break;
        frame = 0;
      }
      const size_t step = script_.stepAt(frame);
      const bool held = s_.holdGestures && script_.steps()[step].mustBeSeen && script_.trackedAt(frame);
      if (held && step != heldStep_)
      {
        hold_.begin();
        heldStep_ = step;
      }
      publishFrame(frame, held);
      loopRate.sleep();
      ros::spinOnce();
      if (held && holdLastFrame(frame, step))
        continue;
      ++frame;
    }
  }

  /** The script is over: says so on scene_finished and in the log. */
  void finish()
  {
    publishFinished(true);
    ROS_INFO("demo_scene: script finished after %u frames", cloudSeq_);
  }

private:
  void publishFinished(bool done)
  {
    std_msgs::Bool finished;
    finished.data = done;
    finishedPub_.publish(finished);
  }

  /** The step's name on the console when a new step begins. */
  void printStep(int frame)
  {
    const size_t step = script_.stepAt(frame);
    if (s_.printSteps && step != lastStep_)
    {
      std::printf("[scene %5.1f s] %s\n", frame / s_.rate, script_.steps()[step].name.c_str());
      std::fflush(stdout);
      lastStep_ = step;
    }
  }

  /**
   * Whether frame @p frame, the last of the held step @p step, goes out again
   * with a new stamp: until the detector has taken the step, at most
   * holdTimeout seconds.
   */
  bool holdLastFrame(int frame, size_t step)
  {
    const bool lastOfStep = frame + 1 >= script_.frames() || script_.stepAt(frame + 1) != step;
    if (lastOfStep && !hold_.seen())
    {
      const ros::WallTime now = ros::WallTime::now();
      if (!holding_)
      {
        holding_ = true;
        holdingSince_ = now;
      }
      if ((now - holdingSince_).toSec() < s_.holdTimeout)
        return true;
      ROS_WARN("demo_scene: the detector answered no frame of '%s' within %.1f s (%zu frames sent); going on",
               script_.steps()[step].name.c_str(), s_.holdTimeout, hold_.framesSent());
    }
    else if (holding_ && hold_.seen())
    {
      ROS_INFO("demo_scene: held '%s' for %zu frames until the detector had taken it",
               script_.steps()[step].name.c_str(), hold_.framesSent());
    }
    holding_ = false;
    return false;
  }

  /**
   * Frame @p frame's cloud, and the tracker's skeleton when it has found the
   * person; a frame of a @p held step counts as sent to the hold; in lock
   * step, the wait.
   */
  void publishFrame(int frame, bool held)
  {
    printStep(frame);
    const BodyPose pose = script_.poseAt(frame);
    const uint64_t frameSeed = (uint64_t(s_.seed) << 32) ^ uint64_t(frame);
    renderDepth(cam_, script_.shape().cameraHeight, bodyPrimitives(script_.shape(), pose), frameSeed, image_);

    sensor_msgs::PointCloud2Ptr cloud(new sensor_msgs::PointCloud2);
    fillCloud(cam_, image_, *cloud);
    cloud->header.seq = ++cloudSeq_;
    cloud->header.stamp = ros::Time::now();
    cloud->header.frame_id = s_.frameId;

    // The tracker reports only a person it has found; its stamp is close to,
    // not equal to, the depth frame's. Its joint frames go out before the
    // cloud, so that a bridge that looks them up for the cloud mostly has
    // them already (as with a tracker that runs ahead of the camera's cloud).
    body_msgs::SkeletonsPtr skels;
    if (script_.trackedAt(frame))
    {
      skels.reset(new body_msgs::Skeletons);
      skels->header.seq = ++skelSeq_;
      skels->header.stamp = cloud->header.stamp + ros::Duration(offset_(rng_));
      skels->header.frame_id = s_.frameId;
      skels->skeletons.push_back(makeSkeleton(script_.shape(), pose, s_.jitter, frameSeed));
      if (s_.jointFramesOnTf)
        tfPub_.publish(jointFrames(skels->skeletons[0], 1, s_.frameId, skels->header.stamp));
    }
    awaited_ = cloud->header.stamp.toNSec();
    awaitedReported_ = false;
    if (held && skels)
      hold_.sent(skels->header.stamp.toNSec());
    cloudPub_.publish(cloud);
    if (skels && s_.skeletonTopic)
      skelPub_.publish(skels);
    // The driver sends an array for every capture, empty while nobody is tracked.
    if (s_.bodyTrackingMarkers)
      markersPub_.publish(skels ? bodyTrackingMarkers(skels->skeletons[0], 1, s_.frameId, skels->header.stamp) :
                                  visualization_msgs::MarkerArray());
    ros::spinOnce();
    const ros::WallTime frameWait = ros::WallTime::now() + ros::WallDuration(1.0);
    while (s_.lockstep && skels && ros::ok() && !awaitedReported_ && ros::WallTime::now() < frameWait)
    {
      ros::WallDuration(0.001).sleep();
      ros::spinOnce();
    }
  }

  const SceneSettings s_;
  const CameraModel cam_;
  const Script script_;
  ros::Publisher cloudPub_, skelPub_, tfPub_, markersPub_, finishedPub_;
  ros::Subscriber reportSub_;
  uint64_t awaited_ = 0;          ///< the stamp of the cloud sent last
  bool awaitedReported_ = false;  ///< the detector has reported that frame
  std::mt19937_64 rng_;
  std::uniform_real_distribution<double> offset_;  ///< the skeleton's stamp from the cloud's, seconds
  DepthImage image_;
  uint32_t cloudSeq_ = 0, skelSeq_ = 0;
  size_t lastStep_ = size_t(-1);
  tavrel_kinect_demo::GestureHold hold_;  ///< the held step's frames sent and answered
  size_t heldStep_ = size_t(-1);
  bool holding_ = false;  ///< the held step's last frame is going out again
  ros::WallTime holdingSince_;
};
}  // namespace

int main(int argc, char** argv)
{
  ros::init(argc, argv, "demo_scene");
  ros::NodeHandle nh, pnh("~");

  tavrel_kinect::ParameterReader reader(nh, pnh, "demo_scene");
  const SceneSettings settings = readSettings(reader);
  CameraModel cam = CameraModel::withResolution(settings.width, settings.height);
  cam.dropout = reader.number("~dropout", cam.dropout, tavrel_kinect::NumberRange::atLeast(0.0));
  ROS_INFO("demo_scene: %s", reader.effectiveValues().c_str());
  Script script = makeScript("short", settings.scriptRate);
  try
  {
    script = makeScript(settings.scriptName, settings.scriptRate);
  }
  catch (const std::exception& e)
  {
    ROS_FATAL("demo_scene: %s", e.what());
    return 1;
  }

  Scene scene(nh, settings, cam, script);
  scene.announce();
  scene.waitForListeners(nh);
  scene.play();
  scene.finish();
  ros::spin();
  return 0;
}

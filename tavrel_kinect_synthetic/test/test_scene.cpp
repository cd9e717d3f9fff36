// The synthetic scene: the cloud's layout, the skeleton's joints on the
// rendered body, and the gestures of the scripts in the order the hand
// detector needs them.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sensor_msgs/PointField.h>

#include "tavrel_kinect_synthetic/renderer.h"
#include "tavrel_kinect_synthetic/script.h"

using namespace tavrel_kinect_synthetic;

namespace
{
float readFloat(const sensor_msgs::PointCloud2& msg, size_t point, uint32_t offset)
{
  float f;
  std::memcpy(&f, &msg.data[point * msg.point_step + offset], sizeof(f));
  return f;
}

/** A frame of @p script rendered without noise, and its skeleton without jitter. */
struct Frame
{
  BodyPose pose;
  DepthImage image;
  body_msgs::Skeleton skel;
};

Frame renderFrame(const Script& script, const CameraModel& cam, int frame)
{
  Frame f;
  f.pose = script.poseAt(frame);
  renderDepth(cam, script.shape().cameraHeight, bodyPrimitives(script.shape(), f.pose), 7, f.image);
  f.skel = makeSkeleton(script.shape(), f.pose, 0.0, 0);
  return f;
}

CameraModel noiselessCamera()
{
  CameraModel cam;
  cam.dropout = 0.0;
  cam.disparityStep = 0.0;
  return cam;
}

bool projects(const CameraModel& cam, const Vec3& p, int& u, int& v)
{
  u = int(std::lround(cam.cx + cam.fx * p.x() / p.z()));
  v = int(std::lround(cam.cy + cam.fy * p.y() / p.z()));
  return p.z() > 0 && u >= 0 && v >= 0 && u < cam.width && v < cam.height;
}
}  // namespace

// ---------------------------------------------------------------- layout

TEST(CloudLayout, FieldsAndSizesOfADepthCameraDriver)
{
  const CameraModel cam;
  const Script script = makeScript("short", 30.0);
  DepthImage image;
  renderDepth(cam, script.shape().cameraHeight, bodyPrimitives(script.shape(), script.poseAt(30)), 1, image);
  sensor_msgs::PointCloud2 msg;
  fillCloud(cam, image, msg);

  EXPECT_EQ(msg.width, 640u);
  EXPECT_EQ(msg.height, 480u);
  EXPECT_EQ(msg.point_step, 32u);
  EXPECT_EQ(msg.row_step, 32u * 640u);
  EXPECT_EQ(msg.data.size(), size_t(32) * 640 * 480);
  EXPECT_FALSE(msg.is_dense);
  EXPECT_FALSE(msg.is_bigendian);
  ASSERT_EQ(msg.fields.size(), 4u);
  const char* names[4] = { "x", "y", "z", "rgb" };
  const uint32_t offsets[4] = { 0, 4, 8, 16 };
  for (int i = 0; i < 4; ++i)
  {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(msg.fields[i].name, names[i]);
    EXPECT_EQ(msg.fields[i].offset, offsets[i]);
    EXPECT_EQ(msg.fields[i].datatype, sensor_msgs::PointField::FLOAT32);
    EXPECT_EQ(msg.fields[i].count, 1u);
  }
}

TEST(CloudLayout, OrganisedPointsProjectBackToTheirPixelAndNaNMarksNoDepth)
{
  const CameraModel cam;  // with dropout, shadows and quantised depth
  const Script script = makeScript("full", 30.0);
  DepthImage image;
  renderDepth(cam, script.shape().cameraHeight, bodyPrimitives(script.shape(), script.poseAt(120)), 3, image);
  sensor_msgs::PointCloud2 msg;
  fillCloud(cam, image, msg);

  size_t nan = 0, finite = 0;
  for (int v = 0; v < cam.height; ++v)
  {
    for (int u = 0; u < cam.width; ++u)
    {
      const size_t i = size_t(v) * cam.width + u;
      const float x = readFloat(msg, i, 0), y = readFloat(msg, i, 4), z = readFloat(msg, i, 8);
      uint32_t rgb;
      std::memcpy(&rgb, &msg.data[i * 32 + 16], 4);
      if (!std::isfinite(image.z[i]))
      {
        ++nan;
        ASSERT_TRUE(std::isnan(x) && std::isnan(y) && std::isnan(z)) << "pixel " << u << "," << v;
        continue;
      }
      ++finite;
      ASSERT_EQ(z, image.z[i]);
      ASSERT_EQ(rgb, image.rgb[i]);
      // The point lies on the ray of its own pixel.
      ASSERT_NEAR(cam.cx + cam.fx * x / z, u, 1e-3) << "pixel " << u << "," << v;
      ASSERT_NEAR(cam.cy + cam.fy * y / z, v, 1e-3) << "pixel " << u << "," << v;
    }
  }
  // Shadows beside the body and dropped pixels have no depth; most pixels do.
  EXPECT_GT(nan, 500u);
  EXPECT_GT(finite, size_t(0.9 * cam.width * cam.height));
}

TEST(CloudLayout, ShadowsFallOnTheWallBesideTheBodyOnly)
{
  CameraModel cam = noiselessCamera();
  const Script script = makeScript("short", 30.0);
  DepthImage image;
  renderDepth(cam, script.shape().cameraHeight, bodyPrimitives(script.shape(), script.poseAt(40)), 1, image);
  size_t shadow = 0;
  for (int v = 0; v < cam.height; ++v)
  {
    for (int u = 0; u < cam.width; ++u)
    {
      const size_t i = size_t(v) * cam.width + u;
      if (std::isfinite(image.z[i]))
        continue;
      ++shadow;
      // Without dropout, a pixel without depth has a nearer surface a few pixels to its right.
      bool nearer = false;
      for (int k = 1; k <= 20 && u + k < cam.width; ++k)
        nearer = nearer || image.z[i + k] < cam.wallDistance - 0.5;
      ASSERT_TRUE(nearer) << "pixel " << u << "," << v;
    }
  }
  EXPECT_GT(shadow, 200u);
}

TEST(CloudLayout, SameSeedSameImageOtherSeedOtherDropouts)
{
  const CameraModel cam;
  const Script script = makeScript("short", 30.0);
  const auto prims = bodyPrimitives(script.shape(), script.poseAt(50));
  DepthImage a, b, c;
  renderDepth(cam, script.shape().cameraHeight, prims, 11, a);
  renderDepth(cam, script.shape().cameraHeight, prims, 11, b);
  renderDepth(cam, script.shape().cameraHeight, prims, 12, c);
  EXPECT_EQ(0, std::memcmp(a.z.data(), b.z.data(), a.z.size() * sizeof(float)));
  EXPECT_NE(0, std::memcmp(a.z.data(), c.z.data(), a.z.size() * sizeof(float)));
}

TEST(CloudLayout, LowerResolutionScalesTheIntrinsics)
{
  const CameraModel half = CameraModel::withResolution(320, 240);
  const CameraModel full;
  // The same point falls on the same place of the picture, at half the pixel coordinates.
  const Vec3 p(0.3, -0.2, 2.0);
  const double uFull = full.cx + full.fx * p.x() / p.z(), uHalf = half.cx + half.fx * p.x() / p.z();
  const double vFull = full.cy + full.fy * p.y() / p.z(), vHalf = half.cy + half.fy * p.y() / p.z();
  EXPECT_NEAR((uFull + 0.5) / 2.0, uHalf + 0.5, 1e-9);
  EXPECT_NEAR((vFull + 0.5) / 2.0, vHalf + 0.5, 1e-9);
}

// ---------------------------------------------------------------- joints on the body

class JointsOnBody : public ::testing::TestWithParam<std::string>
{
};

TEST_P(JointsOnBody, HandJointsSitInsideTheHandsPoints)
{
  const CameraModel cam = noiselessCamera();
  const Script script = makeScript(GetParam(), 30.0);
  int checked = 0;
  for (int frame = 0; frame < script.frames(); frame += 7)
  {
    if (!script.trackedAt(frame))
      continue;
    const Frame f = renderFrame(script, cam, frame);
    for (const Joint j : { J_LEFT_HAND, J_RIGHT_HAND })
    {
      SCOPED_TRACE(std::string(jointName(j)) + " in frame " + std::to_string(frame) + " (" +
                   script.steps()[script.stepAt(frame)].name + ")");
      const Part hand = j == J_LEFT_HAND ? PART_LEFT_HAND : PART_RIGHT_HAND;
      const Vec3 joint = skeletonJoint(f.skel, j);
      int u, v;
      ASSERT_TRUE(projects(cam, joint, u, v));
      const size_t i = size_t(v) * cam.width + u;
      // The joint's own pixel shows the hand (or the other hand, when they
      // touch), and the joint lies inside it: behind the visible surface by
      // less than a hand's thickness.
      const Part seen = Part(f.image.part[i]);
      ASSERT_TRUE(seen == hand || seen == PART_LEFT_HAND || seen == PART_RIGHT_HAND) << "pixel shows part " << int(seen);
      if (seen != hand)
        continue;  // passing behind the other hand
      // A fist seen along the forearm is the thickest: 0.03 + 0.042 m in front of the joint.
      EXPECT_GE(joint.z(), f.image.z[i] - 1e-4);
      EXPECT_LE(joint.z(), f.image.z[i] + 0.08);
      // The hand's points gather round the joint: what the detector's 0.1 m search finds.
      Vec3 sum = Vec3::Zero();
      int n = 0;
      for (size_t k = 0; k < f.image.part.size(); ++k)
      {
        if (f.image.part[k] != hand)
          continue;
        const Vec3 p = backProject(cam, double(k % cam.width), double(k / cam.width), f.image.z[k]);
        ASSERT_LT((p - joint).norm(), 0.16);
        sum += p;
        ++n;
      }
      ASSERT_GT(n, 150);
      EXPECT_LT(((sum / n) - joint).head<2>().norm(), 0.05);
      ++checked;
    }
  }
  EXPECT_GT(checked, 100);
}

TEST_P(JointsOnBody, OtherJointsLieBehindTheBodysSurface)
{
  const CameraModel cam = noiselessCamera();
  const Script script = makeScript(GetParam(), 30.0);
  for (int frame = 0; frame < script.frames(); frame += 29)
  {
    const Frame f = renderFrame(script, cam, frame);
    for (int j = 0; j < J_COUNT; ++j)
    {
      if (j == J_LEFT_HAND || j == J_RIGHT_HAND)
        continue;
      const Vec3 joint = skeletonJoint(f.skel, Joint(j));
      int u, v;
      if (!projects(cam, joint, u, v))
        continue;  // the feet are below the picture
      SCOPED_TRACE(std::string(jointName(Joint(j))) + " in frame " + std::to_string(frame));
      const size_t i = size_t(v) * cam.width + u;
      const Part seen = Part(f.image.part[i]);
      ASSERT_TRUE(seen != PART_WALL && seen != PART_FLOOR && seen != PART_NONE) << "joint over the background";
      EXPECT_GE(joint.z(), f.image.z[i] - 1e-4);
      EXPECT_LE(joint.z(), f.image.z[i] + 0.4);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Scripts, JointsOnBody, ::testing::Values("full", "short"));

TEST(Skeleton, JitterStaysWithinItsBoundAndFollowsTheSeed)
{
  const Script script = makeScript("short", 30.0);
  const BodyPose pose = script.poseAt(60);
  const body_msgs::Skeleton exact = makeSkeleton(script.shape(), pose, 0.0, 0);
  const body_msgs::Skeleton a = makeSkeleton(script.shape(), pose, 0.003, 5);
  const body_msgs::Skeleton b = makeSkeleton(script.shape(), pose, 0.003, 5);
  const body_msgs::Skeleton c = makeSkeleton(script.shape(), pose, 0.003, 6);
  double moved = 0.0;
  for (int j = 0; j < J_COUNT; ++j)
  {
    const Vec3 d = skeletonJoint(a, Joint(j)) - skeletonJoint(exact, Joint(j));
    EXPECT_LE(d.cwiseAbs().maxCoeff(), 0.003 + 1e-12);
    EXPECT_EQ(skeletonJoint(a, Joint(j)), skeletonJoint(b, Joint(j)));
    moved += (skeletonJoint(a, Joint(j)) - skeletonJoint(c, Joint(j))).norm();
  }
  EXPECT_GT(moved, 0.0);
  EXPECT_EQ(a.head.confidence, 1.0f);
  EXPECT_EQ(a.left_hand.confidence, 1.0f);
}

// ---------------------------------------------------------------- gestures

namespace
{
/**
 * The touches the hand detector tests for one hand: the other hand (3-D
 * distance below 0.09 m), the head (x-y distance below 0.09 m) and the
 * joints of its table (x-y distance below 0.06 m), by the node's names.
 */
std::set<std::string> touches(const body_msgs::Skeleton& s, bool left)
{
  const Joint self = left ? J_LEFT_HAND : J_RIGHT_HAND, other = left ? J_RIGHT_HAND : J_LEFT_HAND;
  const Vec3 h = skeletonJoint(s, self);
  std::set<std::string> out;
  if ((h - skeletonJoint(s, other)).norm() < 0.09)
    out.insert("hands");
  if ((h - skeletonJoint(s, J_HEAD)).head<2>().norm() < 0.09)
    out.insert("head");
  const Joint table[] = { J_RIGHT_SHOULDER, J_LEFT_SHOULDER, J_RIGHT_ELBOW, J_LEFT_ELBOW, J_TORSO,
                          J_LEFT_HIP,       J_RIGHT_HIP,     J_LEFT_KNEE,   J_RIGHT_KNEE, J_LEFT_FOOT,
                          J_RIGHT_FOOT };
  for (const Joint j : table)
    if ((h - skeletonJoint(s, j)).head<2>().norm() < 0.06)
      out.insert(jointName(j));
  return out;
}

/** Every touch that begins in some frame, as "right:left_shoulder", in frame order. */
std::vector<std::string> touchOnsets(const Script& script, std::vector<int>* frames = nullptr)
{
  std::vector<std::string> out;
  std::set<std::string> before[2];
  for (int frame = 0; frame < script.frames(); ++frame)
  {
    if (!script.trackedAt(frame))
      continue;
    const body_msgs::Skeleton s = makeSkeleton(script.shape(), script.poseAt(frame), 0.0, 0);
    for (int left = 0; left < 2; ++left)
    {
      const std::set<std::string> now = touches(s, left == 1);
      for (const std::string& t : now)
      {
        if (before[left].count(t) || (t == "hands" && left == 1))
          continue;  // hands together: one event for the pair
        out.push_back(std::string(t == "hands" ? "" : (left ? "left:" : "right:")) + t);
        if (frames)
          frames->push_back(frame);
      }
      before[left] = now;
    }
  }
  return out;
}

bool startsWith(const std::string& s, const char* prefix)
{
  return s.compare(0, std::strlen(prefix), prefix) == 0;
}

/**
 * The touches that can change the node's gesture state, while the node
 * listens: the head, the left shoulder, elbow and hip, and hands together.
 * The node does not listen during calibration and the turtle drive, nor for
 * the 21 frames of the distance read-out, and listens to the left hand only
 * once hands together and the right hand on the left elbow have switched it on.
 */
std::vector<std::string> gestureOnsets(const Script& script)
{
  std::vector<int> frames;
  const std::vector<std::string> all = touchOnsets(script, &frames);
  std::vector<std::string> out;
  bool armed = false, leftOn = false;
  int deafUntil = -1;
  for (size_t i = 0; i < all.size(); ++i)
  {
    const std::string& t = all[i];
    const std::string& step = script.steps()[script.stepAt(frames[i])].name;
    if (frames[i] <= deafUntil || startsWith(step, "arms spread") || startsWith(step, "arms raised") ||
        startsWith(step, "drive") || startsWith(step, "turn") || startsWith(step, "arms down: the turtle"))
      continue;
    if (startsWith(t, "left:") && !leftOn)
      continue;
    const bool right = startsWith(t, "right:");
    if (t == "hands")
      armed = true;
    else if (t == "right:head")
      armed = false;
    else if (right && (t == "right:left_shoulder" || t == "right:left_elbow" || t == "right:left_hip"))
    {
      if (armed && t == "right:left_elbow")
        leftOn = !leftOn;
      if (armed && t == "right:left_hip")
        deafUntil = frames[i] + 21;
      armed = false;
    }
    else if (t != "left:head" && t != "left:left_shoulder" && t != "left:left_elbow" && t != "left:left_hip")
      continue;
    out.push_back(t);
  }
  return out;
}

std::string join(const std::vector<std::string>& v)
{
  std::ostringstream o;
  for (const std::string& s : v)
    o << s << "\n";
  return o.str();
}
}  // namespace

TEST(Gestures, FullScriptPerformsTheModeGesturesInOrderAndNoOthers)
{
  const Script script = makeScript("full", 30.0);
  const std::vector<std::string> expected = {
    "right:head",           // cleans the right hand's record
    "right:left_shoulder",  // not armed: a report only
    "right:left_elbow",     // not armed: a report only
    "hands",                // armed
    "right:left_shoulder",  // calibration mode, then the turtle drive
    "hands",                // armed (fists)
    "right:left_elbow",     // left hand switched on
    "left:head",            // cleans the left hand's record
    "hands",                // both armed
    "right:left_hip",       // distance mode
    "left:head",            // the left hand's record cleaned again
  };
  const std::vector<std::string> got = gestureOnsets(script);
  EXPECT_EQ(expected, got) << "gesture onsets:\n" << join(got);
}

TEST(Gestures, FullScriptAlsoShowsTouchesThatOnlyReport)
{
  const std::vector<std::string> all = touchOnsets(makeScript("full", 30.0));
  for (const char* t : { "right:torso", "right:right_hip", "left:torso" })
    EXPECT_NE(std::find(all.begin(), all.end(), t), all.end()) << t;
}

TEST(Gestures, ShortScriptPerformsTheModeGesturesInOrder)
{
  const Script script = makeScript("short", 30.0);
  const std::vector<std::string> expected = { "hands", "right:left_shoulder", "hands", "right:left_elbow",
                                              "hands", "right:left_hip" };
  const std::vector<std::string> got = gestureOnsets(script);
  EXPECT_EQ(expected, got) << "gesture onsets:\n" << join(got);
}

TEST(Gestures, CalibrationPosesFollowTheTouchWithinTheTenFramesTheNodeMeasures)
{
  // The node measures the ten frames after the one in which it sees the
  // touch: the arms must be spread in some of the first five and raised in
  // some of the last five, also when the node sees the touch one or two
  // frames late.
  for (const char* name : { "full", "short" })
  {
    SCOPED_TRACE(name);
    const Script script = makeScript(name, 30.0);
    std::vector<int> frames;
    const std::vector<std::string> onsets = touchOnsets(script, &frames);
    // The touch of the left shoulder that follows hands together.
    const auto armed = std::find(std::find(onsets.begin(), onsets.end(), "hands"), onsets.end(), "right:left_shoulder");
    ASSERT_NE(armed, onsets.end());
    const int touch = frames[size_t(armed - onsets.begin())];
    for (int late = 0; late <= 2; ++late)
    {
      SCOPED_TRACE("seen " + std::to_string(late) + " frames late");
      double maxSide = 0, maxUp = 0;
      for (int k = 1; k <= 10; ++k)
      {
        const body_msgs::Skeleton s = makeSkeleton(script.shape(), script.poseAt(touch + late + k), 0.0, 0);
        const Vec3 lh = skeletonJoint(s, J_LEFT_HAND), ls = skeletonJoint(s, J_LEFT_SHOULDER);
        const Vec3 rh = skeletonJoint(s, J_RIGHT_HAND), rs = skeletonJoint(s, J_RIGHT_SHOULDER);
        if (k <= 5)
          maxSide = std::max(maxSide, std::min(std::fabs(lh.x() - ls.x()), std::fabs(rh.x() - rs.x())));
        else
          maxUp = std::max(maxUp, ls.y() - lh.y());
      }
      EXPECT_GT(maxSide, 0.55) << "arms not spread in the first five calibration frames";
      EXPECT_GT(maxUp, 0.55) << "left arm not raised in the last five calibration frames";
    }
  }
}

TEST(Gestures, TheCalibrationTouchIsTheOneStepTheDetectorMustTake)
{
  // The touch of the left shoulder after hands together lasts three frames
  // (the calibration's ten frames must still see the arms spread and raised):
  // it is the step a live scene holds until the detector has taken it, and
  // the only one; every frame of it touches.
  for (const char* name : { "full", "short" })
  {
    SCOPED_TRACE(name);
    const Script script = makeScript(name, 30.0);
    std::vector<int> frames;
    const std::vector<std::string> onsets = touchOnsets(script, &frames);
    const auto armed = std::find(std::find(onsets.begin(), onsets.end(), "hands"), onsets.end(), "right:left_shoulder");
    ASSERT_NE(armed, onsets.end());
    const size_t touchStep = script.stepAt(frames[size_t(armed - onsets.begin())]);
    for (size_t i = 0; i < script.steps().size(); ++i)
      EXPECT_EQ(script.steps()[i].mustBeSeen, i == touchStep) << script.steps()[i].name;
    int first = 0;
    while (script.stepAt(first) != touchStep)
      ++first;
    EXPECT_EQ(first, frames[size_t(armed - onsets.begin())]) << "the touch begins with the step's first frame";
    for (int f = first; f < script.frames() && script.stepAt(f) == touchStep; ++f)
      EXPECT_EQ(touches(makeSkeleton(script.shape(), script.poseAt(f), 0.0, 0), false).count("left_shoulder"), 1u)
          << "frame " << f << " of the step (its last one is the held pose)";
  }
}

TEST(Gestures, DrivePosesSteerBothWaysAndDriveForwardAndBack)
{
  // The node's readings for the turtle, on a reach of 0.6 m: left hand out
  // turns left, right hand out turns right, left hand up drives forward,
  // left hand below the camera's axis drives back.
  const Script script = makeScript("short", 30.0);
  std::set<std::string> seen;
  for (int frame = 0; frame < script.frames(); ++frame)
  {
    const std::string& name = script.steps()[script.stepAt(frame)].name;
    if (name.find("drive") != 0 && name.find("turn") != 0)
      continue;
    const body_msgs::Skeleton s = makeSkeleton(script.shape(), script.poseAt(frame), 0.0, 0);
    const Vec3 lh = skeletonJoint(s, J_LEFT_HAND), ls = skeletonJoint(s, J_LEFT_SHOULDER);
    const Vec3 rh = skeletonJoint(s, J_RIGHT_HAND), rs = skeletonJoint(s, J_RIGHT_SHOULDER);
    const Vec3 lhip = skeletonJoint(s, J_LEFT_HIP), rhip = skeletonJoint(s, J_RIGHT_HIP);
    const double l = std::min(1.0, std::fabs(lh.x() - ls.x()) / 0.6);
    const double r = std::min(1.0, std::fabs(rh.x() - rs.x()) / 0.6);
    double h = std::min(1.0, std::fabs(lh.y() - ls.y()) / 0.6);
    if (lh.y() > 0)
      h = -h;
    if (rh.y() > rhip.y() && lh.y() > lhip.y())
      h = 0;
    const double angular = l > r ? l : -r;
    const double linear = std::fabs(h) < 0.1 ? 0.0 : h;
    if (angular > 0.8 && linear == 0.0)
      seen.insert("left");
    if (angular < -0.8 && linear == 0.0)
      seen.insert("right");
    if (linear > 0.8 && std::fabs(angular) < 0.2)
      seen.insert("forward");
    if (linear < -0.4 && std::fabs(angular) < 0.2)
      seen.insert("back");
  }
  EXPECT_EQ((std::set<std::string>{ "back", "forward", "left", "right" }), seen);
}

TEST(Script, UnknownNameAndBadRateAreRefused)
{
  EXPECT_THROW(makeScript("nonsense", 30.0), std::invalid_argument);
  EXPECT_THROW(makeScript("full", 0.0), std::invalid_argument);
  EXPECT_NO_THROW(makeScript("short", 15.0));
}

TEST(Script, FullScriptLastsAboutAMinuteAndStartsUntracked)
{
  const Script script = makeScript("full", 30.0);
  EXPECT_GT(script.frames(), 45 * 30);
  EXPECT_LT(script.frames(), 75 * 30);
  EXPECT_FALSE(script.trackedAt(0));
  EXPECT_TRUE(script.trackedAt(script.frames() - 1));
}

TEST(Script, ArmsKeepTheirLengthInEveryFrame)
{
  const Script script = makeScript("full", 30.0);
  const BodyShape& b = script.shape();
  for (int frame = 0; frame < script.frames(); ++frame)
  {
    const BodyPose p = script.poseAt(frame);
    for (int left = 0; left < 2; ++left)
    {
      const Vec3& s = p.joints[left ? J_LEFT_SHOULDER : J_RIGHT_SHOULDER];
      const Vec3& e = p.joints[left ? J_LEFT_ELBOW : J_RIGHT_ELBOW];
      const Vec3& h = p.joints[left ? J_LEFT_HAND : J_RIGHT_HAND];
      ASSERT_NEAR((e - s).norm(), b.upperArm, 1e-6) << "frame " << frame;
      ASSERT_NEAR((h - e).norm(), b.forearm, 1e-6) << "frame " << frame;
    }
  }
}

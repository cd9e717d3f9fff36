// Recordings of real people through the real hand detector, in lock step:
// the test plays each recording as camera and tracker (recording.h), waits
// for the node's answer to every frame, and holds what the node published
// against the reference extraction on the same cloud and skeleton. The
// node runs as the test's child, with its standard output on a pipe: it
// writes a frame's console text before it publishes, so the text on the pipe
// when the frame's answer arrives is the frame's.
//
// The clouds themselves are held against the recording's files, read here
// apart from the reader that builds them: every pixel of the depth image,
// back-projected with the intrinsics of camera.txt, is the cloud's point of
// that pixel, and the tracker's joints lie on the depth at their pixels.
// (The node's hands are compared with the reference extraction on the same
// cloud, which a cloud built wrongly would not show.)
//
// The recordings: trial 1 of subjects 1 and 3 for actions 3 (right hand
// wave), 4 (two hand front clap), 13 (front boxing) and 18 (two hand push);
// a wave, a clap, a punch and a push, by the first two subjects of the set,
// whatever the node makes of them. They are read from ../shared/recordings
// beside the repository (or $TAVREL_RECORDINGS); without them every test
// here is skipped with a message.
#include <gtest/gtest.h>

#include "recordings_test.h"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <body_msgs/Hands.h>
#include <body_msgs/Skeletons.h>
#include <ros/callback_queue.h>
#include <ros/ros.h>
#include <sensor_msgs/PointCloud2.h>
#include <visualization_msgs/MarkerArray.h>

#include "node_process.h"
#include "reference_hand_extraction.h"
#include "tavrel_kinect_demo/recording.h"

namespace
{

using namespace tavrel_kinect_demo;
using tavrel_kinect::test::NodeProcess;

const double kAnswerTimeout = 10.0;
/** The node's report of the two hands touching each other. */
const std::string kHandsTogetherReport = " RHANDP i LHAND\n";
/** Hands closer than this in space touch each other. */
const double kHandsTouchDistance = 0.09;
/** Stamps of the empty skeleton and cloud that use up sequence number 0: too far apart to pair. */
const ros::Time kNoSkeletonStamp(1.0), kNoCloudStamp(100.0);

std::vector<std::string> chosenRecordings()
{
  std::vector<std::string> names;
  for (int action : { 3, 4, 13, 18 })
    for (int subject : { 1, 3 })
      names.push_back("a" + std::to_string(action) + "_s" + std::to_string(subject) + "_t1");
  return names;
}

/** The folder of the recording @p name under the root, "" when there is none. */
std::string findRecording(const std::string& name)
{
  for (const std::string& dir : findRecordings(recordingsRoot()))
    if (dir.size() > name.size() && dir.compare(dir.size() - name.size() - 1, std::string::npos, "/" + name) == 0)
      return dir;
  return std::string();
}

/** Joints within this distance in space of the cloud's point at their pixel lie on the depth. */
const double kJointOnDepth = 0.15;
/** Of the joints at a pixel with depth, at least this share lies on it in each recording. */
const double kJointsOnDepthShare = 0.8;

/** camera.txt and depth.u16.gz of a recording as the files hold them, read without the recording reader. */
class RawRecording
{
public:
  explicit RawRecording(const std::string& dir)
  {
    std::ifstream in(dir + "/camera.txt");
    std::string key, value;
    std::map<std::string, std::string> camera;
    while (in >> key && std::getline(in >> std::ws, value))
      camera[key] = value;
    width_ = std::atoi(camera["width"].c_str());
    height_ = std::atoi(camera["height"].c_str());
    fx_ = std::atof(camera["fx"].c_str());
    fy_ = std::atof(camera["fy"].c_str());
    cx_ = std::atof(camera["cx"].c_str());
    cy_ = std::atof(camera["cy"].c_str());
    unit_ = std::atof(camera["depth_unit"].c_str());
    gzFile f = gzopen((dir + "/depth.u16.gz").c_str(), "rb");
    if (!f)
      return;
    unsigned char buf[65536];
    int n;
    while ((n = gzread(f, buf, sizeof buf)) > 0)
      bytes_.insert(bytes_.end(), buf, buf + n);
    gzclose(f);
  }

  int width() const { return width_; }
  int height() const { return height_; }
  /** Frames the depth file holds whole. */
  int frames() const { return width_ > 0 && height_ > 0 ? int(bytes_.size() / (2u * width_ * height_)) : 0; }
  /** Metres at pixel (@p u, @p v) of frame @p k; 0 where there is no depth. */
  double depth(int k, int u, int v) const
  {
    const size_t i = 2 * ((size_t(k) * height_ + size_t(v)) * width_ + size_t(u));
    return (bytes_[i] | (bytes_[i + 1] << 8)) * unit_;
  }
  /** The point of pixel (@p u, @p v) at @p z metres. */
  void backProject(int u, int v, double z, double p[3]) const
  {
    p[0] = (u - cx_) / fx_ * z;
    p[1] = (v - cy_) / fy_ * z;
    p[2] = z;
  }
  /** The pixel that @p p (optical frame, z > 0) falls on; false outside the image. */
  bool pixelOf(const geometry_msgs::Point& p, int& u, int& v) const
  {
    if (!(p.z > 0.0))
      return false;
    u = int(std::lround(fx_ * p.x / p.z + cx_));
    v = int(std::lround(fy_ * p.y / p.z + cy_));
    return u >= 0 && v >= 0 && u < width_ && v < height_;
  }

private:
  int width_ = 0, height_ = 0;
  double fx_ = 0.0, fy_ = 0.0, cx_ = 0.0, cy_ = 0.0, unit_ = 0.0;
  std::vector<unsigned char> bytes_;
};

/** x, y, z of the point of pixel (@p u, @p v) of an organised cloud with x, y, z at 0, 4, 8. */
void cloudPoint(const sensor_msgs::PointCloud2& cloud, int u, int v, float p[3])
{
  std::memcpy(p, &cloud.data[size_t(v) * cloud.row_step + size_t(u) * cloud.point_step], 3 * sizeof(float));
}

/**
 * Whether frame @p k of @p raw, back-projected pixel by pixel, is @p cloud:
 * its size, and at each pixel the point at its depth (within a micrometre)
 * or, without depth, a NaN point. The first difference goes to @p why.
 */
bool isTheDepthImage(const RawRecording& raw, int k, const sensor_msgs::PointCloud2& cloud, std::string& why)
{
  if (int(cloud.width) != raw.width() || int(cloud.height) != raw.height() || cloud.fields.size() < 3 ||
      cloud.fields[0].name != "x" || cloud.fields[0].offset != 0 || cloud.fields[1].name != "y" ||
      cloud.fields[1].offset != 4 || cloud.fields[2].name != "z" || cloud.fields[2].offset != 8)
  {
    why = "not an organised " + std::to_string(raw.width()) + " x " + std::to_string(raw.height()) +
          " cloud with x, y, z at 0, 4, 8";
    return false;
  }
  for (int v = 0; v < raw.height(); ++v)
    for (int u = 0; u < raw.width(); ++u)
    {
      float got[3];
      cloudPoint(cloud, u, v, got);
      const double z = raw.depth(k, u, v);
      double want[3];
      raw.backProject(u, v, z, want);
      for (int a = 0; a < 3; ++a)
        if (z == 0.0 ? !std::isnan(got[a]) : !(std::fabs(got[a] - want[a]) < 1e-6))
        {
          std::ostringstream o;
          o << "pixel (" << u << ", " << v << ") at depth " << z << " m: coordinate " << a << " is " << got[a]
            << ", " << (z == 0.0 ? std::string("no depth") : std::to_string(want[a])) << " expected";
          why = o.str();
          return false;
        }
    }
  return true;
}

/** Joints at a pixel with depth in the cloud, and of them those within kJointOnDepth of its point there. */
struct JointsOnDepth
{
  long atDepth = 0, onIt = 0;

  void add(const RawRecording& raw, const body_msgs::Skeleton& s, const sensor_msgs::PointCloud2& cloud)
  {
    for (const body_msgs::SkeletonJoint* j :
         { &s.head, &s.neck, &s.torso, &s.left_shoulder, &s.left_elbow, &s.left_hand, &s.right_shoulder,
           &s.right_elbow, &s.right_hand, &s.left_hip, &s.left_knee, &s.left_foot, &s.right_hip, &s.right_knee,
           &s.right_foot })
    {
      int u, v;
      if (!raw.pixelOf(j->position, u, v))
        continue;
      float p[3];
      cloudPoint(cloud, u, v, p);
      if (!std::isfinite(p[2]))
        continue;
      ++atDepth;
      onIt += std::hypot(p[0] - j->position.x, p[1] - j->position.y, p[2] - j->position.z) < kJointOnDepth;
    }
  }
  double share() const { return atDepth > 0 ? double(onIt) / double(atDepth) : 0.0; }
};

bool sameBytes(const sensor_msgs::PointCloud2& a, const sensor_msgs::PointCloud2& b)
{
  return a.width == b.width && a.height == b.height && a.point_step == b.point_step && a.row_step == b.row_step &&
         a.data == b.data && a.header.stamp == b.header.stamp && a.header.frame_id == b.header.frame_id &&
         a.fields.size() == b.fields.size();
}

/** What the node published and printed for one frame. */
struct Answer
{
  int markerArrays = 0;   ///< hand_markers arrays in the frame's stamp
  int primingArrays = 0;  ///< arrays in the stamp of the empty skeleton or cloud
  bool hands = false;
  body_msgs::Hands handsMessage;
  std::vector<std::pair<int, sensor_msgs::PointCloud2>> handClouds;
  std::string console;
};

class RealRecordings : public RecordingsTest
{
protected:

  /** Starts a fresh node: every recording begins with the node's state at start. */
  void startNode()
  {
    node_.reset();
    node_.reset(new NodeProcess(HAND_DETECTOR_BIN, "hand_detector"));
    ASSERT_TRUE(node_->started());
    markersSub_ = nh_.subscribe<visualization_msgs::MarkerArray>(
        "/hand_markers", 10, [this](const visualization_msgs::MarkerArrayConstPtr& m) {
          // Every tracked hand has markers in its frame's stamp: an array
          // of another frame (one a previous node sent) is not this answer.
          const bool thisFrame = std::any_of(m->markers.begin(), m->markers.end(),
                                             [this](const visualization_msgs::Marker& k) {
                                               return k.header.stamp == stamp_;
                                             });
          if (thisFrame)
            ++answer_.markerArrays;
          else if (!m->markers.empty() && (m->markers[0].header.stamp == kNoSkeletonStamp ||
                                           m->markers[0].header.stamp == kNoCloudStamp))
            ++answer_.primingArrays;
        });
    handsSub_ = nh_.subscribe<body_msgs::Hands>("/hands", 10, [this](const body_msgs::HandsConstPtr& m) {
      if (!m->hands.empty() && m->hands[0].stamp == stamp_)
      {
        answer_.hands = true;
        answer_.handsMessage = *m;
      }
    });
    for (int side = 0; side < 2; ++side)
      cloudSubs_[side] = nh_.subscribe<sensor_msgs::PointCloud2>(
          side == 0 ? "/hand0_fullcloud" : "/hand1_fullcloud", 10,
          [this, side](const sensor_msgs::PointCloud2ConstPtr& m) {
            if (m->header.stamp == stamp_)
              answer_.handClouds.emplace_back(side, *m);
          });
    skeletonsPub_ = nh_.advertise<body_msgs::Skeletons>("/skeletons", 2);
    cloudPub_ = nh_.advertise<sensor_msgs::PointCloud2>("/camera/rgb/points", 2);
    ASSERT_TRUE(waitUntil(
        [this] {
          return skeletonsPub_.getNumSubscribers() == 1 && cloudPub_.getNumSubscribers() == 1 &&
                 markersSub_.getNumPublishers() == 1 && handsSub_.getNumPublishers() == 1 &&
                 cloudSubs_[0].getNumPublishers() == 1 && cloudSubs_[1].getNumPublishers() == 1;
        },
        30.0))
        << "hand_detector did not connect";
    // The publishers number their messages from 0, and a sequence number of
    // 0 never pairs: an empty skeleton and cloud use it up, as a camera's
    // first frame. Their stamps are far apart, so they never pair either
    // (the publishers of a later recording go on counting).
    body_msgs::Skeletons noSkeleton;
    noSkeleton.header.stamp = kNoSkeletonStamp;
    sensor_msgs::PointCloud2 noCloud;
    noCloud.header.stamp = kNoCloudStamp;
    skeletonsPub_.publish(noSkeleton);
    cloudPub_.publish(noCloud);
    waitUntil([] { return false; }, 0.3);
    ASSERT_EQ(answer_.primingArrays, 0) << "the empty skeleton and cloud were paired";
    node_->take();
  }

  /** Spins until @p done holds or @p timeout seconds pass. */
  template <typename Pred>
  bool waitUntil(Pred done, double timeout)
  {
    const ros::WallTime end = ros::WallTime::now() + ros::WallDuration(timeout);
    while (ros::ok() && ros::WallTime::now() < end && !done())
      ros::getGlobalCallbackQueue()->callAvailable(ros::WallDuration(0.001));
    return done();
  }

  /** Publishes frame @p k and waits for the node's whole answer. */
  Answer play(const Recording& r, int k, sensor_msgs::PointCloud2& cloud, body_msgs::Skeletons& skeletons)
  {
    answer_ = Answer();
    stamp_ = ros::Time::now();
    ++seq_;
    cloud = depthCloud(r.camera(), r.depth(k), CloudLayout::kXyz, stamp_, seq_);
    skeletons = trackerSkeletons(r.camera(), r.joints(k), stamp_, seq_);
    cloudPub_.publish(cloud);
    skeletonsPub_.publish(skeletons);
    waitUntil(
        [this] {
          return answer_.markerArrays > 0 && answer_.hands &&
                 answer_.handClouds.size() >= answer_.handsMessage.hands.size();
        },
        kAnswerTimeout);
    answer_.console = node_->take();
    return answer_;
  }

  ros::NodeHandle nh_;
  std::unique_ptr<NodeProcess> node_;
  ros::Subscriber markersSub_, handsSub_, cloudSubs_[2];
  ros::Publisher skeletonsPub_, cloudPub_;
  ros::Time stamp_;
  uint32_t seq_ = 0;
  Answer answer_;
};

TEST_F(RealRecordings, EveryFramePairedWithTheReferenceHandsAndClapsReported)
{
  for (const std::string& name : chosenRecordings())
  {
    SCOPED_TRACE(name);
    const std::string dir = findRecording(name);
    ASSERT_FALSE(dir.empty()) << "recording " << name << " is not under " << recordingsRoot();
    Recording r;
    std::string error;
    ASSERT_TRUE(r.open(dir, error)) << error;
    const RawRecording raw(dir);
    ASSERT_EQ(raw.frames(), r.frames()) << "depth.u16.gz read apart from the reader";
    ASSERT_NO_FATAL_FAILURE(startNode());

    JointsOnDepth joints;
    std::string console;
    int firstTouch = -1, reportedAt = -1;
    for (int k = 0; k < r.frames(); ++k)
    {
      SCOPED_TRACE("frame " + std::to_string(k));
      sensor_msgs::PointCloud2 cloud;
      body_msgs::Skeletons skeletons;
      const Answer a = play(r, k, cloud, skeletons);
      std::string why;
      ASSERT_TRUE(isTheDepthImage(raw, k, cloud, why)) << "the cloud played is not the frame's depth: " << why;
      joints.add(raw, skeletons.skeletons.at(0), cloud);
      ASSERT_EQ(a.markerArrays, 1) << "the frame was not paired (or paired twice)";
      ASSERT_EQ(a.primingArrays, 0);
      ASSERT_TRUE(a.hands) << "no hands for a frame whose hands are tracked";

      std::vector<body_msgs::Hand> expected;
      tavrel_kinect::reference::extractHands(skeletons.skeletons[0], cloud, expected);
      ASSERT_FALSE(expected.empty());
      const std::vector<body_msgs::Hand>& got = a.handsMessage.hands;
      // A calibration frame lists the hands a second time.
      ASSERT_TRUE(got.size() == expected.size() || got.size() == 2 * expected.size()) << got.size();
      for (size_t i = 0; i < got.size(); ++i)
      {
        const body_msgs::Hand& e = expected[i % expected.size()];
        const body_msgs::Hand& g = got[i];
        EXPECT_EQ(g.left, e.left) << "hand " << i;
        EXPECT_EQ(g.state, e.state) << "hand " << i;
        EXPECT_EQ(g.stamp, e.stamp) << "hand " << i;
        EXPECT_EQ(g.palm.translation.x, e.palm.translation.x) << "hand " << i;
        EXPECT_EQ(g.palm.translation.y, e.palm.translation.y) << "hand " << i;
        EXPECT_EQ(g.palm.translation.z, e.palm.translation.z) << "hand " << i;
        EXPECT_EQ(g.arm, e.arm) << "hand " << i;
        EXPECT_EQ(g.handcloud.width * g.handcloud.height, e.handcloud.width * e.handcloud.height) << "hand " << i;
        EXPECT_TRUE(sameBytes(g.handcloud, e.handcloud)) << "hand " << i << ": points differ";
      }
      // Each record's points also go out on its side's topic, in the
      // records' order (the two topics' messages may come in either order).
      ASSERT_EQ(a.handClouds.size(), got.size());
      for (int side = 0; side < 2; ++side)
      {
        std::vector<const sensor_msgs::PointCloud2*> records, published;
        for (const body_msgs::Hand& h : got)
          if (h.left == (side == 0))
            records.push_back(&h.handcloud);
        for (const auto& c : a.handClouds)
          if (c.first == side)
            published.push_back(&c.second);
        ASSERT_EQ(published.size(), records.size()) << "side " << side;
        for (size_t i = 0; i < records.size(); ++i)
          EXPECT_TRUE(sameBytes(*published[i], *records[i])) << "side " << side << ", cloud " << i;
      }

      console += a.console;
      if (reportedAt < 0 && a.console.find(kHandsTogetherReport) != std::string::npos)
        reportedAt = k;
      const body_msgs::Skeleton& s = skeletons.skeletons[0];
      const double dx = s.left_hand.position.x - s.right_hand.position.x;
      const double dy = s.left_hand.position.y - s.right_hand.position.y;
      const double dz = s.left_hand.position.z - s.right_hand.position.z;
      if (firstTouch < 0 && std::sqrt(dx * dx + dy * dy + dz * dz) < kHandsTouchDistance)
        firstTouch = k;
    }
    // The node recognises a frame's touches in the next frame, from the
    // joints it kept: the first touch of the tracker's hands that has a next
    // frame is reported there, and no hands-together report comes before it.
    if (firstTouch >= 0 && firstTouch + 1 < r.frames())
    {
      EXPECT_EQ(reportedAt, firstTouch + 1) << "tracker hands first within " << kHandsTouchDistance
                                            << " m in frame " << firstTouch << "; console:\n"
                                            << console;
    }
    else
    {
      EXPECT_EQ(reportedAt, -1) << "a hands-together report without the tracker's hands together";
    }
    std::printf("%s: %ld of %ld joints at a pixel with depth lie within %.2f m of its point (%.1f %%)\n",
                name.c_str(), joints.onIt, joints.atDepth, kJointOnDepth, 100.0 * joints.share());
    EXPECT_GE(joints.share(), kJointsOnDepthShare)
        << joints.onIt << " of " << joints.atDepth << " joints lie on the depth at their pixels";
    if (r.camera().action == 4)
    {
      EXPECT_GE(firstTouch, 0) << "a clap whose tracker hands never come within " << kHandsTouchDistance << " m";
    }
    node_->stop();
  }
}

}  // namespace

int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  ros::init(argc, argv, "test_real_recordings");
  ros::NodeHandle keepalive;
  return RUN_ALL_TESTS();
}

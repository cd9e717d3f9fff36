// Reading recording folders and turning their frames into a camera's cloud
// and a tracker's skeletons, on tiny recordings the test writes itself.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tavrel_kinect_demo/recording.h"

namespace
{

using namespace tavrel_kinect_demo;

/** A temporary folder, removed with everything in it at the end. */
class TempDir
{
public:
  TempDir()
  {
    // mkdtemp replaces the six X characters in place, so it needs a writable, null-terminated
    // buffer. After success, pattern itself holds the folder's real name.
    std::string pattern = ::testing::TempDir() + "recording_test_XXXXXX";
    path_ = ::mkdtemp(&pattern[0]) ? pattern : "";
  }
  ~TempDir()
  {
    // An empty path_ means mkdtemp failed, so there is no folder to remove. The quotes keep a path
    // with spaces one argument to the shell.
    if (!path_.empty())
      std::system(("rm -rf '" + path_ + "'").c_str());
  }
  const std::string& path() const { return path_; }

private:
  std::string path_;
};

/** The fixture: 3 x 2 pixels, 2 frames. */
const int kWidth = 3, kHeight = 2, kFrames = 2;
// These values must agree with kWidth, kHeight, kFrames and the twelve counts of kDepth (3 x 2 x
// 2), and the tests below repeat them as literals.
const char* const kCamera =
    "frames 2\nwidth 3\nheight 2\nfx 2.0\nfy 4.0\ncx 1.0\ncy 0.5\ndepth_unit 0.001\nrate 15\n"
    "frame_id test_optical_frame\naction 4 two hand front clap\nsubject 3\ntrial 2\n";
// Frame 0: 1000, 0, 2000 / 3000, 4000, 0; frame 1: 65535 at the last pixel, the rest 1500.
const std::vector<uint16_t> kDepth = { 1000, 0, 2000, 3000, 4000, 0, 1500, 1500, 1500, 1500, 1500, 65535 };

// An existing file is truncated, which is how tests replace a fixture file. The temporary stream
// closes at the end of the statement, so the text is on disk before the caller goes on.
void writeText(const std::string& path, const std::string& text)
{
  std::ofstream(path) << text;
}

// Writes the counts gzip-compressed, two bytes each. extraBytes makes a file longer than
// camera.txt promises, even by an odd number of bytes.
void writeDepth(const std::string& path, const std::vector<uint16_t>& counts, size_t extraBytes = 0)
{
  std::vector<unsigned char> bytes;
  for (uint16_t c : counts)
  {
    // Low byte first whatever the host's byte order: 3000 is 0x0BB8 and is written as B8, then 0B.
    bytes.push_back(uint8_t(c & 0xff));
    bytes.push_back(uint8_t(c >> 8));
  }
  bytes.resize(bytes.size() + extraBytes, 7);
  gzFile f = gzopen(path.c_str(), "wb");
  gzwrite(f, bytes.data(), unsigned(bytes.size()));
  gzclose(f);
}

/** Joint @p j's confidence in frame 1 of the fixture, each joint's its own (frame 0: all 1). */
double confidenceOf(size_t j)
{
  // Sixteenths are exact in binary and need only four decimals, so they survive std::to_string's
  // six decimals unchanged. Joint 5 gets 6 / 16 = 0.375.
  return double(j + 1) / 16.0;
}

std::string jointsCsv()
{
  std::string csv = "frame,joint,x,y,z,confidence\n";
  for (int frame = 0; frame < kFrames; ++frame)
    for (size_t j = 0; j < kJointCount; ++j)
      csv += std::to_string(frame) + "," + kJointNames[j] + "," + std::to_string(0.01 * double(j)) + "," +
             std::to_string(-0.5 + frame) + ",2.5," + (frame == 1 ? std::to_string(confidenceOf(j)) : "1") + "\n";
  return csv;
}

// Writes a complete, valid recording and returns its folder, so the call can stand as an argument
// of open. mkdir creates one level only: the parent of dir must exist.
std::string writeRecording(const std::string& dir)
{
  ::mkdir(dir.c_str(), 0755);
  writeText(dir + "/camera.txt", kCamera);
  writeDepth(dir + "/depth.u16.gz", kDepth);
  writeText(dir + "/joints.csv", jointsCsv());
  return dir;
}

// Reads the float at a byte offset within the point of pixel (u, v). It is copied out of the byte
// array, which avoids reading it through a float pointer of the wrong type or alignment.
float floatAt(const sensor_msgs::PointCloud2& c, int u, int v, int offset)
{
  float f;
  std::memcpy(&f, &c.data[size_t(v) * c.row_step + size_t(u) * c.point_step + size_t(offset)], 4);
  return f;
}

TEST(Recording, ReadsCameraDepthAndJoints)
{
  TempDir tmp;
  Recording r;
  std::string error;
  // The trailing slash is deliberate: the recording's name must still come out as the last folder,
  // not as an empty string.
  ASSERT_TRUE(r.open(writeRecording(tmp.path() + "/a4_s3_t2") + "/", error)) << error;
  EXPECT_EQ(r.name(), "a4_s3_t2");
  const RecordingCamera& c = r.camera();
  EXPECT_EQ(c.frames, 2);
  EXPECT_EQ(c.width, 3);
  EXPECT_EQ(c.height, 2);
  EXPECT_DOUBLE_EQ(c.fx, 2.0);
  EXPECT_DOUBLE_EQ(c.fy, 4.0);
  EXPECT_DOUBLE_EQ(c.cx, 1.0);
  EXPECT_DOUBLE_EQ(c.cy, 0.5);
  EXPECT_DOUBLE_EQ(c.rate, 15.0);
  EXPECT_EQ(c.frameId, "test_optical_frame");
  EXPECT_EQ(c.action, 4);
  EXPECT_EQ(c.actionName, "two hand front clap");
  EXPECT_EQ(c.subject, 3);
  EXPECT_EQ(c.trial, 2);
  // Little-endian counts, frame after frame.
  EXPECT_EQ(r.depth(0)[3], 3000);
  // Frame 1 starts at count 6 of kDepth, so its pixel 5 is the last count. 65535 also shows that
  // counts are read as unsigned.
  EXPECT_EQ(r.depth(1)[5], 65535);
  EXPECT_DOUBLE_EQ(r.joints(1)[5].x, 0.05);
  EXPECT_DOUBLE_EQ(r.joints(1)[5].y, 0.5);
  EXPECT_FLOAT_EQ(r.joints(1)[5].confidence, 0.375f);
  EXPECT_FLOAT_EQ(r.joints(0)[5].confidence, 1.0f);
}

// Each defect names its file and what is wrong; nothing is half read.
TEST(Recording, RefusesDefectiveFolders)
{
  // One defect: a valid recording is written first and then a single file is replaced or removed,
  // so the error can only come from that file.
  struct Case
  {
    const char* what;
    std::string file, content;  ///< replaces the fixture's file; "" with file set: the file is removed
    std::string expected;       ///< part of the error
  };
  const std::string header = "frame,joint,x,y,z,confidence\n";
  // Several camera.txt texts stop before fx and frame_id. They expect the bad count or size to be
  // reported, not the keys missing after it.
  const std::vector<Case> cases = {
    { "no camera.txt", "camera.txt", "", "camera.txt: cannot be read" },
    { "no depth", "depth.u16.gz", "", "depth.u16.gz: cannot be read" },
    { "no joints", "joints.csv", "", "joints.csv: cannot be read" },
    { "missing key", "camera.txt", "frames 2\nwidth 3\nheight 2\nfx 2\nfy 4\ncx 1\ncy 0.5\n", "no 'frame_id'" },
    { "bad count", "camera.txt", "frames two\nwidth 3\nheight 2\n", "'frames' is not a count: 'two'" },
    { "negative count", "camera.txt", "frames -1\nwidth 3\nheight 2\n", "'frames' is not a count: '-1'" },
    { "zero width", "camera.txt", "frames 2\nwidth 0\nheight 2\n", "image size 0 x 2" },
    { "bad number", "camera.txt", "frames 2\nwidth 3\nheight 2\nfx nan\nfy 4\ncx 1\ncy 0.5\nframe_id f\n",
      "'fx' is not a number: 'nan'" },
    { "zero focal", "camera.txt", "frames 2\nwidth 3\nheight 2\nfx 0\nfy 4\ncx 1\ncy 0.5\nframe_id f\n",
      "must be above 0" },
    { "bad header", "joints.csv", "frame,x\n", "line 1 is not the header" },
    { "frame past the end", "joints.csv", header + "2,head,0,0,1,1\n", ":2: frame 2 is not below the 2 frames" },
    { "unknown joint", "joints.csv", header + "0,nose,0,0,1,1\n", "unknown joint 'nose'" },
    { "short row", "joints.csv", header + "0,head,0,0,1\n", ":2: not 'frame,joint,x,y,z,confidence'" },
  };
  for (const Case& c : cases)
  {
    // A fresh folder for each case keeps one defect from leaking into the next.
    TempDir tmp;
    const std::string dir = writeRecording(tmp.path() + "/r");
    if (c.content.empty())
      ::unlink((dir + "/" + c.file).c_str());
    else
      writeText(dir + "/" + c.file, c.content);
    Recording r;
    std::string error;
    // EXPECT rather than ASSERT, so that one case failing does not hide the results of those after
    // it.
    EXPECT_FALSE(r.open(dir, error)) << c.what;
    EXPECT_NE(error.find(c.expected), std::string::npos) << c.what << ": " << error;
  }

  struct DepthCase
  {
    const char* what;
    size_t counts, extraBytes;
    const char* expected;
  };
  // The fixture's camera.txt promises 2 frames x 6 pixels x 2 bytes = 24 bytes. Six counts give 12
  // bytes, one whole frame too few; twelve counts and one extra byte give 25.
  for (const DepthCase& c : { DepthCase{ "a frame short", 6, 0, "holds 12 bytes, camera.txt promises 24" },
                              DepthCase{ "one byte more", 12, 1, "holds more than 24 bytes" } })
  {
    TempDir tmp;
    const std::string dir = writeRecording(tmp.path() + "/r");
    writeDepth(dir + "/depth.u16.gz", std::vector<uint16_t>(kDepth.begin(), kDepth.begin() + long(c.counts)),
               c.extraBytes);
    Recording r;
    std::string error;
    EXPECT_FALSE(r.open(dir, error)) << c.what;
    EXPECT_NE(error.find(c.expected), std::string::npos) << c.what << ": " << error;
  }

  // A gzip stream cut in the middle is an error.
  TempDir tmp;
  const std::string dir = writeRecording(tmp.path() + "/r");
  std::ifstream in(dir + "/depth.u16.gz", std::ios::binary);
  std::string gz((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Half of the compressed bytes are kept, so the gzip stream itself ends early, unlike the intact
  // but short stream above.
  writeText(dir + "/depth.u16.gz", gz.substr(0, gz.size() / 2));
  Recording r;
  std::string error;
  EXPECT_FALSE(r.open(dir, error));
  EXPECT_NE(error.find("depth.u16.gz"), std::string::npos) << error;
}

TEST(Recording, FindsRecordingsInNaturalOrder)
{
  TempDir tmp;
  ::mkdir((tmp.path() + "/set").c_str(), 0755);
  // Created out of order on purpose. Natural order compares the numbers as numbers: a2 comes
  // before a10 and s3 before s10, where plain string order would put a10 first.
  for (const char* name : { "a10_s1_t1", "a2_s1_t2", "a2_s1_t1", "a2_s10_t1", "a2_s3_t1" })
    writeRecording(tmp.path() + "/set/" + name);
  ::mkdir((tmp.path() + "/set/empty").c_str(), 0755);
  // The root is passed with a trailing slash, yet the paths found are expected with a single one.
  // The folder named empty holds no recording and must not be listed.
  const std::vector<std::string> found = findRecordings(tmp.path() + "/");
  const std::vector<std::string> expected = { "a2_s1_t1", "a2_s1_t2", "a2_s3_t1", "a2_s10_t1", "a10_s1_t1" };
  // ASSERT, because the loop below indexes expected by the size of found.
  ASSERT_EQ(found.size(), expected.size());
  for (size_t i = 0; i < found.size(); ++i)
    EXPECT_EQ(found[i], tmp.path() + "/set/" + expected[i]);
  // A recording folder itself is the one recording.
  EXPECT_EQ(findRecordings(tmp.path() + "/set/a2_s3_t1"), std::vector<std::string>{ tmp.path() + "/set/a2_s3_t1" });
  EXPECT_TRUE(findRecordings(tmp.path() + "/set/empty").empty());
  EXPECT_TRUE(findRecordings(tmp.path() + "/nothing_here").empty());
}

TEST(Recording, DepthBecomesAnOrganisedCloudInTheOpticalFrame)
{
  TempDir tmp;
  Recording r;
  std::string error;
  ASSERT_TRUE(r.open(writeRecording(tmp.path() + "/r"), error)) << error;
  const ros::Time stamp(12.5);
  for (CloudLayout layout : { CloudLayout::kXyz, CloudLayout::kXyzRgb })
  {
    const bool rgb = layout == CloudLayout::kXyzRgb;
    const sensor_msgs::PointCloud2 c = depthCloud(r.camera(), r.depth(0), layout, stamp, 7);
    EXPECT_EQ(c.header.frame_id, "test_optical_frame");
    EXPECT_EQ(c.header.stamp, stamp);
    EXPECT_EQ(c.header.seq, 7u);
    EXPECT_EQ(c.width, 3u);
    EXPECT_EQ(c.height, 2u);
    // The cloud keeps a point for pixels without depth, as NaN, so it must not claim that all its
    // points are finite.
    EXPECT_FALSE(c.is_dense);
    EXPECT_FALSE(c.is_bigendian);
    // x, y and z fill 12 bytes, and the step pads them to 16. With colour, rgb sits at offset 16
    // and the step is 32.
    EXPECT_EQ(c.point_step, rgb ? 32u : 16u);
    EXPECT_EQ(c.row_step, c.point_step * 3);
    EXPECT_EQ(c.data.size(), size_t(c.row_step) * 2);
    ASSERT_EQ(c.fields.size(), rgb ? 4u : 3u);
    const char* names[] = { "x", "y", "z", "rgb" };
    const uint32_t offsets[] = { 0, 4, 8, 16 };
    for (size_t i = 0; i < c.fields.size(); ++i)
    {
      EXPECT_EQ(c.fields[i].name, names[i]);
      EXPECT_EQ(c.fields[i].offset, offsets[i]);
      EXPECT_EQ(c.fields[i].datatype, sensor_msgs::PointField::FLOAT32);
      EXPECT_EQ(c.fields[i].count, 1u);
    }
    // (u, v, counts): x = (u - cx) z / fx with cx 1, fx 2; y = (v - cy) z / fy with cy 0.5, fy 4.
    struct Pixel
    {
      int u, v;
      double z;
    };
    // The four pixels of frame 0 with depth, z being counts x 0.001. Pixel (2, 0) has 2000 counts,
    // 2 m: x = (2 - 1) x 2 / 2 = 1 and y = (0 - 0.5) x 2 / 4 = -0.25.
    for (const Pixel& p : { Pixel{ 0, 0, 1.0 }, Pixel{ 2, 0, 2.0 }, Pixel{ 0, 1, 3.0 }, Pixel{ 1, 1, 4.0 } })
    {
      EXPECT_FLOAT_EQ(floatAt(c, p.u, p.v, 0), float((p.u - 1.0) * p.z / 2.0)) << p.u << "," << p.v;
      EXPECT_FLOAT_EQ(floatAt(c, p.u, p.v, 4), float((p.v - 0.5) * p.z / 4.0)) << p.u << "," << p.v;
      EXPECT_FLOAT_EQ(floatAt(c, p.u, p.v, 8), float(p.z)) << p.u << "," << p.v;
    }
    // The camera's left of centre is -x, above centre -y.
    EXPECT_LT(floatAt(c, 0, 0, 0), 0.0f);
    EXPECT_LT(floatAt(c, 0, 0, 4), 0.0f);
    // Pixels (1, 0) and (2, 1) have a count of 0 in frame 0. All three coordinates must be NaN,
    // since a zero would look like a point at the camera.
    for (int offset : { 0, 4, 8 })
    {
      EXPECT_TRUE(std::isnan(floatAt(c, 1, 0, offset)));
      EXPECT_TRUE(std::isnan(floatAt(c, 2, 1, offset)));
    }
    if (rgb)
    {
      uint32_t near, far, none;
      // The rgb field is compared as raw bits, not as a float. near is pixel (0, 0) at 1 m, far is
      // pixel (1, 1) at 4 m, one row and one 32-byte point further on, and none is pixel (1, 0),
      // without depth.
      std::memcpy(&near, &c.data[16], 4);
      std::memcpy(&far, &c.data[c.row_step + 32 + 16], 4);
      std::memcpy(&none, &c.data[32 + 16], 4);
      EXPECT_EQ(near & 0xff, (near >> 8) & 0xff);  // grey
      EXPECT_GT(near & 0xff, far & 0xff);         // near is brighter
      EXPECT_EQ(none, 0u);
    }
  }
  // The largest count is a point too, 65.535 m away.
  const sensor_msgs::PointCloud2 c = depthCloud(r.camera(), r.depth(1), CloudLayout::kXyz, stamp, 8);
  EXPECT_FLOAT_EQ(floatAt(c, 2, 1, 8), 65.535f);
}

TEST(Recording, JointsBecomeTheTrackersSkeleton)
{
  TempDir tmp;
  Recording r;
  std::string error;
  ASSERT_TRUE(r.open(writeRecording(tmp.path() + "/r"), error)) << error;
  // Frame 1 is used because its confidences differ from joint to joint; in frame 0 they are all 1,
  // and a swapped confidence would go unnoticed.
  const body_msgs::Skeletons s = trackerSkeletons(r.camera(), r.joints(1), ros::Time(3.0), 42);
  EXPECT_EQ(s.header.frame_id, "test_optical_frame");
  EXPECT_EQ(s.header.stamp, ros::Time(3.0));
  EXPECT_EQ(s.header.seq, 42u);
  ASSERT_EQ(s.skeletons.size(), 1u);
  const body_msgs::Skeleton& k = s.skeletons[0];
  EXPECT_EQ(k.playerid, 1);
  // Every field gets its own joint, its position and its confidence: joint j
  // of the fixture (in the file's order) has x = 0.01 j and a confidence of its own.
  const std::vector<std::pair<const body_msgs::SkeletonJoint*, std::string>> fields = {
    { &k.head, "head" },           { &k.neck, "neck" },           { &k.torso, "torso" },
    { &k.left_shoulder, "left_shoulder" }, { &k.left_elbow, "left_elbow" }, { &k.left_hand, "left_hand" },
    { &k.right_shoulder, "right_shoulder" }, { &k.right_elbow, "right_elbow" }, { &k.right_hand, "right_hand" },
    { &k.left_hip, "left_hip" },   { &k.left_knee, "left_knee" }, { &k.left_foot, "left_foot" },
    { &k.right_hip, "right_hip" }, { &k.right_knee, "right_knee" }, { &k.right_foot, "right_foot" },
  };
  for (const auto& f : fields)
  {
    SCOPED_TRACE(f.second);
    // The joint's index in the file's order, from which its expected values follow. A name not in
    // kJointNames gives the end position, which the next check stops.
    const size_t j = size_t(std::find(kJointNames.begin(), kJointNames.end(), f.second) - kJointNames.begin());
    ASSERT_LT(j, kJointCount);
    EXPECT_DOUBLE_EQ(f.first->position.x, 0.01 * double(j));
    EXPECT_DOUBLE_EQ(f.first->position.y, 0.5);
    EXPECT_DOUBLE_EQ(f.first->position.z, 2.5);
    EXPECT_FLOAT_EQ(f.first->confidence, float(confidenceOf(j)));
  }
}

}  // namespace

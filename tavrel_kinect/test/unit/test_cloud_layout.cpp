// The check of an incoming cloud's layout, and the detector refusing a cloud
// that fails it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tavrel_kinect/cloud_layout.h"
#include "tavrel_kinect/hand_detector.h"

#include "cloud_builders.h"
#include "recording_outputs.h"
#include "skeleton_builders.h"

namespace tavrel_kinect
{
namespace
{

using test::kNaN;

std::vector<pcl::PointXYZ> somePoints(size_t n)
{
  std::vector<pcl::PointXYZ> points;
  for (size_t i = 0; i < n; ++i)
    points.push_back(i % 5 == 2 ? pcl::PointXYZ(kNaN, kNaN, kNaN) : pcl::PointXYZ(0.01f * i, -0.02f * i, 1.0f));
  return points;
}

sensor_msgs::PointCloud2 goodCloud()
{
  return test::makeCloud(somePoints(6), test::xyzrgbLayout(2));
}

sensor_msgs::PointField* field(sensor_msgs::PointCloud2& cloud, const std::string& name)
{
  for (sensor_msgs::PointField& f : cloud.fields)
    if (f.name == name)
      return &f;
  return nullptr;
}

sensor_msgs::PointCloud2 without(const std::string& name)
{
  sensor_msgs::PointCloud2 c = goodCloud();
  c.fields.erase(std::remove_if(c.fields.begin(), c.fields.end(),
                                [&](const sensor_msgs::PointField& f) { return f.name == name; }),
                 c.fields.end());
  return c;
}

struct GoodCase
{
  const char* name;
  sensor_msgs::PointCloud2 cloud;
};

std::vector<GoodCase> goodCases()
{
  std::vector<GoodCase> cases;
  cases.push_back({ "xyz, 16 bytes a point", test::makeCloud(somePoints(7)) });
  cases.push_back({ "organised xyzrgb, 32 bytes a point, colour at 16", goodCloud() });
  cases.push_back({ "empty, one row", test::makeCloud({}) });
  cases.push_back({ "empty xyzrgb", test::makeCloud({}, test::xyzrgbLayout()) });
  {
    sensor_msgs::PointCloud2 c = test::makeCloud({});
    c.height = 0;
    cases.push_back({ "empty, no rows", c });
  }
  {
    test::CloudLayout l;
    l.point_step = 12;
    l.z_offset = 0;
    l.x_offset = 4;
    l.y_offset = 8;
    cases.push_back({ "fields in another order, 12 bytes a point", test::makeCloud(somePoints(4), l) });
  }
  {
    sensor_msgs::PointCloud2 c = goodCloud();
    c.row_step += 8;
    c.data.assign(c.row_step * c.height, 0);
    cases.push_back({ "padded rows", c });
  }
  {
    sensor_msgs::PointCloud2 c = goodCloud();
    c.data.resize(c.data.size() + 5);
    cases.push_back({ "data longer than needed", c });
  }
  {
    sensor_msgs::PointCloud2 c = goodCloud();
    c.fields.push_back(test::makeField("x", 20, sensor_msgs::PointField::FLOAT64));
    cases.push_back({ "a later field of the same name is ignored", c });
  }
  {
    sensor_msgs::PointCloud2 c = goodCloud();
    c.is_bigendian = true;
    cases.push_back({ "big-endian flag (not consulted)", c });
  }
  {
    sensor_msgs::PointCloud2 c = goodCloud();
    field(c, "y")->count = 0;  // the conversion takes count 0 as one element
    cases.push_back({ "count 0", c });
  }
  {
    sensor_msgs::PointCloud2 c = goodCloud();
    field(c, "z")->offset = 28;  // last four bytes of the point
    cases.push_back({ "field at the very end of a point", c });
  }
  return cases;
}

TEST(CheckCloudLayout, AcceptsUsableClouds)
{
  for (const GoodCase& c : goodCases())
    EXPECT_EQ("", checkCloudLayout(c.cloud)) << c.name;
}

struct BadCase
{
  const char* name;
  std::function<sensor_msgs::PointCloud2()> make;
  const char* says;  // a part of the text that names the defect
};

const uint32_t k2p16 = 1u << 16, k2p24 = 1u << 24, k2p31 = 1u << 31;

std::vector<BadCase> badCases()
{
  return {
    { "no x", [] { return without("x"); }, "no field named 'x'" },
    { "no y", [] { return without("y"); }, "no field named 'y'" },
    { "no z", [] { return without("z"); }, "no field named 'z'" },
    { "no fields", [] { sensor_msgs::PointCloud2 c = goodCloud(); c.fields.clear(); return c; },
      "no field named 'x'" },
    { "x is FLOAT64",
      [] {
        sensor_msgs::PointCloud2 c = goodCloud();
        field(c, "x")->datatype = sensor_msgs::PointField::FLOAT64;
        return c;
      },
      "field 'x' has datatype 8" },
    { "z is UINT8",
      [] {
        sensor_msgs::PointCloud2 c = goodCloud();
        field(c, "z")->datatype = sensor_msgs::PointField::UINT8;
        return c;
      },
      "field 'z' has datatype 2" },
    { "first x of the wrong type",
      [] {
        sensor_msgs::PointCloud2 c = goodCloud();
        c.fields.insert(c.fields.begin(), test::makeField("x", 20, sensor_msgs::PointField::INT32));
        return c;
      },
      "field 'x' has datatype 5" },
    { "y with three elements",
      [] {
        sensor_msgs::PointCloud2 c = goodCloud();
        field(c, "y")->count = 3;
        return c;
      },
      "field 'y' has count 3" },
    { "z past the point",
      [] {
        sensor_msgs::PointCloud2 c = test::makeCloud(somePoints(4));
        field(c, "z")->offset = 14;
        return c;
      },
      "field 'z' at offset 14 does not fit in point_step 16" },
    { "offset that wraps in 32 bits",
      [] {
        sensor_msgs::PointCloud2 c = goodCloud();
        field(c, "x")->offset = 0xFFFFFFFEu;
        return c;
      },
      "does not fit in point_step 32" },
    { "point_step 0",
      [] {
        sensor_msgs::PointCloud2 c = test::makeCloud(somePoints(4));
        c.point_step = 0;
        return c;
      },
      "point_step" },
    { "row_step shorter than a row",
      [] {
        sensor_msgs::PointCloud2 c = goodCloud();
        c.row_step -= 1;
        return c;
      },
      "row_step 95 is less than width x point_step = 96" },
    { "width x point_step wraps in 32 bits",
      [] {
        sensor_msgs::PointCloud2 c = test::makeCloud({});
        c.width = k2p24;
        c.point_step = 256;
        c.row_step = 0;  // what k2p24 * 256 is in 32 bits
        return c;
      },
      "row_step 0 is less than width x point_step = 4294967296" },
    { "data one byte short",
      [] {
        sensor_msgs::PointCloud2 c = goodCloud();
        c.data.pop_back();
        return c;
      },
      "data holds 191 bytes, less than height x row_step = 192" },
    { "no data",
      [] {
        sensor_msgs::PointCloud2 c = goodCloud();
        c.data.clear();
        return c;
      },
      "data holds 0 bytes" },
    { "height x row_step wraps in 32 bits",
      [] {
        sensor_msgs::PointCloud2 c = test::makeCloud(somePoints(1));
        c.height = k2p16;
        c.row_step = k2p16;
        return c;
      },
      "less than height x row_step = 4294967296" },
    { "too many points",
      [] {
        sensor_msgs::PointCloud2 c = test::makeCloud({});
        c.width = 8192;
        c.height = 4097;
        return c;
      },
      "width x height = 8192 x 4097 exceeds the limit" },
    { "width x height wraps in 32 bits",
      [] {
        sensor_msgs::PointCloud2 c = test::makeCloud({});
        c.width = k2p31;
        c.height = 2;
        return c;
      },
      "exceeds the limit" },
  };
}

TEST(CheckCloudLayout, NamesEachDefect)
{
  std::set<std::string> texts;
  for (const BadCase& c : badCases())
  {
    const std::string defect = checkCloudLayout(c.make());
    EXPECT_NE(std::string::npos, defect.find(c.says)) << c.name << ": \"" << defect << "\"";
    texts.insert(defect);
  }
  // "no fields" reads like "no x"; every other case has a text of its own.
  EXPECT_EQ(badCases().size() - 1, texts.size());
}

/** The last byte that reading x, y and z of every point touches, plus one; 0 for no point. */
uint64_t readExtent(const sensor_msgs::PointCloud2& c)
{
  if (uint64_t(c.width) * c.height == 0)
    return 0;
  uint64_t end = 0;
  for (const char* name : { "x", "y", "z" })
    for (const sensor_msgs::PointField& f : c.fields)
      if (f.name == name)
      {
        end = std::max(end, (uint64_t(c.height) - 1) * c.row_step + (uint64_t(c.width) - 1) * c.point_step +
                                f.offset + 4);
        break;
      }
  return end;
}

// Declared sizes drawn from small and overflow-prone values: whatever the
// check lets through can be read without leaving the data.
TEST(CheckCloudLayout, AcceptedCloudsAreReadInBounds)
{
  std::mt19937 rng(31337u);
  const uint32_t sizes[] = { 0, 1, 2, 3, 4, 12, 16, 17, 32, 48, 255, k2p16, k2p24, k2p31, 0xFFFFFFFFu };
  std::uniform_int_distribution<size_t> pick(0, sizeof(sizes) / sizeof(sizes[0]) - 1);
  std::uniform_int_distribution<uint32_t> small(0, 40), dataSize(0, 600);
  std::bernoulli_distribution coin(0.5);
  int accepted = 0;
  for (int trial = 0; trial < 20000; ++trial)
  {
    sensor_msgs::PointCloud2 c;
    c.width = coin(rng) ? small(rng) % 6 : sizes[pick(rng)];
    c.height = coin(rng) ? small(rng) % 4 : sizes[pick(rng)];
    c.point_step = coin(rng) ? small(rng) : sizes[pick(rng)];
    c.row_step = coin(rng) ? c.width * c.point_step + small(rng) % 3 : sizes[pick(rng)];
    const char* names[] = { "x", "y", "z" };
    for (const char* name : names)
      c.fields.push_back(test::makeField(name, coin(rng) ? small(rng) : sizes[pick(rng)]));
    c.data.resize(coin(rng) ? size_t(uint64_t(c.height) * c.row_step) % 4096 : dataSize(rng));
    if (!checkCloudLayout(c).empty())
      continue;
    ++accepted;
    ASSERT_LE(readExtent(c), c.data.size()) << "trial " << trial << ": width " << c.width << " height "
                                            << c.height << " point_step " << c.point_step << " row_step "
                                            << c.row_step << " data " << c.data.size();
    ASSERT_LE(uint64_t(c.width) * c.height, kMaxCloudPoints);
  }
  EXPECT_GT(accepted, 100);
}

// ---------------------------------------------------------------- onCloud

body_msgs::Skeleton bothHands()
{
  body_msgs::Skeleton s;
  test::setJoint(s.left_hand, -0.3, 0.1, 1.5);
  test::setJoint(s.left_elbow, -0.35, -0.3, 1.5);
  test::setJoint(s.right_hand, 0.3, 0.1, 1.5);
  test::setJoint(s.right_elbow, 0.35, -0.3, 1.5);
  return s;
}

sensor_msgs::PointCloud2 handsCloud()
{
  std::vector<pcl::PointXYZ> points;
  for (int i = -2; i <= 2; ++i)
    for (int j = -2; j <= 2; ++j)
    {
      points.push_back(pcl::PointXYZ(-0.3f + 0.01f * i, 0.1f, 1.5f + 0.01f * j));
      points.push_back(pcl::PointXYZ(0.3f + 0.01f * i, 0.1f, 1.5f + 0.01f * j));
    }
  return test::makeCloud(points, test::xyzrgbLayout(2));
}

/**
 * Skeleton 1 and cloud 1 form a frame; skeleton 2 waits; then @p bad (if
 * given), then good cloud 3 at skeleton 2's stamp.
 */
void feed(HandDetector& detector, const sensor_msgs::PointCloud2* bad)
{
  const ros::Time t1(100, 0), t2(100, 500000000);
  detector.onSkeletons(test::sharedSkeletons(1, t1, { bothHands() }));
  detector.onCloud(test::sharedCloud(handsCloud(), 1, t1));
  if (bad)
    detector.onCloud(test::sharedCloud(*bad, 2, t2));
  detector.onSkeletons(test::sharedSkeletons(2, t2, { bothHands() }));
  detector.onCloud(test::sharedCloud(handsCloud(), 3, t2));
}

TEST(CloudRefusal, BadCloudIsReportedAndLeavesNoTrace)
{
  test::RecordingOutputs clean;
  {
    HandDetector detector(clean);
    feed(detector, nullptr);
  }
  ASSERT_EQ("hand0 hand1 hands(2) hand0 hand1 hands(2)", clean.sequence());

  for (const BadCase& c : badCases())
  {
    SCOPED_TRACE(c.name);
    const sensor_msgs::PointCloud2 bad = c.make();
    test::RecordingOutputs out;
    HandDetector detector(out);
    feed(detector, &bad);
    ASSERT_EQ("hand0 hand1 hands(2) refused hand0 hand1 hands(2)", out.sequence());
    EXPECT_EQ(checkCloudLayout(bad), out.log[3].defect);
    out.log.erase(out.log.begin() + 3);
    ASSERT_EQ(clean.log.size(), out.log.size());
    for (size_t i = 0; i < out.log.size(); ++i)
    {
      EXPECT_EQ(clean.log[i].cloud, out.log[i].cloud) << i;
      EXPECT_EQ(clean.log[i].hands, out.log[i].hands) << i;
    }
    EXPECT_EQ(clean.console, out.console);
    EXPECT_EQ(2u, detector.pairing().lastSkeletonSeq());
    EXPECT_EQ(3u, detector.pairing().lastCloudSeq());
  }
}

TEST(CloudRefusal, BadCloudIsNotStored)
{
  for (const BadCase& c : badCases())
  {
    SCOPED_TRACE(c.name);
    test::RecordingOutputs out;
    HandDetector detector(out);
    const ros::Time t(50, 0);
    detector.onSkeletons(test::sharedSkeletons(4, t, { bothHands() }));
    detector.onCloud(test::sharedCloud(c.make(), 4, t));
    EXPECT_EQ("refused", out.sequence());
    EXPECT_FALSE(detector.pairing().cloud()) << "the refused cloud was kept";
    EXPECT_EQ(0u, detector.pairing().lastCloudSeq());

    // A good cloud is stored, and a bad one after it does not replace it.
    const sensor_msgs::PointCloud2ConstPtr good = test::sharedCloud(handsCloud(), 5, ros::Time(60, 0));
    detector.onCloud(good);
    detector.onCloud(test::sharedCloud(c.make(), 6, t));
    EXPECT_EQ(good.get(), detector.pairing().cloud().get());
    EXPECT_EQ("refused refused", out.sequence());
  }
}

}  // namespace
}  // namespace tavrel_kinect

// Which clouds can be read safely, and what a frame does with one that
// cannot: every cloud is stored and pairs; the frame checks it where it first
// reads its points, at the first tracked hand, and ends there with the
// defect; a frame without a tracked hand never reads it and runs in full.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tavrel_kinect/cloud_layout.h"
#include "tavrel_kinect/hand_detector.h"

#include "arm_poses.h"
#include "cloud_builders.h"
#include "frame_feeder.h"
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

/** 2 rows of 3 points, 32 bytes a point, colour at 16: the last read (z of the last point) ends at byte 172 of 192. */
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

sensor_msgs::PointCloud2 without(sensor_msgs::PointCloud2 c, const std::string& name)
{
  c.fields.erase(std::remove_if(c.fields.begin(), c.fields.end(),
                                [&](const sensor_msgs::PointField& f) { return f.name == name; }),
                 c.fields.end());
  return c;
}

/** @p c with @p width x @p height points, @p point_step and @p row_step, and @p data_size bytes of data. */
sensor_msgs::PointCloud2 sized(sensor_msgs::PointCloud2 c, uint32_t width, uint32_t height, uint32_t point_step,
                               uint32_t row_step, size_t data_size)
{
  c.width = width;
  c.height = height;
  c.point_step = point_step;
  c.row_step = row_step;
  c.data.assign(data_size, 0xAB);
  return c;
}

const uint32_t k2p16 = 1u << 16, k2p24 = 1u << 24, k2p25 = 1u << 25, k2p31 = 1u << 31;

struct LayoutCase
{
  const char* name;
  std::function<sensor_msgs::PointCloud2()> make;
};

std::vector<LayoutCase> acceptedCases()
{
  return {
    { "xyz, 16 bytes a point", [] { return test::makeCloud(somePoints(7)); } },
    { "organised xyzrgb, 32 bytes a point, colour at 16", [] { return goodCloud(); } },
    { "fields in another order, 12 bytes a point",
      [] {
        test::CloudLayout l;
        l.point_step = 12;
        l.z_offset = 0;
        l.x_offset = 4;
        l.y_offset = 8;
        return test::makeCloud(somePoints(4), l);
      } },
    { "padded rows",
      [] {
        sensor_msgs::PointCloud2 c = goodCloud();
        c.row_step += 8;
        c.data.assign(c.row_step * c.height, 0);
        return c;
      } },
    { "data longer than needed",
      [] {
        sensor_msgs::PointCloud2 c = goodCloud();
        c.data.resize(c.data.size() + 5);
        return c;
      } },
    { "a later field of the same name is ignored",
      [] {
        sensor_msgs::PointCloud2 c = goodCloud();
        c.fields.push_back(test::makeField("x", 20, sensor_msgs::PointField::FLOAT64));
        return c;
      } },
    { "big-endian flag (not consulted)",
      [] {
        sensor_msgs::PointCloud2 c = goodCloud();
        c.is_bigendian = true;
        return c;
      } },
    { "count 0 (read as one element, as the conversion does)",
      [] {
        sensor_msgs::PointCloud2 c = goodCloud();
        field(c, "y")->count = 0;
        return c;
      } },
    { "field at the very end of a point",
      [] {
        sensor_msgs::PointCloud2 c = goodCloud();
        field(c, "z")->offset = 28;
        return c;
      } },
    // Only the bytes that are read must lie inside the data.
    { "last byte read exactly at the end of the data (colour of the last point cut off)",
      [] {
        sensor_msgs::PointCloud2 c = goodCloud();
        c.data.resize(172);
        return c;
      } },
    // Each point's x, y, z are bytes of its own, however close the points lie.
    { "rows back to back: each row starts where the last one's last z ends",
      [] {
        sensor_msgs::PointCloud2 c = goodCloud();
        c.row_step = 2 * 32 + 12;
        c.data.resize(76 + 76);
        return c;
      } },
    { "one column, rows 12 bytes apart", [] { return sized(test::makeCloud(somePoints(1)), 1, 6, 0, 12, 72); } },
    { "fields past point_step, their span within it",
      [] {
        sensor_msgs::PointCloud2 c = test::makeCloud(somePoints(4));
        for (sensor_msgs::PointField& f : c.fields)
          f.offset += 16;
        c.data.resize(c.data.size() + 16);
        return c;
      } },
    // One point cannot overlap another.
    { "one point, point_step and row_step 0", [] { return sized(test::makeCloud(somePoints(1)), 1, 1, 0, 0, 12); } },
    { "one point, x, y and z on the same four bytes",
      [] {
        sensor_msgs::PointCloud2 c = test::makeCloud(somePoints(1));
        field(c, "y")->offset = 0;
        field(c, "z")->offset = 0;
        return c;
      } },
    // A cloud without points is read nowhere, whatever its other fields say.
    { "no points, one row", [] { return test::makeCloud({}); } },
    { "no points, xyzrgb", [] { return test::makeCloud({}, test::xyzrgbLayout()); } },
    { "no points, no rows",
      [] {
        sensor_msgs::PointCloud2 c = test::makeCloud({});
        c.height = 0;
        return c;
      } },
    { "no points, point_step 0", [] { return sized(test::makeCloud({}), 0, 1, 0, 0, 0); } },
    { "width 0 with a huge height and no data",
      [] { return sized(test::makeCloud({}), 0, 0xFFFFFFFFu, 16, 0, 0); } },
    { "height 0 with a huge width, no fields and no data",
      [] {
        sensor_msgs::PointCloud2 c = sized(test::makeCloud({}), 0xFFFFFFFFu, 0, 16, 0xFFFFFFFFu, 0);
        c.fields.clear();
        return c;
      } },
    { "no points, x FLOAT64 and y with three elements",
      [] {
        sensor_msgs::PointCloud2 c = test::makeCloud({});
        field(c, "x")->datatype = sensor_msgs::PointField::FLOAT64;
        field(c, "y")->count = 3;
        return c;
      } },
  };
}

TEST(CheckCloudLayout, AcceptsEveryCloudWhoseReadsStayInsideItsData)
{
  for (const LayoutCase& c : acceptedCases())
    EXPECT_EQ("", checkCloudLayout(c.make())) << c.name;
}

struct RefusedCase
{
  const char* name;
  std::function<sensor_msgs::PointCloud2()> make;
  const char* says;  // the defect's text, or a part of it
};

std::vector<RefusedCase> refusedCases()
{
  const sensor_msgs::PointCloud2 one = test::makeCloud(somePoints(1));
  return {
    { "no x", [] { return without(goodCloud(), "x"); }, "no field named 'x'" },
    { "no y", [] { return without(goodCloud(), "y"); }, "no field named 'y'" },
    { "no z", [] { return without(goodCloud(), "z"); }, "no field named 'z'" },
    { "no fields",
      [] {
        sensor_msgs::PointCloud2 c = goodCloud();
        c.fields.clear();
        return c;
      },
      "no field named 'x'" },
    { "x is FLOAT64",
      [] {
        sensor_msgs::PointCloud2 c = goodCloud();
        field(c, "x")->datatype = sensor_msgs::PointField::FLOAT64;
        return c;
      },
      "field 'x' has datatype 8, not FLOAT32 (7)" },
    { "z is UINT8",
      [] {
        sensor_msgs::PointCloud2 c = goodCloud();
        field(c, "z")->datatype = sensor_msgs::PointField::UINT8;
        return c;
      },
      "field 'z' has datatype 2, not FLOAT32 (7)" },
    { "first x of the wrong type",
      [] {
        sensor_msgs::PointCloud2 c = goodCloud();
        c.fields.insert(c.fields.begin(), test::makeField("x", 20, sensor_msgs::PointField::INT32));
        return c;
      },
      "field 'x' has datatype 5, not FLOAT32 (7)" },
    { "x with two elements",
      [] {
        sensor_msgs::PointCloud2 c = goodCloud();
        field(c, "x")->count = 2;
        return c;
      },
      "field 'x' has count 2, not 1" },
    { "y with three elements",
      [] {
        sensor_msgs::PointCloud2 c = goodCloud();
        field(c, "y")->count = 3;
        return c;
      },
      "field 'y' has count 3, not 1" },
    { "last byte read one past the end of the data",
      [] {
        sensor_msgs::PointCloud2 c = goodCloud();
        c.data.resize(171);
        return c;
      },
      "data holds 171 bytes, but its last point ends at byte 172 (row_step 96, point_step 32)" },
    { "no data",
      [] {
        sensor_msgs::PointCloud2 c = goodCloud();
        c.data.clear();
        return c;
      },
      "data holds 0 bytes, but its last point ends at byte 172 (row_step 96, point_step 32)" },
    { "z past the point and past the data",
      [] {
        sensor_msgs::PointCloud2 c = test::makeCloud(somePoints(4));
        field(c, "z")->offset = 14;
        return c;
      },
      "data holds 64 bytes, but its last point ends at byte 66 (row_step 64, point_step 16)" },
    { "offset that wraps in 32 bits",
      [] {
        sensor_msgs::PointCloud2 c = goodCloud();
        field(c, "x")->offset = 0xFFFFFFFEu;
        return c;
      },
      "data holds 192 bytes, but its last point ends at byte 4294967458 (row_step 96, point_step 32)" },
    { "rows further apart than the data",
      [] {
        sensor_msgs::PointCloud2 c = goodCloud();
        c.row_step = k2p31;
        return c;
      },
      "data holds 192 bytes, but its last point ends at byte 2147483724 (row_step 2147483648, point_step 32)" },
    { "width x point_step wraps in 32 bits",
      [=] { return sized(one, k2p24 + 1, 1, 256, 0, 4096); },
      "data holds 4096 bytes, but its last point ends at byte 4294967308 (row_step 0, point_step 256)" },
    { "height x row_step wraps in 32 bits",
      [=] { return sized(one, 1, k2p16 + 1, 16, k2p16, 64); },
      "data holds 64 bytes, but its last point ends at byte 4294967308 (row_step 65536, point_step 16)" },
    // Points whose coordinates would overlap: a few bytes cannot stand for many points.
    { "point_step 0: every point would read the first one", [] { return sized(goodCloud(), 3, 2, 0, 0, 12); },
      "point_step 0 is less than 12, the span of x, y and z: points would overlap" },
    { "point_step 8, x, y and z spanning 12", [] { return sized(goodCloud(), 3, 2, 8, 28, 64); },
      "point_step 8 is less than 12, the span of x, y and z: points would overlap" },
    { "point_step one byte short of the span",
      [] {
        sensor_msgs::PointCloud2 c = goodCloud();
        c.point_step = 11;
        return c;
      },
      "point_step 11 is less than 12, the span of x, y and z: points would overlap" },
    { "a field past point_step, inside the data (z is the next point's x)",
      [] {
        sensor_msgs::PointCloud2 c = test::makeCloud(somePoints(4));
        field(c, "z")->offset = 16;
        c.data.resize(c.data.size() + 4);
        return c;
      },
      "point_step 16 is less than 20, the span of x, y and z: points would overlap" },
    { "rows that overlap (row_step one point)",
      [] {
        sensor_msgs::PointCloud2 c = goodCloud();
        c.row_step = 32;
        return c;
      },
      "row_step 32 is less than 76, the span of a row's x, y and z: rows would overlap" },
    { "row_step one byte short of the rows' spans",
      [] {
        sensor_msgs::PointCloud2 c = goodCloud();
        c.row_step = 75;
        return c;
      },
      "row_step 75 is less than 76, the span of a row's x, y and z: rows would overlap" },
    { "one column, row_step 0", [=] { return sized(one, 1, 5, 16, 0, 16); },
      "row_step 0 is less than 12, the span of a row's x, y and z: rows would overlap" },
    { "x and y share bytes",
      [] {
        sensor_msgs::PointCloud2 c = goodCloud();
        field(c, "y")->offset = 2;
        return c;
      },
      "fields 'x' and 'y' share bytes (offsets 0 and 2)" },
    { "y and z on the same bytes, two points",
      [] {
        sensor_msgs::PointCloud2 c = test::makeCloud(somePoints(2));
        field(c, "z")->offset = 4;
        return c;
      },
      "fields 'y' and 'z' share bytes (offsets 4 and 4)" },
    { "28 bytes claiming 2^24 points", [=] { return sized(one, k2p24, 1, 0, 0, 28); },
      "point_step 0 is less than 12, the span of x, y and z: points would overlap" },
    // At the size limit the sizes pass, and what 12 bytes cannot hold is refused for overlapping.
    { "at the size limit: 2^25 points in one row", [=] { return sized(one, k2p25, 1, 0, 0, 12); },
      "point_step 0 is less than 12, the span of x, y and z: points would overlap" },
    { "at the size limit: 2^25 rows", [=] { return sized(one, 1, k2p25, 16, 0, 16); },
      "row_step 0 is less than 12, the span of a row's x, y and z: rows would overlap" },
    { "at the size limit: 2^13 x 2^12 points", [=] { return sized(one, 1u << 13, 1u << 12, 12, 0, 98304); },
      "row_step 0 is less than 98304, the span of a row's x, y and z: rows would overlap" },
    { "width over the limit", [=] { return sized(one, k2p25 + 1, 1, 0, 0, 12); },
      "width 33554433 exceeds the limit of 33554432 points" },
    { "height over the limit", [=] { return sized(one, 1, k2p25 + 1, 16, 0, 16); },
      "height 33554433 exceeds the limit of 33554432 rows" },
    { "too many points", [=] { return sized(one, 8192, 4097, 0, 0, 12); },
      "width x height = 8192 x 4097 exceeds the limit of 33554432 points" },
    { "width x height wraps in 32 bits", [=] { return sized(one, k2p16, k2p16, 0, 0, 12); },
      "width x height = 65536 x 65536 exceeds the limit of 33554432 points" },
    { "huge width, two rows", [=] { return sized(one, k2p31, 2, 0, 0, 12); },
      "width 2147483648 exceeds the limit of 33554432 points" },
  };
}

TEST(CheckCloudLayout, RefusesWhatCannotBeReadAndNamesTheDefect)
{
  std::set<std::string> texts, says;
  for (const RefusedCase& c : refusedCases())
  {
    const std::string defect = checkCloudLayout(c.make());
    EXPECT_NE(std::string::npos, defect.find(c.says)) << c.name << ": \"" << defect << "\"";
    texts.insert(defect);
    says.insert(c.says);
  }
  // Cases said to read alike ("no fields" and "no x", say) read alike; the others differ.
  EXPECT_EQ(says.size(), texts.size());
}

/**
 * Whether @p c can be read safely, found point by point: the sizes within
 * the limit, and, walking the points in reading order, every coordinate
 * byte inside the data and, with two points or more, no byte read by two
 * coordinates of a point, and each point's bytes all after the last byte of
 * the point before.
 */
bool readableWalkingItsPoints(const sensor_msgs::PointCloud2& c)
{
  const uint64_t width = c.width, height = c.height, points = width * height;
  if (points == 0)
    return true;
  if (width > kMaxCloudPoints || height > kMaxCloudPoints || points > kMaxCloudPoints)
    return false;
  std::vector<uint64_t> offsets;
  for (const char* name : { "x", "y", "z" })
    for (const sensor_msgs::PointField& f : c.fields)
      if (f.name == name)
      {
        offsets.push_back(f.offset);
        break;
      }
  bool first_point = true;
  uint64_t previous_last_byte = 0;
  // Each point read moves past the last byte of the one before: the walk
  // ends within the data's bytes.
  for (uint64_t i = 0; i < height; ++i)
    for (uint64_t j = 0; j < width; ++j)
    {
      std::set<uint64_t> bytes;
      for (uint64_t offset : offsets)
        for (uint64_t b = 0; b < 4; ++b)
          if (!bytes.insert(i * c.row_step + j * c.point_step + offset + b).second && points > 1)
            return false;
      if (*bytes.rbegin() >= c.data.size())
        return false;
      if (!first_point && *bytes.begin() <= previous_last_byte)
        return false;
      first_point = false;
      previous_last_byte = *bytes.rbegin();
    }
  return true;
}

// Declared sizes drawn from small and overflow-prone values, with fields
// that are all single FLOAT32s: a cloud is accepted exactly when it has no
// points, or when its sizes are within the limit, every read stays inside
// the data and no coordinate byte is shared, nor a point's span overlapped
// by the next one's.
TEST(CheckCloudLayout, RefusesExactlyTheCloudsReadOutsideTheirDataOrWithSharedCoordinateBytes)
{
  std::mt19937 rng(31337u);
  const uint32_t sizes[] = { 0, 1, 2, 3, 4, 12, 16, 17, 32, 48, 255, k2p16, k2p24, k2p25, k2p31, 0xFFFFFFFFu };
  std::uniform_int_distribution<size_t> pick(0, sizeof(sizes) / sizeof(sizes[0]) - 1);
  std::uniform_int_distribution<uint32_t> small(0, 40), dataSize(0, 600);
  std::bernoulli_distribution coin(0.5);
  int accepted = 0, refused = 0, accepted_with_points = 0;
  for (int trial = 0; trial < 20000; ++trial)
  {
    sensor_msgs::PointCloud2 c;
    c.width = coin(rng) ? small(rng) % 6 : sizes[pick(rng)];
    c.height = coin(rng) ? small(rng) % 4 : sizes[pick(rng)];
    c.point_step = coin(rng) ? small(rng) : sizes[pick(rng)];
    c.row_step = coin(rng) ? c.width * c.point_step + small(rng) % 3 : sizes[pick(rng)];
    const char* names[] = { "x", "y", "z" };
    // Half the time a camera's x, y, z at 0, 4, 8 or shifted by a few bytes; else offsets drawn one by one.
    const uint32_t shift = coin(rng) ? small(rng) : 0xFFFFFFFFu;
    for (int k = 0; k < 3; ++k)
      c.fields.push_back(test::makeField(names[k], shift != 0xFFFFFFFFu ? shift + 4 * k
                                                                       : coin(rng) ? small(rng) : sizes[pick(rng)]));
    c.data.resize(coin(rng) ? size_t(uint64_t(c.height) * c.row_step) % 4096 : dataSize(rng));

    const bool readable = readableWalkingItsPoints(c);
    const std::string defect = checkCloudLayout(c);
    ASSERT_EQ(readable, defect.empty()) << "trial " << trial << ": width " << c.width << " height " << c.height
                                        << " point_step " << c.point_step << " row_step " << c.row_step
                                        << " offsets " << c.fields[0].offset << " " << c.fields[1].offset << " "
                                        << c.fields[2].offset << " data " << c.data.size() << ": \"" << defect
                                        << "\"";
    ++(readable ? accepted : refused);
    if (readable && uint64_t(c.width) * c.height > 1)
    {
      ++accepted_with_points;
      // What the rule buys: each point owns 12 bytes of the data.
      EXPECT_LE(uint64_t(c.width) * c.height * 12, c.data.size()) << "trial " << trial;
    }
  }
  EXPECT_GT(accepted, 1000);
  EXPECT_GT(refused, 1000);
  EXPECT_GT(accepted_with_points, 500);
}

// ---------------------------------------------------------------- reading

/** Both hands tracked, at (-/+0.3, 0.1, 1.5), the elbows 0.4 below. */
body_msgs::Skeleton bothHands()
{
  body_msgs::Skeleton s;
  test::setJoint(s.left_hand, -0.3, 0.1, 1.5);
  test::setJoint(s.left_elbow, -0.35, -0.3, 1.5);
  test::setJoint(s.right_hand, 0.3, 0.1, 1.5);
  test::setJoint(s.right_elbow, 0.35, -0.3, 1.5);
  return s;
}

/** A patch of points around each hand of bothHands(). */
std::vector<pcl::PointXYZ> handPoints()
{
  std::vector<pcl::PointXYZ> points;
  for (int i = -2; i <= 2; ++i)
    for (int j = -2; j <= 2; ++j)
    {
      points.push_back(pcl::PointXYZ(-0.3f + 0.01f * i, 0.1f + 0.002f * j, 1.5f + 0.01f * j));
      points.push_back(pcl::PointXYZ(0.3f + 0.01f * i, 0.1f, 1.5f + 0.01f * j));
    }
  return points;
}

/** The bytes of @p points in the plain layout (x, y, z at 0, 4, 8, 16 bytes a point). */
std::vector<uint8_t> plainBytes(const std::vector<pcl::PointXYZ>& points)
{
  return test::makeCloud(points).data;
}

/** An accepted cloud in an unusual layout, and the points the reading rule takes from it. */
struct ReadCase
{
  const char* name;
  sensor_msgs::PointCloud2 cloud;
  std::vector<pcl::PointXYZ> points;
};

std::vector<ReadCase> readCases()
{
  const std::vector<pcl::PointXYZ> hands = handPoints();
  std::vector<ReadCase> cases;
  {
    // One point read with point_step and row_step 0.
    sensor_msgs::PointCloud2 c = sized(test::makeCloud({}), 1, 1, 0, 0, 12);
    std::memcpy(c.data.data(), plainBytes({ hands[1] }).data(), 12);
    cases.push_back({ "one point, point_step 0", c, { hands[1] } });
  }
  {
    // 16 bytes a point, row i starting where row i - 1's last z ends, 4 bytes before its last point's end.
    const uint32_t width = 5, height = uint32_t(hands.size()) / width, row_step = (width - 1) * 16 + 12;
    sensor_msgs::PointCloud2 c = sized(test::makeCloud({}), width, height, 16, row_step, size_t(height) * row_step);
    for (uint32_t i = 0; i < height; ++i)
      for (uint32_t j = 0; j < width; ++j)
        std::memcpy(&c.data[size_t(i) * row_step + size_t(j) * 16], plainBytes({ hands[i * width + j] }).data(), 12);
    cases.push_back({ "rows back to back", c, hands });
  }
  {
    // x, y and z at 16, 20, 24 of 16-byte points: each point reads the next slot.
    std::vector<pcl::PointXYZ> slots = hands;
    slots.insert(slots.begin(), pcl::PointXYZ(5.0f, 5.0f, 5.0f));
    sensor_msgs::PointCloud2 c = test::makeCloud(slots);
    c.width = uint32_t(hands.size());
    c.row_step = c.width * c.point_step;
    for (sensor_msgs::PointField& f : c.fields)
      f.offset += 16;
    cases.push_back({ "fields past point_step, inside the data", c, hands });
  }
  {
    sensor_msgs::PointCloud2 c = test::makeCloud(hands, test::xyzrgbLayout(2));
    c.data.resize(c.data.size() - 20);  // colour and padding of the last point
    cases.push_back({ "the last point's unread bytes cut off", c, hands });
  }
  cases.push_back({ "width 0 with a huge height", sized(test::makeCloud({}), 0, 0xFFFFFFFFu, 16, 0, 0), {} });
  {
    sensor_msgs::PointCloud2 c = sized(test::makeCloud({}), 0xFFFFFFFFu, 0, 0, 0, 0);
    c.fields.clear();
    cases.push_back({ "height 0 with a huge width and no fields", c, {} });
  }
  return cases;
}

/** What the detector published and printed, in order. */
struct Snapshot
{
  std::vector<test::Publication> log;
  std::string console;
};

Snapshot take(test::RecordingOutputs& out)
{
  Snapshot s{ out.log, out.console };
  out.clear();
  return s;
}

void expectSame(const Snapshot& want, const Snapshot& got)
{
  ASSERT_EQ(want.log.size(), got.log.size());
  for (size_t i = 0; i < want.log.size(); ++i)
  {
    const test::Publication& a = want.log[i];
    const test::Publication& b = got.log[i];
    EXPECT_EQ(a.kind, b.kind) << i;
    EXPECT_EQ(a.side, b.side) << i;
    EXPECT_EQ(a.cloud, b.cloud) << i;
    EXPECT_EQ(a.hands, b.hands) << i;
    EXPECT_EQ(a.velocity, b.velocity) << i;
    EXPECT_EQ(a.defect, b.defect) << i;
  }
  EXPECT_EQ(want.console, got.console);
}

// The extraction reads an accepted cloud exactly as the check assumes: its
// frame comes out as that of a plain cloud holding the points read.
TEST(AcceptedLayouts, AreReadByTheRuleTheCheckFollows)
{
  for (const ReadCase& c : readCases())
  {
    SCOPED_TRACE(c.name);
    ASSERT_EQ("", checkCloudLayout(c.cloud));
    test::RecordingOutputs plainOut, unusualOut;
    HandDetector plain(plainOut), unusual(unusualOut);
    test::FrameFeeder feedPlain(plain), feedUnusual(unusual);
    test::CloudLayout layout;
    layout.is_dense = c.cloud.is_dense;
    feedPlain.frame(bothHands(), test::makeCloud(c.points, layout));
    feedUnusual.frame(bothHands(), c.cloud);
    ASSERT_EQ("hand0 hand1 hands(2)", unusualOut.sequence());
    if (!c.points.empty())
    {
      EXPECT_GT(unusualOut.log[0].cloud.width + unusualOut.log[1].cloud.width, 0u) << "no point selected";
    }
    expectSame(take(plainOut), take(unusualOut));
  }
}

// ---------------------------------------------------------------- the frame

/** The right hand on the left hip: after kHandsTogether, switches distance mode on. */
const test::Body kRightHandOnLeftHip = { { -0.75, -0.25 }, { -0.125, 0.5 } };

using test::skeletonOf;

sensor_msgs::PointCloud2 cloudOf(const test::Body& b)
{
  return test::cloudOf(b, 0, ros::Time());
}

/** A frame of each mode: the frames that lead to it, its own pose, and what it puts out without its hands. */
struct Stage
{
  const char* name;
  std::vector<test::Body> before;
  test::Body pose;
  std::string prints;  ///< the frame's console text
  const char* publishes;  ///< RecordingOutputs::sequence() of the frame
};

std::vector<Stage> stages()
{
  const std::vector<test::Body> intoCalibration = { test::kHandsTogether, test::kRightHandOnLeftShoulder };
  std::vector<test::Body> intoDrive = intoCalibration;
  for (int i = 0; i < test::kCalibrationFrames; ++i)
    intoDrive.push_back(test::calibrationBody(i));
  // Recognition and the distance read-out use the joint table of the frame
  // before; the turtle drive this frame's table, in which untracked hands
  // keep their last positions.
  return {
    { "recognition, the hands-together report due", { test::kHandsTogether }, test::kNeutral,
      " RHANDP i LHAND\n", "" },
    { "the switch into calibration, calibration frame 0", intoCalibration, test::calibrationBody(0),
      "Usli u calib flag\n RHANDP i LEFT_SHOULDERPOS\nKalibracija u toku,slijedite upute \n"
      "Postavite se paralelno sa senzorskim uredajem\nRasirite ruke\n.\n",
      "" },
    { "the first command of the turtle drive", intoDrive, test::kDrive[0].body, "", "vel" },
    { "the switch into distance mode, read-out 1", { test::kHandsTogether, kRightHandOnLeftHip }, test::kNeutral,
      " RHANDP i LEFT_HIPPOS\n\t Distanca||0.98|| |1|\n", "" },
  };
}

/** A detector, its outputs and its feeder, brought to the frame of a stage. */
struct StagedDetector
{
  explicit StagedDetector(const Stage& stage)
  {
    for (const test::Body& b : stage.before)
      feed.frame(skeletonOf(b), cloudOf(b));
    out.clear();
  }
  test::RecordingOutputs out;
  HandDetector detector{ out };
  test::FrameFeeder feed{ detector };
};

void expectSameTable(const JointTable& want, const JointTable& got)
{
  for (int i = 0; i < kJointCount; ++i)
  {
    const Joint j = static_cast<Joint>(i);
    EXPECT_EQ(want.tracked(j), got.tracked(j)) << "joint " << i;
    EXPECT_EQ(want.position(j).x, got.position(j).x) << "joint " << i;
    EXPECT_EQ(want.position(j).y, got.position(j).y) << "joint " << i;
    EXPECT_EQ(want.position(j).z, got.position(j).z) << "joint " << i;
  }
}

// With a tracked hand the frame reads its cloud: an unreadable one ends the
// frame with its defect and nothing else, whatever the mode. The pair is
// used up, and the next frame comes out as if the refused one had not been.
TEST(UnreadableCloud, WithATrackedHandEndsTheFrameWithItsDefectAlone)
{
  for (const Stage& stage : stages())
  {
    SCOPED_TRACE(stage.name);
    StagedDetector staged(stage);
    HandDetector& detector = staged.detector;
    for (const RefusedCase& bad : refusedCases())
    {
      SCOPED_TRACE(bad.name);
      HandDetector refusing(detector), twin(detector);  // each a copy of the staged state
      const sensor_msgs::PointCloud2 cloud = bad.make();
      test::FrameFeeder feed(refusing, staged.feed);
      feed.frame(skeletonOf(stage.pose), cloud);
      ASSERT_EQ("refused", staged.out.sequence());
      EXPECT_EQ(checkCloudLayout(cloud), staged.out.log[0].defect);
      EXPECT_NE(std::string::npos, staged.out.log[0].defect.find(bad.says));
      EXPECT_EQ("", staged.out.console);
      EXPECT_EQ(detector.mode(), refusing.mode());
      EXPECT_EQ(detector.calibration().framesDone(), refusing.calibration().framesDone());
      EXPECT_EQ(detector.drive().commandsSent(), refusing.drive().commandsSent());
      EXPECT_EQ(detector.readout().readoutsDone(), refusing.readout().readoutsDone());
      expectSameTable(detector.joints(), refusing.joints());
      EXPECT_EQ(detector.pairing().lastSkeletonSeq() + 1, refusing.pairing().lastSkeletonSeq());
      EXPECT_EQ(detector.pairing().lastCloudSeq() + 1, refusing.pairing().lastCloudSeq());
      staged.out.clear();

      // The next frame, to the refusing detector and to its twin that never saw the refused one.
      test::FrameFeeder twinFeed(twin, feed);
      feed.frame(skeletonOf(stage.pose), cloudOf(stage.pose));
      const Snapshot after = take(staged.out);
      twinFeed.frame(skeletonOf(stage.pose), cloudOf(stage.pose));
      const Snapshot twinAfter = take(staged.out);
      EXPECT_FALSE(after.log.empty());
      expectSame(twinAfter, after);
      EXPECT_EQ(twin.mode(), refusing.mode());
    }
  }
}

/** @p b with neither hand tracked: confidences @p left and @p right. */
body_msgs::Skeleton handsUntracked(const test::Body& b, float left, float right)
{
  body_msgs::Skeleton s = skeletonOf(b);
  s.left_hand.confidence = left;
  s.right_hand.confidence = right;
  return s;
}

// A frame without a tracked hand never reads its cloud: with an unreadable
// one it runs in full, recognition, calibration frame, turtle command and
// distance read-out, exactly as with a readable cloud.
TEST(UnreadableCloud, WithoutATrackedHandTheFrameRunsInFull)
{
  const std::vector<RefusedCase> bad = refusedCases();
  for (const Stage& stage : stages())
  {
    SCOPED_TRACE(stage.name);
    StagedDetector staged(stage);
    const body_msgs::Skeleton untracked = handsUntracked(stage.pose, 0.49f, 0.0f);

    HandDetector readable(staged.detector);
    test::FrameFeeder readableFeed(readable, staged.feed);
    readableFeed.frame(untracked, cloudOf(stage.pose));
    ASSERT_EQ(stage.publishes, staged.out.sequence());
    ASSERT_EQ(stage.prints, staged.out.console);
    const Snapshot want = take(staged.out);

    for (size_t k = 0; k < bad.size(); ++k)
    {
      SCOPED_TRACE(bad[k].name);
      HandDetector detector(staged.detector);
      test::FrameFeeder feed(detector, staged.feed);
      feed.frame(untracked, bad[k].make());
      expectSame(want, take(staged.out));
      EXPECT_EQ(readable.mode(), detector.mode());
      EXPECT_EQ(readable.calibration().framesDone(), detector.calibration().framesDone());
      EXPECT_EQ(readable.drive().commandsSent(), detector.drive().commandsSent());
      EXPECT_EQ(readable.readout().readoutsDone(), detector.readout().readoutsDone());
      expectSameTable(readable.joints(), detector.joints());
    }
  }
}

/** goodCloud() one byte short of its last read. */
sensor_msgs::PointCloud2 unreadableCloud()
{
  sensor_msgs::PointCloud2 c = goodCloud();
  c.data.resize(171);
  return c;
}

// Every cloud is stored and pairs like any other, and the refused pair
// records both sequence numbers: its skeleton does not pair again with the
// next cloud, whose stamp would allow it. The next fresh skeleton pairs
// with that cloud.
TEST(UnreadableCloud, ItsPairIsUsedUpLikeAnyOther)
{
  const sensor_msgs::PointCloud2 bad = unreadableCloud();
  const ros::Time t1(100, 0), t2(100, 40000000), t3(100, 80000000);
  for (bool cloud_first : { false, true })
  {
    SCOPED_TRACE(cloud_first ? "the skeleton completes the pair" : "the cloud completes the pair");
    test::RecordingOutputs out;
    HandDetector detector(out);
    const sensor_msgs::PointCloud2ConstPtr stored = test::sharedCloud(bad, 7, t1);
    if (cloud_first)
    {
      detector.onCloud(stored);
      EXPECT_EQ(stored.get(), detector.pairing().cloud().get()) << "the unreadable cloud was not stored";
      EXPECT_EQ("", out.sequence());
    }
    detector.onSkeletons(test::sharedSkeletons(3, t1, { bothHands() }));
    if (!cloud_first)
      detector.onCloud(stored);
    ASSERT_EQ("refused", out.sequence());
    EXPECT_EQ(3u, detector.pairing().lastSkeletonSeq());
    EXPECT_EQ(7u, detector.pairing().lastCloudSeq());

    const sensor_msgs::PointCloud2ConstPtr good = test::sharedCloud(test::makeCloud(handPoints()), 8, t2);
    detector.onCloud(good);
    EXPECT_EQ("refused", out.sequence()) << "the refused pair's skeleton paired again";
    EXPECT_EQ(7u, detector.pairing().lastCloudSeq());

    detector.onSkeletons(test::sharedSkeletons(4, t3, { bothHands() }));
    ASSERT_EQ("refused hand0 hand1 hands(2)", out.sequence());
    EXPECT_EQ(t2, out.log[3].hands.hands[0].stamp) << "not the cloud that came after the refused one";
    EXPECT_EQ(8u, out.log[1].cloud.header.seq);
  }
}

/** Hand confidences of the first skeleton, and whether its frame reads the cloud. */
struct TrackingCase
{
  const char* name;
  float left, right;
  bool reads;
};

// The check runs where the extraction would first read the cloud: at a hand
// of the first skeleton that is tracked as the extraction takes it (a
// confidence that is not below 0.5; NaN is not below). Other skeletons'
// hands are never read, and an empty skeleton list ends the frame before.
TEST(UnreadableCloud, OnlyATrackedHandOfTheFirstSkeletonReadsIt)
{
  const TrackingCase cases[] = {
    { "left hand at 0.5", 0.5f, 0.0f, true },
    { "right hand only", 0.49f, 1.0f, true },
    { "NaN confidence", kNaN, 0.0f, true },
    { "both below 0.5", 0.49f, 0.49f, false },
    { "negative", -1.0f, 0.0f, false },
  };
  const sensor_msgs::PointCloud2 bad = unreadableCloud();
  for (const TrackingCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    body_msgs::Skeleton first = bothHands();
    first.left_hand.confidence = c.left;
    first.right_hand.confidence = c.right;
    test::RecordingOutputs out;
    HandDetector detector(out);
    test::FrameFeeder(detector).frame(first, bad);
    EXPECT_EQ(c.reads ? "refused" : "", out.sequence());
    EXPECT_EQ(!c.reads, detector.joints().tracked(Joint::kLeftElbow)) << "the frame ran, or did not";
  }

  // A second skeleton's tracked hands do not count.
  body_msgs::Skeleton first = bothHands();
  first.left_hand.confidence = first.right_hand.confidence = 0.0f;
  test::setJoint(first.head, 0.0, 0.5, 2.0);
  test::RecordingOutputs out;
  HandDetector detector(out);
  test::FrameFeeder(detector).frame(std::vector<body_msgs::Skeleton>{ first, bothHands() }, bad);
  EXPECT_EQ("", out.sequence());
  EXPECT_TRUE(detector.joints().tracked(Joint::kHead)) << "the frame did not run";

  // An empty list uses up the pair and does nothing else.
  detector.onSkeletons(test::sharedSkeletons(50, ros::Time(500.0), {}));
  detector.onCloud(test::sharedCloud(bad, 60, ros::Time(500.0)));
  EXPECT_EQ("", out.sequence());
  EXPECT_EQ(50u, detector.pairing().lastSkeletonSeq());
  EXPECT_EQ(60u, detector.pairing().lastCloudSeq());
}

}  // namespace
}  // namespace tavrel_kinect

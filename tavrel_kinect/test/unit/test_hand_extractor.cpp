// The hand extractor against the reference form of the extraction: on
// random and adversarial frames every record, hand cloud and state must come
// out bit for bit the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <pcl_conversions/pcl_conversions.h>
#include <ros/serialization.h>
#include <sensor_msgs/PointField.h>

#include "tavrel_kinect/arm_calibration.h"
#include "tavrel_kinect/hand_classifier.h"
#include "tavrel_kinect/hand_detector.h"
#include "tavrel_kinect/hand_extractor.h"
#include "tavrel_kinect/hand_state.h"

#include "frame_feeder.h"
#include "recording_outputs.h"
#include "reference_hand_extraction.h"

namespace tavrel_kinect
{
namespace
{

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

/** A layout of x, y, z inside each point and row. */
test::CloudLayout layout(uint32_t x, uint32_t y, uint32_t z, uint32_t point_step, uint32_t row_padding = 0,
                         bool fields_reversed = false)
{
  test::CloudLayout l;
  l.x_offset = x;
  l.y_offset = y;
  l.z_offset = z;
  l.point_step = point_step;
  l.row_padding = row_padding;
  l.fields_reversed = fields_reversed;
  return l;
}

const test::CloudLayout kLayouts[] = {
  layout(0, 4, 8, 16),           // plain x, y, z
  layout(0, 4, 8, 32),           // camera driver: colour at 16
  layout(8, 4, 0, 20, 6, true),  // other order, odd step, padded rows
  layout(20, 12, 4, 24),         // scattered offsets
  layout(0, 4, 8, 12),           // x, y, z alone: the data ends 4 bytes after the last z
};

/** @p points in @p height rows laid out as @p base says, with a fixed header. */
sensor_msgs::PointCloud2 makeCloud(const std::vector<pcl::PointXYZ>& points, uint32_t height,
                                   test::CloudLayout base, bool dense)
{
  base.height = height;
  base.is_dense = dense;
  return test::withHeader(test::makeCloud(points, base), 7, ros::Time(123, 456));
}

template <typename M>
std::vector<uint8_t> bytesOf(const M& m)
{
  std::vector<uint8_t> out(ros::serialization::serializationLength(m));
  ros::serialization::OStream s(out.data(), out.size());
  ros::serialization::serialize(s, m);
  return out;
}

using test::setJoint;

/** What the compared frames held, so that a test can show it compared something. */
struct Seen
{
  int hands = 0, withPoints = 0, open = 0, closed = 0;
};

/**
 * Runs both forms on one frame and requires identical results. Both append
 * to a list that already holds a record, which must stay as it is.
 */
void expectSameHands(const body_msgs::Skeleton& skel, const sensor_msgs::PointCloud2& cloud, HandExtractor& fast,
                     const std::string& what, Seen* seen = nullptr)
{
  std::vector<body_msgs::Hand> expected(1), actual(1);
  expected[0].state = actual[0].state = "earlier";
  reference::extractHands(skel, cloud, expected);
  fast.extract(skel, cloud, actual);
  ASSERT_EQ(expected.size(), actual.size()) << what;
  EXPECT_EQ("earlier", actual[0].state) << what;
  for (size_t i = 0; i < expected.size(); ++i)
  {
    const body_msgs::Hand& e = expected[i];
    const body_msgs::Hand& a = actual[i];
    EXPECT_EQ(e.state, a.state) << what << ", hand " << i;
    EXPECT_EQ(e.handcloud.width, a.handcloud.width) << what << ", hand " << i;
    EXPECT_EQ(bytesOf(e), bytesOf(a)) << what << ", hand " << i;
    if (seen && i > 0)
    {
      ++seen->hands;
      seen->withPoints += e.handcloud.width > 0;
      seen->open += e.state == kOpenHandState;
      seen->closed += e.state == kClosedHandState;
    }
  }
}

/** A person-like frame: a wall, a body, two hands (open or closed), NaN holes. */
struct SceneFrame
{
  std::vector<pcl::PointXYZ> points;
  uint32_t width, height;
  body_msgs::Skeleton skel;
};

SceneFrame randomScene(std::mt19937& rng, uint32_t width, uint32_t height)
{
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  SceneFrame f;
  f.width = width;
  f.height = height;
  const float depth = 1.5f + 1.5f * unit(rng);
  // Each hand: its centre in the image (u, v in -0.5 .. 0.5) and its depth.
  const float hands[2][3] = { { -0.3f + 0.25f * unit(rng), -0.3f + 0.5f * unit(rng), depth - 0.4f * unit(rng) },
                              { 0.05f + 0.25f * unit(rng), -0.3f + 0.5f * unit(rng), depth - 0.4f * unit(rng) } };
  const bool closed[2] = { unit(rng) < 0.5f, unit(rng) < 0.5f };
  f.points.resize(size_t(width) * height);
  for (uint32_t r = 0; r < height; ++r)
    for (uint32_t c = 0; c < width; ++c)
    {
      pcl::PointXYZ& p = f.points[r * width + c];
      const float u = float(c) / width - 0.5f, v = float(r) / height - 0.5f;
      float z = depth + 1.0f;  // the wall
      if (std::fabs(u) < 0.12f && v > -0.3f)
        z = depth;  // the body
      for (int h = 0; h < 2; ++h)
      {
        // A closed hand is a compact square, an open one a flat wide strip.
        const float du = std::fabs(u - hands[h][0]), dv = std::fabs(v - hands[h][1]);
        const float extent = 0.08f / hands[h][2];
        if (closed[h] ? (du < extent * 0.5f && dv < extent * 0.5f) : (du < extent && dv < extent * 0.35f))
          z = hands[h][2];
      }
      if (unit(rng) < 0.08f)
        p = pcl::PointXYZ(kNaN, kNaN, kNaN);  // no depth
      else
        p = pcl::PointXYZ(u * z, v * z, z);
    }
  const float conf[] = { 0.0f, 0.49f, 0.5f, 1.0f, 1.0f, 1.0f };
  for (int h = 0; h < 2; ++h)
  {
    const double x = hands[h][0] * hands[h][2], y = hands[h][1] * hands[h][2], z = hands[h][2];
    const double side = h == 0 ? -1.0 : 1.0;
    body_msgs::SkeletonJoint& hand = h == 0 ? f.skel.left_hand : f.skel.right_hand;
    body_msgs::SkeletonJoint& elbow = h == 0 ? f.skel.left_elbow : f.skel.right_elbow;
    setJoint(hand, x + 0.02 * (unit(rng) - 0.5f), y, z, conf[rng() % 6]);
    setJoint(elbow, x + side * 0.1, y + 0.3, z + 0.1, h == 0 ? 1.0f : 0.0f);
  }
  return f;
}

/**
 * The searches with each way of scanning the cloud this processor has:
 * every one must give the reference's records.
 */
class HandExtractorVariant : public ::testing::TestWithParam<ScanVariant>
{
protected:
  void SetUp() override
  {
    if (!HandExtractor::supported(GetParam()))
      GTEST_SKIP() << "this processor does not run the variant";
  }
};

std::string variantName(const ::testing::TestParamInfo<ScanVariant>& info)
{
  switch (info.param)
  {
    case ScanVariant::kScalar:
      return "Scalar";
    case ScanVariant::kSse2:
      return "Sse2";
    case ScanVariant::kAvx2:
      return "Avx2";
    default:
      return "Auto";
  }
}

INSTANTIATE_TEST_SUITE_P(EveryScan, HandExtractorVariant,
                         ::testing::Values(ScanVariant::kScalar, ScanVariant::kSse2, ScanVariant::kAvx2,
                                           ScanVariant::kAuto),
                         variantName);

TEST_P(HandExtractorVariant, MatchesTheReferenceOnRandomScenes)
{
  std::mt19937 rng(20261215);
  HandExtractor fast(GetParam());  // one extractor for all frames: its buffers must not leak state
  Seen seen;
  for (int frame = 0; frame < 300; ++frame)
  {
    const bool organised = frame % 3 != 0;
    // Rows of 80 points, and of 83: a vector scan leaves a tail of each row
    // to the scalar test.
    const SceneFrame s = randomScene(rng, frame % 2 ? 83 : 80, 60);
    const test::CloudLayout& layout = kLayouts[frame % 5];
    const sensor_msgs::PointCloud2 cloud = organised ? makeCloud(s.points, s.height, layout, false)
                                                     : makeCloud(s.points, 1, layout, false);
    expectSameHands(s.skel, cloud, fast, "scene frame " + std::to_string(frame), &seen);
  }
  EXPECT_EQ(0u, fast.fullScans()) << "ordinary scenes never need a scan of the whole cloud";
  EXPECT_GT(seen.withPoints, 200);
  EXPECT_GT(seen.open, 20);
  EXPECT_GT(seen.closed, 20);
}

/** The x, y, z of a hand cloud's points, in order. */
std::vector<std::array<float, 3>> pointsOf(const sensor_msgs::PointCloud2& cloud)
{
  std::vector<std::array<float, 3>> out(size_t(cloud.width) * cloud.height);
  for (size_t i = 0; i < out.size(); ++i)
    std::memcpy(out[i].data(), &cloud.data[i * cloud.point_step], 3 * sizeof(float));
  return out;
}

// With the hand's own points each record keeps a part of the default
// record's points, in their order, with the same palm, header and stamp;
// every scan variant gives the same records (the image indices the scan
// tags the points with included), and the shape call's state is its call
// on the record's own points.
TEST_P(HandExtractorVariant, HandPointsArePartOfTheSearchsAndAgreeAcrossVariants)
{
  std::mt19937 rng(424242);
  HandRules rules;
  rules.points = HandPointsRule::kHand;
  rules.state = HandStateRule::kShape;
  HandExtractor sphere(GetParam()), hand(GetParam(), rules), scalar(ScanVariant::kScalar);
  {
    // An extractor assigned another runs the other's rules, on objects of its own.
    const HandExtractor with_rules(ScanVariant::kScalar, rules);
    scalar = with_rules;
  }
  HandShape shape(rules.shape);
  int fewer = 0, records = 0;
  for (int frame = 0; frame < 120; ++frame)
  {
    const SceneFrame s = randomScene(rng, frame % 2 ? 83 : 80, 60);
    const sensor_msgs::PointCloud2 cloud =
        makeCloud(s.points, frame % 4 == 0 ? 1 : s.height, kLayouts[frame % 5], false);
    std::vector<body_msgs::Hand> whole, own, own_scalar, expected;
    sphere.extract(s.skel, cloud, whole);
    hand.extract(s.skel, cloud, own);
    scalar.extract(s.skel, cloud, own_scalar);
    reference::extractHandsUnder(rules, s.skel, cloud, expected);
    ASSERT_EQ(whole.size(), own.size());
    ASSERT_EQ(expected.size(), own.size());
    for (size_t i = 0; i < own.size(); ++i)
    {
      const std::string what = "frame " + std::to_string(frame) + ", hand " + std::to_string(i);
      EXPECT_EQ(bytesOf(own_scalar[i]), bytesOf(own[i])) << what;
      EXPECT_EQ(bytesOf(expected[i]), bytesOf(own[i])) << what << ": not the record of the straightforward cut";
      EXPECT_EQ(whole[i].palm.translation.x, own[i].palm.translation.x) << what;
      EXPECT_EQ(whole[i].palm.translation.y, own[i].palm.translation.y) << what;
      EXPECT_EQ(whole[i].palm.translation.z, own[i].palm.translation.z) << what;
      EXPECT_EQ(whole[i].stamp, own[i].stamp) << what;
      EXPECT_EQ(bytesOf(whole[i].handcloud.header), bytesOf(own[i].handcloud.header)) << what;
      const auto all = pointsOf(whole[i].handcloud), kept = pointsOf(own[i].handcloud);
      size_t next = 0;
      for (const auto& p : kept)
      {
        while (next < all.size() && all[next] != p)
          ++next;
        ASSERT_LT(next, all.size()) << what << ": a kept point that the search did not select, or out of order";
        ++next;
      }
      pcl::PointCloud<pcl::PointXYZ> own_points;
      pcl::fromROSMsg(own[i].handcloud, own_points);
      EXPECT_EQ(std::string(shape.call(own_points, hand.find(i))), own[i].state) << what;
      ++records;
      fewer += kept.size() < all.size();
    }
  }
  EXPECT_GT(records, 150);
  EXPECT_GT(fewer, records / 5) << "the hands stand before the body: many searches take in some of it";
}

// The search radius itself, 0.1 m: around a hand whose elbow coincides with
// it (no forearm offset, so every search is centred on the mean of its
// points), pairs of points opposite each other keep that mean on the hand;
// those 0.0999 m from it must be in the hand's cloud and those 0.1001 m away
// must not, in every direction (decided by the box test, the inscribed
// cube or the squared distance). A radius off by more than 0.1 mm either
// way fails here, in the extractor and in the reference alike.
TEST_P(HandExtractorVariant, SelectsPointsJustInsideTheRadiusAndNoneJustOutside)
{
  const Eigen::Vector3d hand(0.25, -0.125, 1.5);
  struct Direction
  {
    const char* what;
    Eigen::Vector3d towards;
  };
  const Direction directions[] = {
    { "along x", { 1, 0, 0 } },
    { "along y", { 0, 1, 0 } },
    { "along the depth", { 0, 0, 1 } },
    { "diagonal of x and y", { 1, 1, 0 } },
    { "diagonal of y and the depth", { 0, 1, -1 } },
    { "space diagonal", { 1, 1, 1 } },
    { "space diagonal, mixed signs", { 1, -1, 1 } },
  };
  auto at = [&](const Eigen::Vector3d& towards, double distance) {
    const Eigen::Vector3d p = hand + distance * towards.normalized();
    return pcl::PointXYZ(float(p.x()), float(p.y()), float(p.z()));
  };
  HandExtractor fast(GetParam());
  for (const Direction& d : directions)
  {
    SCOPED_TRACE(d.what);
    // The hand's own point, then each pair of points opposite each other.
    std::vector<pcl::PointXYZ> points = { at(d.towards, 0.0) };
    for (double distance : { 0.0999, 0.1001 })
    {
      points.push_back(at(d.towards, distance));
      points.push_back(at(d.towards, -distance));
    }
    body_msgs::Skeleton skel;
    setJoint(skel.left_hand, hand.x(), hand.y(), hand.z(), 1.0f);
    setJoint(skel.left_elbow, hand.x(), hand.y(), hand.z(), 1.0f);
    const sensor_msgs::PointCloud2 cloud = makeCloud(points, 1, kLayouts[0], true);

    std::vector<body_msgs::Hand> fromExtractor, fromReference;
    fast.extract(skel, cloud, fromExtractor);
    reference::extractHands(skel, cloud, fromReference);
    for (const auto& form :
         { std::make_pair("extractor", &fromExtractor), std::make_pair("reference", &fromReference) })
    {
      SCOPED_TRACE(form.first);
      ASSERT_EQ(1u, form.second->size());
      const body_msgs::Hand& record = form.second->front();
      EXPECT_NEAR(hand.x(), record.palm.translation.x, 1e-6);
      EXPECT_NEAR(hand.y(), record.palm.translation.y, 1e-6);
      EXPECT_NEAR(hand.z(), record.palm.translation.z, 1e-6);
      // The hand's point and the two 0.0999 m away, in cloud order.
      ASSERT_EQ(3u, record.handcloud.width) << "points selected";
      for (size_t i = 0; i < 3; ++i)
      {
        const pcl::PointXYZ got = test::pointAt(record.handcloud, i);
        EXPECT_TRUE(got.x == points[i].x && got.y == points[i].y && got.z == points[i].z)
            << "selected point " << i << " is (" << got.x << ", " << got.y << ", " << got.z << ")";
      }
    }
  }
}

TEST_P(HandExtractorVariant, MatchesTheReferenceOnAdversarialFrames)
{
  const float h = 0.25f, hy = -0.1f, hz = 1.2f;
  std::vector<pcl::PointXYZ> pts = {
    { h, hy, hz },                                 // the hand joint itself
    { h + 0.1f, hy, hz },                          // exactly one radius along x (as floats)
    { h, hy - 0.1f, hz },                          // along y
    { h, hy, hz + 0.0999f },                       // just inside
    { kNaN, hy, hz },                              // NaN in one coordinate
    { h, kInf, hz },                               // infinite
    { h, hy, -kInf },
    { h + 0.01f, hy, hz },                         // duplicates
    { h + 0.01f, hy, hz },
    { h + 0.05f, hy + 0.05f, hz + 0.05f },         // near the sphere, off the cube
    { h + 0.0577f, hy + 0.0577f, hz + 0.0577f },  // corner of the inscribed cube
    { 0.0f, 0.0f, 0.0f },                          // the sensor origin
    { 0.01f, -0.02f, 0.03f },
    { 1e30f, 1e30f, 1e30f },
    { -1e-30f, 1e-30f, 0.0f },
  };
  const pcl::PointXYZ jitter[] = { { 0, 0, 0 }, { 0.03f, 0, 0 }, { 0, -0.04f, 0.02f } };

  struct HandCase
  {
    const char* what;
    double x, y, z;
    double ex, ey, ez;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const HandCase hands[] = {
    { "hand on the points", h, hy, hz, h, hy + 0.4, hz },
    { "hand off by a radius", h + 0.1, hy, hz, h, hy - 0.3, hz + 0.2 },
    { "hand lost in empty space", 3.0, 3.0, 3.0, 3.0, 3.4, 3.0 },
    { "hand at the sensor origin", 0.0, 0.0, 0.0, 0.0, 0.3, 0.0 },
    { "NaN hand", nan, hy, hz, h, hy, hz },
    { "infinite elbow", h, hy, hz, inf, 0.0, 0.0 },
    { "far-off hand", 1e7, -1e7, 1e7, 0.0, 0.0, 0.0 },
    { "huge forearm", h, hy, hz, -1e6, 1e6, 0.0 },
    { "hand near a huge point", 1e30, 1e30, 1e30, 1e30, 1e30, 1e30 },
  };

  HandExtractor fast(GetParam());
  Seen seen;
  for (const HandCase& c : hands)
    for (const pcl::PointXYZ& j : jitter)
      for (const test::CloudLayout& layout : kLayouts)
        for (uint8_t dense : { 0, 1, 2 })  // on the wire the flag is a byte: only 1 means dense
        {
          std::vector<pcl::PointXYZ> moved = pts;
          for (pcl::PointXYZ& p : moved)
          {
            p.x += j.x;
            p.y += j.y;
            p.z += j.z;
          }
          body_msgs::Skeleton skel;
          setJoint(skel.left_hand, c.x, c.y, c.z, 0.9f);
          setJoint(skel.left_elbow, c.ex, c.ey, c.ez, 0.0f);
          setJoint(skel.right_hand, c.x - 0.02, c.y, c.z + 0.01, 0.5f);
          setJoint(skel.right_elbow, c.ex, c.ey, c.ez, 1.0f);
          const std::string what = std::string(c.what) + ", is_dense " + std::to_string(dense);
          expectSameHands(skel, makeCloud(moved, 1, layout, dense), fast, what, &seen);
          expectSameHands(skel, makeCloud(moved, 3, layout, dense), fast, what + ", organised", &seen);
          expectSameHands(skel, makeCloud({}, 0, layout, dense), fast, what + ", empty cloud");
        }
  EXPECT_GT(seen.withPoints, 100);
  EXPECT_GT(fast.fullScans(), 0u) << "the far-off hands must have taken the whole-cloud path";
}

// Points and rows may share bytes: a point step of 0, rows closer together
// than a row is long. Every form reads point j of row i where the reading
// rule puts it, up to a cloud whose data ends right after the last z.
TEST_P(HandExtractorVariant, MatchesTheReferenceWherePointsShareBytes)
{
  std::mt19937 rng(20261216);
  SceneFrame scene = randomScene(rng, 83, 60);
  scene.skel.left_hand.confidence = scene.skel.right_hand.confidence = 1.0f;
  // The first point lies on the left hand: with a point step of 0 it is every point.
  scene.points[0] = pcl::PointXYZ(scene.skel.left_hand.position.x, scene.skel.left_hand.position.y,
                                  scene.skel.left_hand.position.z);
  struct Sharing
  {
    const char* what;
    uint32_t point_step, row_step;
  };
  const Sharing cases[] = {
    { "every point the same bytes", 0, 0 },
    { "every row the same bytes", 16, 0 },
    { "each row one point on from the last", 16, 16 },
    { "rows overlapping by half", 16, 16 * 41 },
    { "rows overlapping, a 32-byte step", 32, 32 * 30 },
  };
  HandExtractor fast(GetParam());
  Seen seen;
  for (const Sharing& c : cases)
  {
    sensor_msgs::PointCloud2 cloud = makeCloud({}, 0, kLayouts[0], false);
    cloud.width = scene.width;
    cloud.height = scene.height;
    cloud.point_step = c.point_step;
    cloud.row_step = c.row_step;
    cloud.data.assign((cloud.height - 1) * size_t(c.row_step) + (cloud.width - 1) * size_t(c.point_step) + 12, 0);
    // The scene's points one after another, 16 bytes each, as far as the data goes.
    for (size_t k = 0; 16 * k < cloud.data.size(); ++k)
    {
      const pcl::PointXYZ& p = scene.points[k % scene.points.size()];
      std::memcpy(&cloud.data[16 * k], p.data, std::min<size_t>(12, cloud.data.size() - 16 * k));
    }
    expectSameHands(scene.skel, cloud, fast, c.what, &seen);
  }
  EXPECT_EQ(5 * 2, seen.hands);
  EXPECT_GE(seen.withPoints, 5) << "the searches must have found points to compare";
}

// A calibration frame lists each record of the frame twice: on random scenes
// the list is the reference's records, twice over, and the reach is measured
// from them and the skeleton's shoulders.
TEST(HandExtractor, CalibrationFrameListsTheReferenceRecordsTwice)
{
  test::RecordingOutputs out;
  HandDetector primed(out);  // the next frame is a calibration frame
  test::FrameFeeder feed(primed);
  for (const body_msgs::Skeleton& s : test::modeGesture(Joint::kLeftShoulder))
    feed.frame(s, test::emptyCloud());

  std::mt19937 rng(7);
  int listed = 0;
  for (int frame = 0; frame < 40; ++frame)
  {
    SCOPED_TRACE("frame " + std::to_string(frame));
    const SceneFrame s = randomScene(rng, 40, 30);
    sensor_msgs::PointCloud2 cloud = makeCloud(s.points, s.height, kLayouts[1], false);
    cloud.header.seq = 100;  // newer than the gesture's frames
    body_msgs::Skeleton skel = s.skel;
    setJoint(skel.left_shoulder, 0.1 * frame, -0.3, 2.0, frame % 2 ? 1.0f : 0.0f);
    setJoint(skel.right_shoulder, -0.2, 0.01 * frame, 2.0, frame % 3 ? 0.7f : 0.2f);

    std::vector<body_msgs::Hand> records;
    reference::extractHands(skel, cloud, records);
    std::vector<body_msgs::Hand> twice = records;
    twice.insert(twice.end(), records.begin(), records.end());
    ArmCalibration expected;
    std::string prompts;
    expected.measureFrame(skel, records, prompts);

    HandDetector detector(primed);
    out.clear();
    detector.onSkeletons(test::sharedSkeletons(100, cloud.header.stamp, { skel }));
    detector.onCloud(boost::make_shared<sensor_msgs::PointCloud2>(cloud));

    ASSERT_EQ(1, detector.calibration().framesDone());
    if (records.empty())
    {
      EXPECT_EQ("", out.sequence());
    }
    else
    {
      ASSERT_EQ(test::Publication::kHands, out.log.back().kind);
      body_msgs::Hands sent;
      sent.hands = twice;
      EXPECT_EQ(bytesOf(sent), bytesOf(out.log.back().hands));
      ++listed;
    }
    EXPECT_EQ(expected.reach().left, detector.calibration().reach().left);
    EXPECT_EQ(expected.reach().right, detector.calibration().reach().right);
    EXPECT_EQ(expected.reach().up, detector.calibration().reach().up);
    EXPECT_EQ("Usli u calib flag\n RHANDP i LEFT_SHOULDERPOS\n" + prompts, out.console);
  }
  EXPECT_GT(listed, 20);
}

// What the rules after the search know of each hand, in the order of the
// records: the image of the cloud, the tracker's hand joint, the centre of
// the last search (the record's palm) and, along an elbow that is tracked,
// the forearm's direction.
TEST(HandExtractor, TheRulesAfterTheSearchKnowEachHandsJointCentreAndImage)
{
  HandRules rules;
  rules.points = HandPointsRule::kHand;
  rules.state = HandStateRule::kShape;
  HandExtractor extractor(ScanVariant::kAuto, rules);
  body_msgs::Skeleton skel;
  setJoint(skel.left_hand, 0.3, 0.0, 1.5);
  setJoint(skel.left_elbow, 0.3, 0.25, 1.5);  // tracked, 0.25 m below the hand
  setJoint(skel.right_hand, -0.3, 0.05, 1.4);
  setJoint(skel.right_elbow, -0.3, 0.35, 1.4, 0.0f);  // untracked
  // A wall 40 x 30 points at 1.45 m that both searches reach.
  std::vector<pcl::PointXYZ> points;
  for (int row = 0; row < 30; ++row)
    for (int col = 0; col < 40; ++col)
      points.emplace_back(-0.4f + 0.02f * float(col), -0.15f + 0.01f * float(row), 1.45f);
  const sensor_msgs::PointCloud2 cloud = makeCloud(points, 30, kLayouts[1], true);
  std::vector<body_msgs::Hand> hands;
  extractor.extract(skel, cloud, hands);
  ASSERT_EQ(2u, hands.size());
  for (size_t i = 0; i < hands.size(); ++i)
  {
    const bool left = hands[i].left;
    SCOPED_TRACE(left ? "left" : "right");
    EXPECT_EQ(i == 0, left) << "left first";
    const HandFind& find = extractor.find(i);
    EXPECT_EQ(40u, find.width);
    EXPECT_EQ(30u, find.height);
    const body_msgs::SkeletonJoint& joint = left ? skel.left_hand : skel.right_hand;
    EXPECT_EQ(float(joint.position.x), find.hand.x);
    EXPECT_EQ(float(joint.position.y), find.hand.y);
    EXPECT_EQ(float(joint.position.z), find.hand.z);
    EXPECT_EQ(hands[i].palm.translation.x, double(find.centre.x));
    EXPECT_EQ(hands[i].palm.translation.y, double(find.centre.y));
    EXPECT_EQ(hands[i].palm.translation.z, double(find.centre.z));
    EXPECT_NE(find.hand.z, find.centre.z) << "the search moved off the joint onto the wall";
    EXPECT_EQ(left, find.has_forearm);
    if (left)
    {
      EXPECT_NEAR(0.0, find.forearm[0], 1e-6);
      EXPECT_NEAR(-1.0, find.forearm[1], 1e-6) << "from the elbow to the hand";
      EXPECT_NEAR(0.0, find.forearm[2], 1e-6);
    }
  }
}

// Far from the origin the library's single-precision centroid of a dense
// cluster lands well away from the points it was taken from: the re-centred
// search leaves the hand's candidate region and must scan the whole cloud.
// A search that leaves the lists of the first pass reads the whole cloud
// again: a centroid that drifts more than a radius off the tracker's hand
// along a dense arm, and a cluster so far out that rounding moves its
// centres.
TEST_P(HandExtractorVariant, SearchThatLeavesItsRegionReadsTheWholeCloudAgain)
{
  std::mt19937 rng(1);
  std::uniform_real_distribution<double> off(-0.0495, 0.0495);
  std::uniform_real_distribution<double> along(0.06, 0.6);
  const double h = 0.2, far = 9999.0;  // far: just inside the range that gets candidate lists
  struct DriftCase
  {
    const char* what;
    double hand, elbow_dy;
    bool strip;  ///< points along x from 0.06 m off the hand, else a cluster beside it
  };
  const DriftCase cases[] = { { "centroid drifting along a dense arm", h, -0.3, true },
                              { "dense cluster far out", far, -0.3, false } };
  for (const DriftCase& c : cases)
  {
    std::vector<pcl::PointXYZ> pts;
    for (int i = 0; i < 5000; ++i)
      pts.push_back(pcl::PointXYZ(float(c.hand + (c.strip ? along(rng) : 0.05 + off(rng))),
                                  float(c.hand + (c.strip ? 0.2 * off(rng) : off(rng))),
                                  float(c.hand + (c.strip ? 0.2 * off(rng) : off(rng)))));
    // Points elsewhere in the cloud, which the searches must not pick up.
    for (int i = 0; i < 3000; ++i)
      pts.push_back(pcl::PointXYZ(float(off(rng)), float(c.hand + 0.5 + off(rng)), float(2.0 + off(rng))));
    std::shuffle(pts.begin(), pts.end(), rng);
    body_msgs::Skeleton skel;
    setJoint(skel.left_hand, c.hand, c.hand, c.hand, 1.0f);
    setJoint(skel.left_elbow, c.hand, c.hand + c.elbow_dy, c.hand, 0.0f);
    HandExtractor fast(GetParam());
    Seen seen;
    for (const test::CloudLayout& layout : kLayouts)
      expectSameHands(skel, makeCloud(pts, uint32_t(pts.size() / 80), layout, true), fast, c.what, &seen);
    if (c.strip)
    {
      EXPECT_EQ(int(std::size(kLayouts)), seen.withPoints) << c.what;
    }
    EXPECT_GT(fast.fullScans(), 0u) << c.what;
  }
}

}  // namespace
}  // namespace tavrel_kinect

// Checks a run of the demo's short script: every mode was entered, the
// calibration completed, 100 velocity commands reached the turtle, the
// turtle moved, and its picture exists, and the run's contact sheet (with a
// tile for each mode and gesture) and timeline exist.
//
// Under rostest (demo_e2e_tf.test) it waits for the monitor's summary on
// demo_summary. With --summary-values=FILE it reads the summary of a run
// that is over from the monitor's summary_values_file instead, without a
// master: record_replay.sh checks its recorded run so.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <cairo.h>
#include <gtest/gtest.h>
#include <ros/ros.h>
#include <std_msgs/String.h>

#include "tavrel_kinect_demo/run_pictures.h"
#include "tavrel_kinect_demo/tally.h"

namespace
{
std::map<std::string, std::string> g_summary;
bool g_received = false;
/** The summary file of --summary-values, or empty: wait for the summary on its topic. */
std::string g_summary_file;

void onSummary(const std_msgs::StringConstPtr& msg)
{
  g_summary = tavrel_kinect_demo::parseKeyValues(msg->data);
  g_received = true;
}

long number(const std::string& key)
{
  const auto it = g_summary.find(key);
  return it == g_summary.end() ? -1 : std::atol(it->second.c_str());
}

double real(const std::string& key)
{
  const auto it = g_summary.find(key);
  return it == g_summary.end() ? -1.0 : std::atof(it->second.c_str());
}
}  // namespace

class DemoEndToEnd : public ::testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    if (!g_summary_file.empty())
    {
      std::ifstream in(g_summary_file);
      std::stringstream text;
      text << in.rdbuf();
      g_summary = tavrel_kinect_demo::parseKeyValues(text.str());
      g_received = in.is_open() && !g_summary.empty();
      return;
    }
    ros::NodeHandle nh, pnh("~");
    const double timeout = pnh.param("summary_timeout", 540.0);
    ros::Subscriber sub = nh.subscribe("demo_summary", 1, onSummary);
    const ros::WallTime deadline = ros::WallTime::now() + ros::WallDuration(timeout);
    while (ros::ok() && !g_received && ros::WallTime::now() < deadline)
    {
      ros::spinOnce();
      ros::WallDuration(0.1).sleep();
    }
  }

  void SetUp() override
  {
    ASSERT_TRUE(g_received) << (g_summary_file.empty() ? "no demo summary within the timeout"
                                                       : "no summary in " + g_summary_file);
  }
};

TEST_F(DemoEndToEnd, EveryModeWasEntered)
{
  EXPECT_EQ(number("timed_out"), 0);
  EXPECT_EQ(number("calibration_mode_entered"), 1);
  EXPECT_EQ(number("distance_mode_entered"), 1);
  EXPECT_EQ(number("distance_readouts"), 21);
  EXPECT_EQ(number("left_hand_on"), 1);
  EXPECT_GE(number("hands_together"), 1);
}

TEST_F(DemoEndToEnd, CalibrationCompleted)
{
  EXPECT_EQ(number("calibration_frames"), 10);
  EXPECT_EQ(number("calibration_completed"), 1);
}

TEST_F(DemoEndToEnd, HundredCommandsReachedTheTurtleAndItMoved)
{
  EXPECT_EQ(number("velocity_commands"), 100);
  EXPECT_EQ(number("turtle_commands"), 100);
  EXPECT_GT(real("turtle_distance"), 0.5);
  EXPECT_GT(real("turtle_turned"), 0.5);
  EXPECT_EQ(number("turtle_moving"), 0);
}

TEST_F(DemoEndToEnd, HandsWereReportedAndClassified)
{
  EXPECT_GT(number("frames_paired"), 100);
  EXPECT_GT(number("hand_records"), 200);
  EXPECT_EQ(number("open_hands") + number("closed_hands") + number("empty_hands"), number("hand_records"));
  EXPECT_EQ(number("refused_clouds"), 0);
  // The reports name the rules the detector ran with (the launch's defaults).
  EXPECT_EQ(g_summary["rule_pairing"], "newest");
  EXPECT_EQ(g_summary["rule_touch_rules"], "joints");
}

TEST_F(DemoEndToEnd, ThePictureExists)
{
  const auto it = g_summary.find("turtle_picture");
  ASSERT_NE(it, g_summary.end());
  EXPECT_GE(number("turtle_pictures"), 1);
  cairo_surface_t* png = cairo_image_surface_create_from_png(it->second.c_str());
  ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS) << it->second;
  EXPECT_EQ(cairo_image_surface_get_width(png), 500);
  EXPECT_EQ(cairo_image_surface_get_height(png), 500);
  cairo_surface_destroy(png);
}

TEST_F(DemoEndToEnd, TheRunsPicturesExist)
{
  const auto sheet = g_summary.find("contact_sheet");
  ASSERT_NE(sheet, g_summary.end()) << "no contact sheet written";
  std::vector<std::string> moments;
  std::istringstream names(g_summary["contact_sheet_moments"]);
  for (std::string name; std::getline(names, name, ',');)
    moments.push_back(name);
  // The short script's modes and gestures (its first hands together prints
  // nothing: the arm's state machine has not been cleaned yet).
  for (const char* expected : { "hands_together", "calibration_prompt", "calibration_frame", "turtle_drive",
                                "left_hand_on", "distance", "back_to_recognition" })
    EXPECT_NE(std::find(moments.begin(), moments.end(), expected), moments.end()) << expected;

  // The demo's camera is 640 x 480 (record_replay.sh: 320 x 240): tiles of 4:3.
  const tavrel_kinect_demo::SheetLayout layout = tavrel_kinect_demo::contactSheetLayout(
      size_t(number("contact_sheet_tiles")), tavrel_kinect_demo::kTileWidth, tavrel_kinect_demo::kTileWidth * 3 / 4);
  cairo_surface_t* png = cairo_image_surface_create_from_png(sheet->second.c_str());
  ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS) << sheet->second;
  EXPECT_EQ(cairo_image_surface_get_width(png), layout.width);
  EXPECT_EQ(cairo_image_surface_get_height(png), layout.height);
  cairo_surface_destroy(png);

  const auto timeline = g_summary.find("timeline");
  ASSERT_NE(timeline, g_summary.end()) << "no timeline written";
  png = cairo_image_surface_create_from_png(timeline->second.c_str());
  ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS) << timeline->second;
  EXPECT_EQ(cairo_image_surface_get_width(png), tavrel_kinect_demo::kTimelineWidth);
  EXPECT_EQ(cairo_image_surface_get_height(png), tavrel_kinect_demo::kTimelineHeight);
  cairo_surface_destroy(png);
}

int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  const char* const kOption = "--summary-values=";
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], kOption, std::strlen(kOption)) == 0)
      g_summary_file = argv[i] + std::strlen(kOption);
  if (g_summary_file.empty())
    ros::init(argc, argv, "test_demo_e2e");
  return RUN_ALL_TESTS();
}

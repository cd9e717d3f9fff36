// Parameters that say what they did, over a real master: every node of the
// package, started by the test as a child with bad values (on the parameter
// server as rosparam and roslaunch leave them, or on its command line as
// rosrun's _name:=value), writes one error for each value it refuses,
// naming the parameter, the value and its type, and the value it uses
// instead, and states its effective values once at start-up. The
// detector's standard output keeps nothing but its console texts: its
// start-up statement goes to standard error (and /rosout).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <diagnostic_msgs/DiagnosticArray.h>
#include <ros/ros.h>

#include "tavrel_kinect/pairing.h"
#include "tavrel_kinect/parameter_reader.h"

#include "node_process.h"
#include "ros_support.h"

namespace
{

using tavrel_kinect::test::NodeProcess;
using tavrel_kinect::test::waitFor;

const double kTimeout = 30.0;

/** The lines of @p text that contain @p piece. */
int linesWith(const std::string& text, const std::string& piece)
{
  int n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size()))
    ++n;
  return n;
}

/** Reads @p node's standard output and error until @p stream holds @p line; both texts so far. */
struct Output
{
  std::string out, err;
};
Output readUntil(NodeProcess& node, const std::string& line, bool on_errors)
{
  Output o;
  waitFor(
      [&] {
        o.out += node.take();
        o.err += node.takeErrors();
        return (on_errors ? o.err : o.out).find(line) != std::string::npos;
      },
      kTimeout);
  return o;
}

class ParameterErrors : public ::testing::Test
{
protected:
  void TearDown() override
  {
    ros::param::del("/scale_linear");
    ros::param::del("/scale_angular");
  }
  ros::NodeHandle nh_;
};

TEST_F(ParameterErrors, DetectorRefusesEachBadValueOnceAndStatesWhatItUsesOffItsConsole)
{
  // As `rosparam set /scale_linear .nan` and `roslaunch ... scale_angular:=fast` leave them.
  ros::param::set("/scale_linear", std::numeric_limits<double>::quiet_NaN());
  ros::param::set("/scale_angular", std::string("fast"));
  std::map<std::string, std::string> values;
  ros::Subscriber diagnostics = nh_.subscribe<diagnostic_msgs::DiagnosticArray>(
      "/diagnostics", 10, [&](const diagnostic_msgs::DiagnosticArrayConstPtr& m) {
        for (const diagnostic_msgs::DiagnosticStatus& s : m->status)
          if (s.name == "detector_bad: frames" && !s.values.empty())
            for (const diagnostic_msgs::KeyValue& kv : s.values)
              values[kv.key] = kv.value;
      });
  NodeProcess node(HAND_DETECTOR_BIN, "detector_bad", { "_pairing:=3", "_touch_rules:=depth", "_hand_points:=cube", "_hand_state:=shape",
                                                         "_diagnostic_period:=-1" },
                   true);
  ASSERT_TRUE(node.started());
  const std::string ready = "detector_bad: ready; scale_angular 2, scale_linear 2, ~pairing newest, ~touch_rules "
                            "depth, ~hand_points sphere, ~hand_state shape, ~diagnostic_period 1; clouds from "
                            "/camera/rgb/points, skeletons from /skeletons";
  Output o = readUntil(node, ready, true);
  ASSERT_EQ(1, linesWith(o.err, ready)) << o.err;
  const std::vector<std::string> errors = {
    "detector_bad: parameter /scale_angular = 'fast' (string) refused: not a number; using 2",
    "detector_bad: parameter /scale_linear = nan (double) refused: not a finite number; using 2",
    "detector_bad: parameter /detector_bad/pairing = 3 (int) refused: not newest or nearest; using newest",
    "detector_bad: parameter /detector_bad/hand_points = 'cube' (string) refused: not sphere or hand; using sphere",
    "detector_bad: parameter /detector_bad/diagnostic_period = -1 (int) refused: not above 0; using 1",
  };
  for (const std::string& e : errors)
    EXPECT_EQ(1, linesWith(o.err, e)) << e << "\nin:\n" << o.err;
  EXPECT_EQ(int(errors.size()), linesWith(o.err, "[ERROR]")) << "one error for each value refused, no more";
  EXPECT_EQ(0, linesWith(o.err, "touch_rules = ")) << "a good value is no error";

  // What it runs with, as it says on /diagnostics.
  ASSERT_TRUE(waitFor([&] { return values.count("scale_linear") > 0; }, kTimeout)) << "no status on /diagnostics";
  EXPECT_EQ("2", values["scale_linear"]);
  EXPECT_EQ("2", values["scale_angular"]);
  EXPECT_EQ("newest", values["pairing"]);
  EXPECT_EQ("depth", values["touch_rules"]);

  EXPECT_EQ("", o.out + node.stop()) << "the detector's standard output carries its console texts alone";
}

TEST_F(ParameterErrors, DetectorWithGoodValuesSaysNothingButThatItIsReady)
{
  ros::param::set("/scale_linear", 1);  // an int, as `rosparam set /scale_linear 1` writes it
  ros::param::set("/scale_angular", 0.5);
  NodeProcess node(HAND_DETECTOR_BIN, "detector_good", { "_pairing:=nearest" }, true);
  ASSERT_TRUE(node.started());
  const std::string ready = "detector_good: ready; scale_angular 0.5, scale_linear 1, ~pairing nearest, ~touch_rules "
                            "joints, ~hand_points sphere, ~hand_state ratio, ~diagnostic_period 1;";
  Output o = readUntil(node, ready, true);
  EXPECT_EQ(1, linesWith(o.err, ready)) << o.err;
  EXPECT_EQ(0, linesWith(o.err, "refused")) << o.err;
  EXPECT_EQ("", o.out + node.stop());
}

TEST_F(ParameterErrors, BridgesRefuseEachBadValueOnceAndStateWhatTheyUse)
{
  const struct
  {
    const char* binary;
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> errors;
    std::string statement;  ///< on standard output, as ROS_INFO writes it
  } cases[] = {
    { TWIST_BRIDGE_BIN, "twist_bad", { "_timeout:=fast" },
      { "parameter /twist_bad/timeout = 'fast' (string) refused: not a number; using 0.5" },
      "twist_bad: ~timeout 0.5; commands from /turtle1/command_velocity, Twists to /cmd_vel" },
    { TWIST_BRIDGE_BIN, "twist_far", { "_timeout:=3.0e+9" },
      { "parameter /twist_far/timeout = 3000000000 (double) refused: not below 2147483648; using 0.5" },
      "twist_far: ~timeout 0.5;" },
    { TF_SKELETONS_BIN, "tf_bad", { "_max_age:=fast", "_user:=-3", "_mirror:=1", "_pattern:=joints" },
      { "parameter /tf_bad/max_age = 'fast' (string) refused: not a number; using 0.2",
        "parameter /tf_bad/user = -3 (int) refused: below 0; using 0",
        "parameter /tf_bad/mirror = 1 (int) refused: not true or false; using false",
        "parameter /tf_bad/pattern = 'joints' (string) refused: " },
      "tf_bad: ~pattern '{joint}_{user}', ~mirror false, ~user 0, ~max_age 0.2, ~diagnostic_period 1, ~joint_names "
      "the field names; joint frames like 'head_1' and 'left_hand_1'" },
    { TF_SKELETONS_BIN, "tf_names", { "_joint_names/head:=neck" },
      { "parameter /tf_names/joint_names = a dictionary of 1 (dictionary) refused: " },
      "~joint_names the field names;" },
    { MARKER_SKELETONS_BIN, "markers_bad", { "_follow:=oldest", "_target_frame:=5" },
      { "parameter /markers_bad/follow = 'oldest' (string) refused: not nearest or longest; using nearest",
        "parameter /markers_bad/target_frame = 5 (int) refused: not a string; using ''" },
      "markers_bad: ~follow nearest, ~target_frame '', ~diagnostic_period 1; markers from /body_tracking_data, "
      "skeletons to /skeletons" },
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    NodeProcess node(c.binary, c.name, c.args, true);
    ASSERT_TRUE(node.started());
    Output o = readUntil(node, c.statement, false);
    EXPECT_EQ(1, linesWith(o.out, c.statement)) << o.out;
    o.err += node.takeErrors();
    for (const std::string& e : c.errors)
      EXPECT_EQ(1, linesWith(o.err, std::string(c.name) + ": " + e)) << e << "\nin:\n" << o.err;
    EXPECT_EQ(int(c.errors.size()), linesWith(o.err, "[ERROR]")) << o.err;
    node.stop();
  }
}

// The reader itself, in this node: every kind of parameter given a good
// value other than its default gives that value, the one it states; one not
// set gives its default, without a word.
TEST_F(ParameterErrors, TheReaderUsesEveryGoodValueItStates)
{
  ros::NodeHandle pnh("~");
  pnh.setParam("reader_number", 1.5);
  pnh.setParam("reader_integer", 4);
  pnh.setParam("reader_flag", true);
  pnh.setParam("reader_text", std::string("words"));
  pnh.setParam("reader_choice", std::string("nearest"));
  ros::param::set("/reader_global", 3);  // a number given as an int, outside the private namespace
  using tavrel_kinect::PairingRule;
  tavrel_kinect::ParameterReader reader(nh_, pnh, "test_parameter_errors");
  EXPECT_EQ(1.5, reader.number("~reader_number", 0.25));
  EXPECT_EQ(3.0, reader.number("reader_global", 0.25));
  EXPECT_EQ(4, reader.integer("~reader_integer", 1));
  EXPECT_TRUE(reader.flag("~reader_flag", false));
  EXPECT_EQ("words", reader.text("~reader_text", "x"));
  EXPECT_EQ(PairingRule::kNearest,
            reader.choice("~reader_choice", PairingRule::kNewest,
                          std::array<PairingRule, 2>{ PairingRule::kNewest, PairingRule::kNearest },
                          tavrel_kinect::pairingRuleName));
  EXPECT_EQ("~reader_number 1.5, reader_global 3, ~reader_integer 4, ~reader_flag true, ~reader_text 'words', "
            "~reader_choice nearest",
            reader.effectiveValues());
  EXPECT_EQ(0.25, reader.number("~reader_unset", 0.25));
  EXPECT_EQ(-2, reader.integer("~reader_unset", -2));
  EXPECT_TRUE(reader.flag("~reader_unset", true));
  EXPECT_EQ("x", reader.text("reader_unset", "x"));
  EXPECT_TRUE(reader.errors().empty()) << reader.errors().front();
  for (const char* name : { "reader_number", "reader_integer", "reader_flag", "reader_text", "reader_choice" })
    pnh.deleteParam(name);
  ros::param::del("/reader_global");
}

}  // namespace

int main(int argc, char** argv)
{
  return tavrel_kinect::test::runTestNode(argc, argv, "test_parameter_errors");
}

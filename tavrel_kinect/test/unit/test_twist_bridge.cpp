// The twist bridge without a master: the Twist of each command (exact, only
// linear.x and angular.z set, a stop for a command that is not finite), which
// timeouts are accepted, and the watchdog's one stop after each silence, with
// the times handed in.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tavrel_kinect/twist_bridge.h"

#include "command_builders.h"

namespace tavrel_kinect
{
namespace
{

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();
const float kMax = std::numeric_limits<float>::max();
const float kDenormal = std::numeric_limits<float>::denorm_min();

using test::componentsOf;
using test::velocity;

TEST(TwistOf, CarriesLinearAndAngularExactlyAndNothingElse)
{
  const struct
  {
    float linear, angular;
  } cases[] = {
    { 0.5f, -1.25f },       { -2.0f, 2.0f },       { 0.1f, 0.3f },  // not exact in binary: widened, not rounded
    { kMax, -kMax },        { kDenormal, -kDenormal },              // the extremes stay finite
    { 0.0f, 0.0f },
  };
  for (const auto& c : cases)
  {
    const std::vector<double> expected = { double(c.linear), 0.0, 0.0, 0.0, 0.0, double(c.angular) };
    EXPECT_EQ(expected, componentsOf(twistOf(velocity(c.linear, c.angular))))
        << "linear " << c.linear << ", angular " << c.angular;
  }
}

TEST(TwistOf, ACommandWithANonFiniteComponentBecomesAStop)
{
  const struct
  {
    float linear, angular;
  } cases[] = {
    { kNaN, 1.0f }, { 1.0f, kNaN }, { kInf, 1.0f }, { 1.0f, -kInf }, { -kInf, kInf }, { kNaN, kNaN },
  };
  for (const auto& c : cases)
    EXPECT_EQ(std::vector<double>(6, 0.0), componentsOf(twistOf(velocity(c.linear, c.angular))))
        << "linear " << c.linear << ", angular " << c.angular;
}

TEST(IsValidTimeout, AcceptsOnlyAPositiveDurationThatRosCanHold)
{
  const struct
  {
    double seconds;
    bool valid;
  } cases[] = {
    { 0.5, true },
    { 1e-9, true },
    { 3600.0, true },
    { 2147483647.0, true },
    { 0.0, false },
    { -0.0, false },
    { -0.5, false },
    { 2147483648.0, false },  // beyond ros::WallDuration, which would throw
    { std::numeric_limits<double>::quiet_NaN(), false },
    { std::numeric_limits<double>::infinity(), false },
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.valid, isValidTimeout(c.seconds)) << c.seconds;
}

TEST(TwistBridge, AnInvalidTimeoutGivesTheDefault)
{
  EXPECT_EQ(TwistBridge::kDefaultTimeout, TwistBridge(std::numeric_limits<double>::quiet_NaN()).timeout());
  EXPECT_EQ(TwistBridge::kDefaultTimeout, TwistBridge(-1.0).timeout());
  EXPECT_EQ(2.0, TwistBridge(2.0).timeout());
}

/** A bridge with a timeout of 0.5 s; times in seconds from an arbitrary start of the steady clock. */
class Watchdog : public ::testing::Test
{
protected:
  static ros::SteadyTime at(double seconds) { return ros::SteadyTime(1000.0 + seconds); }

  /** Sends a command at @p seconds and checks that it is forwarded as it is. */
  void command(double seconds)
  {
    const geometry_msgs::Twist t = bridge_.onCommand(velocity(1.0f, -1.0f), at(seconds));
    EXPECT_EQ(1.0, t.linear.x);
    EXPECT_EQ(-1.0, t.angular.z);
  }

  TwistBridge bridge_{ 0.5 };
};

TEST_F(Watchdog, NeverStopsBeforeTheFirstCommand)
{
  for (double t : { 0.0, 0.6, 100.0 })
    EXPECT_FALSE(bridge_.stopDue(at(t))) << t;
}

TEST_F(Watchdog, StopsOnceWhenTheSilenceExceedsTheTimeout)
{
  command(0.0);
  EXPECT_FALSE(bridge_.stopDue(at(0.25)));
  EXPECT_FALSE(bridge_.stopDue(at(0.5))) << "a silence of exactly the timeout is not longer than it";
  EXPECT_TRUE(bridge_.stopDue(at(0.5) + ros::WallDuration(0, 1)));
  for (double t : { 0.6, 1.0, 1.5, 100.0 })
    EXPECT_FALSE(bridge_.stopDue(at(t))) << "a second stop at " << t;
}

TEST_F(Watchdog, NoStopWhileCommandsFlow)
{
  // Commands every 0.4 s, the watchdog looking every 0.05 s in between.
  for (int i = 0; i < 50; ++i)
  {
    command(0.4 * i);
    for (int k = 0; k < 8; ++k)
      ASSERT_FALSE(bridge_.stopDue(at(0.4 * i + 0.05 * k))) << "command " << i << ", look " << k;
  }
  EXPECT_TRUE(bridge_.stopDue(at(0.4 * 49 + 0.6)));
}

TEST_F(Watchdog, ALateCommandBeforeTheWatchdogLooksCancelsTheStop)
{
  // The silence exceeded the timeout, but a command came before the watchdog
  // looked: the robot is being commanded again, and a stop now would cut in.
  command(0.0);
  command(2.0);
  EXPECT_FALSE(bridge_.stopDue(at(2.1)));
  EXPECT_TRUE(bridge_.stopDue(at(2.6)));
}

TEST_F(Watchdog, EachSilenceAfterACommandGetsItsOwnStop)
{
  command(0.0);
  EXPECT_TRUE(bridge_.stopDue(at(1.0)));
  EXPECT_FALSE(bridge_.stopDue(at(5.0)));
  command(5.0);
  EXPECT_FALSE(bridge_.stopDue(at(5.5)));
  EXPECT_TRUE(bridge_.stopDue(at(5.51)));
  EXPECT_FALSE(bridge_.stopDue(at(6.0)));
}

TEST_F(Watchdog, ANonFiniteCommandStopsAtOnceAndStillArmsTheWatchdog)
{
  command(0.0);
  EXPECT_EQ(std::vector<double>(6, 0.0), componentsOf(bridge_.onCommand(velocity(kNaN, 1.0f), at(0.3))));
  EXPECT_FALSE(bridge_.stopDue(at(0.7))) << "the silence counts from the last command, finite or not";
  EXPECT_TRUE(bridge_.stopDue(at(0.9)));
  EXPECT_FALSE(bridge_.stopDue(at(2.0)));
}

}  // namespace
}  // namespace tavrel_kinect

// The twist bridge over a real master, started by the detector's launch file
// with twist:=true (as a node, or as a nodelet in the detector's manager):
// each command arrives on the remapped cmd_vel exactly, with one zero Twist
// after the commands end and none while they flow; a command that is not
// finite goes out as a stop; and a burst that piled up while the bridge could
// not run is not replayed as a backlog of stale commands.
//
// Commands go out in lock step (the next once the previous one's Twist has
// come back), since the bridge's one-message queue may rightly drop a
// command that a newer one overtakes.
//
// Parameters of the test node: "bridge_process", the node whose process runs
// the bridge (the bridge itself, or the nodelet manager); "timeout", the
// bridge's watchdog timeout in seconds.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <geometry_msgs/Twist.h>
#include <ros/ros.h>
#include <turtlesim/Velocity.h>

#include "command_builders.h"
#include "peer_support.h"
#include "ros_support.h"

namespace
{

using namespace tavrel_kinect::test;

const char* const kCommandTopic = "/turtle1/command_velocity";
const char* const kTwistTopic = "/robot/cmd_vel";  // where the test's launch file remaps cmd_vel

/** Seconds to wait for one forwarded command, and for the connections at start. */
const double kForwardTimeout = 10.0;
const double kConnectTimeout = 30.0;

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();


/** The Twist a finite command must become: x y z linear, then x y z angular. */
std::vector<double> expectedOf(const turtlesim::Velocity& v)
{
  return { double(v.linear), 0.0, 0.0, 0.0, 0.0, double(v.angular) };
}

const std::vector<double> kStop(6, 0.0);

/** Stops a process with SIGSTOP; SIGCONT when the object goes, whatever the test's outcome. */
class PausedProcess
{
public:
  explicit PausedProcess(int pid) : pid_(pid), paused_(pid > 0 && kill(pid, SIGSTOP) == 0) {}
  PausedProcess(const PausedProcess&) = delete;
  PausedProcess& operator=(const PausedProcess&) = delete;
  ~PausedProcess() { resume(); }

  bool paused() const { return paused_; }
  void resume()
  {
    if (paused_)
      kill(pid_, SIGCONT);
    paused_ = false;
  }

private:
  int pid_;
  bool paused_;
};

/** The state letter of process @p pid ('T' when stopped); 0 if it is gone. */
char processState(int pid)
{
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const size_t name_end = line.rfind(')');
  return name_end == std::string::npos || name_end + 2 >= line.size() ? 0 : line[name_end + 2];
}

/**
 * Bytes that have reached the TCP sockets of process @p pid and that it has
 * not read yet: the sum of the receive queues in /proc/<pid>/net/tcp{,6} of
 * the sockets among its open files.
 */
long bytesWaitingFor(int pid)
{
  const std::string proc = "/proc/" + std::to_string(pid);
  std::set<std::string> inodes;
  std::error_code error;
  for (const auto& fd : std::filesystem::directory_iterator(proc + "/fd", error))
  {
    const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
    if (target.rfind("socket:[", 0) == 0)
      inodes.insert(target.substr(8, target.size() - 9));
  }
  long total = 0;
  for (const char* table : { "/net/tcp", "/net/tcp6" })
  {
    std::ifstream in(proc + table);
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line))
    {
      // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode
      std::istringstream fields(line);
      std::string field[10];
      for (std::string& f : field)
        fields >> f;
      const size_t colon = field[4].find(':');
      if (colon != std::string::npos && inodes.count(field[9]))
        total += std::strtol(field[4].c_str() + colon + 1, nullptr, 16);
    }
  }
  return total;
}

class TwistBridge : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ros::NodeHandle private_nh("~");
    private_nh.param("bridge_process", bridge_process_, std::string("/twist_bridge"));
    private_nh.param("timeout", timeout_, 0.5);
    // Queues that hold a whole burst: whatever is dropped, the bridge dropped.
    twist_sub_ = nh_.subscribe<geometry_msgs::Twist>(kTwistTopic, 4000, [this](const geometry_msgs::TwistConstPtr& m) {
      received_.push_back(*m);
    });
    command_pub_ = nh_.advertise<turtlesim::Velocity>(kCommandTopic, 4000);
    ASSERT_TRUE(waitFor([this] { return twist_sub_.getNumPublishers() == 1 && command_pub_.getNumSubscribers() == 1; },
                        kConnectTimeout))
        << "the bridge did not come up";
  }

  /** Sends @p command and waits for the one Twist it yields. */
  std::vector<double> forward(const turtlesim::Velocity& command)
  {
    const size_t before = received_.size();
    command_pub_.publish(command);
    if (!waitFor([&] { return received_.size() > before; }, kForwardTimeout))
    {
      ADD_FAILURE() << "no Twist for linear " << command.linear << ", angular " << command.angular;
      return {};
    }
    EXPECT_EQ(before + 1, received_.size()) << "more than one Twist for one command";
    return componentsOf(received_[before]);
  }

  /**
   * After the last command: one zero Twist within the watchdog's time, and
   * no second one for two timeouts more (a repeating watchdog would have
   * sent it by then).
   */
  void expectOneStop()
  {
    const size_t before = received_.size();
    ASSERT_TRUE(waitFor([&] { return received_.size() > before; }, timeout_ + kForwardTimeout))
        << "no stop after the commands ended";
    EXPECT_EQ(kStop, componentsOf(received_[before]));
    EXPECT_FALSE(waitFor([&] { return received_.size() > before + 1; }, 2.0 * timeout_))
        << "more than one Twist after the commands ended";
  }

  ros::NodeHandle nh_;
  std::string bridge_process_;
  double timeout_ = 0.5;
  ros::Subscriber twist_sub_;
  ros::Publisher command_pub_;
  std::vector<geometry_msgs::Twist> received_;
};

TEST_F(TwistBridge, LaunchedOnTheDetectorsCommandsWithCmdVelRemapped)
{
  const std::vector<std::set<std::string>> topics = topicsOf(bridge_process_);
  EXPECT_EQ(1u, topics[0].count(kTwistTopic));
  EXPECT_EQ(0u, topics[0].count("/cmd_vel")) << "cmd_vel not remapped";
  EXPECT_EQ(1u, topics[1].count(kCommandTopic));
  // And the process that runs it forwards what comes in.
  const turtlesim::Velocity command = velocity(0.25f, -1.5f);
  EXPECT_EQ(expectedOf(command), forward(command));
}

TEST_F(TwistBridge, ForwardsEachCommandExactlyAndStopsOnceWhenTheyEnd)
{
  const float max = std::numeric_limits<float>::max();
  const float denormal = std::numeric_limits<float>::denorm_min();
  const std::vector<turtlesim::Velocity> commands = {
    velocity(0.5f, -0.25f),  velocity(1.5f, 2.0f),        velocity(-3.75f, 0.125f),
    velocity(0.1f, -0.3f),   velocity(max, -max),         velocity(denormal, -denormal),
    velocity(1e-30f, 1e30f), velocity(-2.0f, 0.0f),
  };
  for (const turtlesim::Velocity& c : commands)
    EXPECT_EQ(expectedOf(c), forward(c)) << "linear " << c.linear << ", angular " << c.angular;
  expectOneStop();

  // The watchdog is armed again by the next command.
  const turtlesim::Velocity again = velocity(0.75f, 0.5f);
  EXPECT_EQ(expectedOf(again), forward(again));
  expectOneStop();
}

TEST_F(TwistBridge, ACommandThatIsNotFiniteGoesOutAsAStop)
{
  const struct
  {
    turtlesim::Velocity command;
    bool finite;
  } sequence[] = {
    { velocity(1.0f, 0.5f), true },   { velocity(kNaN, 0.5f), false },  { velocity(1.0f, -0.5f), true },
    { velocity(1.0f, kInf), false },  { velocity(-1.0f, 0.5f), true },  { velocity(-kInf, kNaN), false },
  };
  for (const auto& s : sequence)
    EXPECT_EQ(s.finite ? expectedOf(s.command) : kStop, forward(s.command))
        << "linear " << s.command.linear << ", angular " << s.command.angular;
  expectOneStop();
}

TEST_F(TwistBridge, ABurstIsNotReplayedAsABacklog)
{
  const int pid = tavrel_kinect::peers::nodePid(bridge_process_);
  ASSERT_GT(pid, 0) << "no process id from " << bridge_process_;

  // 1000 commands reach the bridge's socket while its process cannot run, as
  // they would while it is starved of the processor; it runs again once they
  // are all there.
  const int kBurst = 1000;
  const long command_bytes = 4 + long(ros::serialization::serializationLength(turtlesim::Velocity()));
  {
    PausedProcess paused(pid);
    ASSERT_TRUE(paused.paused());
    ASSERT_TRUE(waitFor([&] { return processState(pid) == 'T'; }, kForwardTimeout)) << "the bridge did not stop";
    const long waiting = bytesWaitingFor(pid);
    for (int i = 1; i <= kBurst; ++i)
      command_pub_.publish(velocity(float(i), -float(i)));
    ASSERT_TRUE(waitFor([&] { return bytesWaitingFor(pid) >= waiting + kBurst * command_bytes; }, kForwardTimeout))
        << "the burst did not reach the bridge's socket";
  }
  ASSERT_TRUE(waitFor([&] { return !received_.empty() && received_.back().linear.x == kBurst; }, kForwardTimeout))
      << "the newest command of the burst was not forwarded";

  // What came out is a subsequence of the burst, in order, that ends with its
  // newest command. A bridge that queued the burst would send all of it (the
  // test's own queues hold it all); with a queue of one, it forwards those
  // commands its callback caught while the middleware was reading the burst
  // in. How many that is depends on how the bridge's two threads take turns
  // (a few percent on an idle machine, more when the reading thread is
  // preempted often), so the bound is half of the burst, far from both.
  double previous = 0.0;
  for (const geometry_msgs::Twist& t : received_)
  {
    EXPECT_GT(t.linear.x, previous) << "out of order, or a stop amid the burst";
    EXPECT_EQ(-t.linear.x, t.angular.z);
    previous = t.linear.x;
  }
  RecordProperty("forwarded_of_burst", int(received_.size()));
  EXPECT_LE(received_.size(), size_t(kBurst / 2)) << "stale commands of the burst were forwarded";
  expectOneStop();
}

}  // namespace

int main(int argc, char** argv)
{
  return tavrel_kinect::test::runTestNode(argc, argv, "test_twist_bridge_node");
}

// A node started by the test itself as a child process, with its standard
// output on a pipe, so that the test can read the node's console. The
// rostest node tests that need the console use it; the others let rostest
// start the node.
#ifndef TAVREL_KINECT_TEST_NODE_PROCESS_H
#define TAVREL_KINECT_TEST_NODE_PROCESS_H

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <ros/master.h>
#include <ros/ros.h>

extern char** environ;

namespace tavrel_kinect
{
namespace test
{

/** The executable @p binary run as the node @p name under this test's master; stopped when the object goes. */
class NodeProcess
{
public:
  NodeProcess(const std::string& binary, const std::string& name)
  {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
      return;
    read_end_ = fds[0];
    fcntl(read_end_, F_SETFL, fcntl(read_end_, F_GETFL) | O_NONBLOCK);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);

    std::vector<std::string> args = { binary, "__name:=" + name, "__master:=" + ros::master::getURI() };
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      env.push_back(*e);
    // The middleware's own log lines go to standard output too; line
    // buffering writes each at once rather than at exit.
    env.push_back("ROSCONSOLE_STDOUT_LINE_BUFFERED=1");
    std::vector<char*> argv, envp;
    for (std::string& a : args)
      argv.push_back(&a[0]);
    argv.push_back(nullptr);
    for (std::string& e : env)
      envp.push_back(&e[0]);
    envp.push_back(nullptr);

    if (posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
  }
  NodeProcess(const NodeProcess&) = delete;
  NodeProcess& operator=(const NodeProcess&) = delete;

  ~NodeProcess()
  {
    stop();
    if (read_end_ >= 0)
      close(read_end_);
  }

  bool started() const { return pid_ > 0; }

  /** The node's process id; -1 once it is stopped or if it did not start. */
  pid_t pid() const { return pid_; }

  /** Everything the node has written to its standard output since the last call. */
  std::string take()
  {
    char buf[4096];
    ssize_t n;
    while ((n = read(read_end_, buf, sizeof(buf))) > 0)
      pending_.append(buf, size_t(n));
    std::string text;
    text.swap(pending_);
    return text;
  }

  /**
   * Ends the node as Ctrl-C would (killed after 10 s if it does not end) and
   * returns what it wrote since the last take(), up to its exit, buffers
   * flushed at exit included; "" if it was not running.
   */
  std::string stop()
  {
    if (pid_ <= 0)
      return std::string();
    kill(pid_, SIGINT);
    const ros::WallTime end = ros::WallTime::now() + ros::WallDuration(10.0);
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0)
    {
      if (ros::WallTime::now() > end)
      {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      ros::WallDuration(0.05).sleep();
    }
    pid_ = -1;
    return take();
  }

private:
  pid_t pid_ = -1;
  int read_end_ = -1;
  std::string pending_;
};

}  // namespace test
}  // namespace tavrel_kinect

#endif  // TAVREL_KINECT_TEST_NODE_PROCESS_H

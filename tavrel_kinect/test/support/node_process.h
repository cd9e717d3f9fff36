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

/**
 * The executable @p binary run as the node @p name under this test's master,
 * with the further command-line arguments @p extra ("_timeout:=fast");
 * stopped when the object goes. Its standard error is read too with
 * @p capture_errors, otherwise it goes where the test's goes.
 */
class NodeProcess
{
public:
  NodeProcess(const std::string& binary, const std::string& name, const std::vector<std::string>& extra = {},
              bool capture_errors = false)
  {
    int fds[2], error_fds[2] = { -1, -1 };
    if (pipe2(fds, O_CLOEXEC) != 0 || (capture_errors && pipe2(error_fds, O_CLOEXEC) != 0))
      return;
    read_end_ = fds[0];
    fcntl(read_end_, F_SETFL, fcntl(read_end_, F_GETFL) | O_NONBLOCK);
    error_end_ = error_fds[0];
    if (error_end_ >= 0)
      fcntl(error_end_, F_SETFL, fcntl(error_end_, F_GETFL) | O_NONBLOCK);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    if (error_fds[1] >= 0)
      posix_spawn_file_actions_adddup2(&actions, error_fds[1], STDERR_FILENO);

    std::vector<std::string> args = { binary, "__name:=" + name, "__master:=" + ros::master::getURI() };
    args.insert(args.end(), extra.begin(), extra.end());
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
    if (error_fds[1] >= 0)
      close(error_fds[1]);
  }
  NodeProcess(const NodeProcess&) = delete;
  NodeProcess& operator=(const NodeProcess&) = delete;

  ~NodeProcess()
  {
    stop();
    if (read_end_ >= 0)
      close(read_end_);
    if (error_end_ >= 0)
      close(error_end_);
  }

  bool started() const { return pid_ > 0; }

  /** The node's process id; -1 once it is stopped or if it did not start. */
  pid_t pid() const { return pid_; }

  /** Everything the node has written to its standard output since the last call. */
  std::string take() { return drain(read_end_, pending_); }

  /** Everything the node has written to its standard error since the last call (with capture_errors). */
  std::string takeErrors() { return drain(error_end_, pending_errors_); }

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
  static std::string drain(int fd, std::string& pending)
  {
    char buf[4096];
    ssize_t n;
    while (fd >= 0 && (n = read(fd, buf, sizeof(buf))) > 0)
      pending.append(buf, size_t(n));
    std::string text;
    text.swap(pending);
    return text;
  }

  pid_t pid_ = -1;
  int read_end_ = -1;
  int error_end_ = -1;
  std::string pending_;
  std::string pending_errors_;
};

}  // namespace test
}  // namespace tavrel_kinect

#endif  // TAVREL_KINECT_TEST_NODE_PROCESS_H

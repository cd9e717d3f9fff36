// Helpers of the rostest nodes that play the node's peers: the node's process
// id and resident memory, and peer processes that the test starts and kills.
// The bounded waits are in ros_support.h.
#ifndef TAVREL_KINECT_TEST_PEER_SUPPORT_H
#define TAVREL_KINECT_TEST_PEER_SUPPORT_H

#include <csignal>
#include <fstream>
#include <string>
#include <vector>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ros/master.h>
#include <ros/network.h>
#include <ros/ros.h>
#include <xmlrpcpp/XmlRpcClient.h>

#include "process_memory.h"
#include "ros_support.h"

namespace tavrel_kinect
{
namespace peers
{

/** Process id of the node @p name, asked of the node itself; -1 if it does not answer. */
inline int nodePid(const std::string& name)
{
  XmlRpc::XmlRpcValue pid;
  return test::callNodeFor(name, "getPid", pid) && pid.getType() == XmlRpc::XmlRpcValue::TypeInt ? int(pid) : -1;
}

using test::residentBytes;

/**
 * The anonymous part of the resident set of process @p pid in bytes (RssAnon
 * in /proc/<pid>/status: heap, stacks, where a leak grows); -1 if it is
 * gone. Unlike residentBytes() it leaves out the pages of the program's and
 * its libraries' files, which come in whenever a code path runs for the
 * first time, late in a run when the machine is slow.
 */
inline long anonymousResidentBytes(int pid)
{
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  long kib = 0;
  while (status >> key)
  {
    if (key == "RssAnon:" && status >> kib)
      return kib * 1024;
    status.ignore(1 << 16, '\n');
  }
  return -1;
}

/** A child process running this same executable with @p args; killed when the object goes. */
class ChildProcess
{
public:
  explicit ChildProcess(const std::vector<std::string>& args)
  {
    std::vector<char*> argv;
    static char self[] = "/proc/self/exe";
    argv.push_back(self);
    for (const std::string& a : args)
      argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0)
    {
      execv("/proc/self/exe", argv.data());
      _exit(127);
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() { kill(); }

  bool started() const { return pid_ > 0; }

  /** SIGKILL, as a crash would end it, and reap it. */
  void kill()
  {
    if (pid_ <= 0)
      return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

private:
  pid_t pid_ = -1;
};

}  // namespace peers
}  // namespace tavrel_kinect

#endif  // TAVREL_KINECT_TEST_PEER_SUPPORT_H

// The resident memory of a process, as the kernel counts it: for the soak
// test (this process) and the long run (the node's process).
#ifndef TAVREL_KINECT_TEST_PROCESS_MEMORY_H
#define TAVREL_KINECT_TEST_PROCESS_MEMORY_H

#include <fstream>
#include <string>

#include <unistd.h>

namespace tavrel_kinect
{
namespace test
{

/** Resident set size of process @p pid in bytes; -1 if it is gone. */
inline long residentBytes(int pid)
{
  std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
  long pages = 0, resident = -1;
  if (!(statm >> pages >> resident))
    return -1;
  return resident * sysconf(_SC_PAGESIZE);
}

/** Resident set size of this process in bytes. */
inline long residentBytes()
{
  return residentBytes(int(getpid()));
}

}  // namespace test
}  // namespace tavrel_kinect

#endif  // TAVREL_KINECT_TEST_PROCESS_MEMORY_H

/*
 * Holds the process-wide recognition flags, counters and arm states, and the stream that console
 * text goes to.
 */
#include "tavrel_kinect/common.h"

#include <cstdarg>

namespace tavrel_kinect
{

int32_t RECOG_FLAG = 1;
int32_t CALIB_FLAG = 0;
int32_t DIST_FLAG = 0;
int32_t LHAND_FLAG = 0;
int32_t tRecogCounter = 0;
int32_t STATE_BEFORE = -1;
int32_t turtlePubCounter = 0;
int32_t distCounter = 0;
stateMachine rightState = {};
stateMachine leftState = {};

// Must list each global above: one left out would carry its value into the next detector in the
// process.
void resetProcessState()
{
  RECOG_FLAG = 1;
  CALIB_FLAG = 0;
  DIST_FLAG = 0;
  LHAND_FLAG = 0;
  tRecogCounter = 0;
  STATE_BEFORE = -1;
  turtlePubCounter = 0;
  distCounter = 0;
  rightState = stateMachine();
  leftState = stateMachine();
}

namespace
{
std::FILE* g_console = nullptr;
}

std::FILE* setConsoleStream(std::FILE* stream)
{
  std::FILE* previous = g_console ? g_console : stdout;
  // A null stream brings stdout back.
  g_console = stream;
  return previous;
}

void consolePrintf(const char* format, ...)
{
  std::FILE* out = g_console ? g_console : stdout;
  va_list args;
  va_start(args, format);
  std::vfprintf(out, format, args);
  va_end(args);
  // Shows text without a line end, such as "LHAND 1", at once.
  std::fflush(out);
}

}  // namespace tavrel_kinect

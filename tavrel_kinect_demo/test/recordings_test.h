/*
 * Tests on the recordings of real people: where they are, and a fixture that
 * skips its tests with a message where they are absent.
 */
#ifndef TAVREL_KINECT_DEMO_TEST_RECORDINGS_TEST_H
#define TAVREL_KINECT_DEMO_TEST_RECORDINGS_TEST_H

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

/** TAVREL_RECORDINGS, or the shared recordings beside the repository. */
inline std::string recordingsRoot()
{
  const char* env = std::getenv("TAVREL_RECORDINGS");
  return env && *env ? std::string(env) : std::string(TAVREL_REPO_ROOT) + "/../shared/recordings";
}

/** Skips every test of a derived fixture where there are no recordings. */
class RecordingsTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    struct stat st;
    if (::stat(recordingsRoot().c_str(), &st) != 0)
      GTEST_SKIP() << "no recordings at " << recordingsRoot()
                   << " (set TAVREL_RECORDINGS to a folder of recordings: camera.txt, depth.u16.gz, joints.csv)";
  }
};

#endif  // TAVREL_KINECT_DEMO_TEST_RECORDINGS_TEST_H

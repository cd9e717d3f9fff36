/*
 * Tests on the crops of real hands: where they are, and a fixture that skips
 * its tests with a message where they are absent.
 */
#ifndef TAVREL_KINECT_DEMO_TEST_HANDS_TEST_H
#define TAVREL_KINECT_DEMO_TEST_HANDS_TEST_H

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

/** TAVREL_HANDS, or the shared hands beside the repository. */
inline std::string handsRoot()
{
  const char* env = std::getenv("TAVREL_HANDS");
  return env && *env ? std::string(env) : std::string(TAVREL_REPO_ROOT) + "/../shared/hands";
}

/** Skips every test of a derived fixture where there are no hand crops. */
class HandsTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    struct stat st;
    if (::stat(handsRoot().c_str(), &st) != 0)
      GTEST_SKIP() << "no hand crops at " << handsRoot()
                   << " (set TAVREL_HANDS to a folder of crop folders: camera.txt, depth.u16.gz, frames.csv)";
  }
};

#endif  // TAVREL_KINECT_DEMO_TEST_HANDS_TEST_H

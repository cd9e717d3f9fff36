// The folders of the demo's output files: made where missing, refused where a
// file stands in the way.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "tavrel_kinect_demo/output_files.h"

using namespace tavrel_kinect_demo;
namespace fs = std::filesystem;

namespace
{
/** A fresh folder of this test's own under the system's temporary folder. */
fs::path freshFolder()
{
  const fs::path dir = fs::temp_directory_path() / ("tavrel_output_files_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}
}  // namespace

TEST(OutputFiles, MakesTheMissingFoldersOfAFileOnly)
{
  const fs::path dir = freshFolder();
  const fs::path file = dir / "a" / "b" / "summary.txt";
  std::string error;
  ASSERT_TRUE(makeParentFolders(file.string(), error)) << error;
  EXPECT_TRUE(fs::is_directory(dir / "a" / "b"));
  EXPECT_FALSE(fs::exists(file)) << "the file itself is the caller's to write";
  EXPECT_TRUE(makeParentFolders(file.string(), error)) << "folders that exist already are fine";
  EXPECT_TRUE(makeParentFolders("summary.txt", error)) << "no folder: the working directory";
  fs::remove_all(dir);
}

TEST(OutputFiles, AFileWhereAFolderMustBeIsAnError)
{
  const fs::path dir = freshFolder();
  std::ofstream(dir / "taken") << "a file";
  std::string error;
  EXPECT_FALSE(makeParentFolders((dir / "taken" / "console.log").string(), error));
  EXPECT_NE(error.find("taken"), std::string::npos) << error;
  fs::remove_all(dir);
}

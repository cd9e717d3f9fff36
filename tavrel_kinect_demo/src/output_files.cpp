/*
 * Makes the folders above an output file, so that opening it later doesn't fail for want of a
 * parent.
 */
#include "tavrel_kinect_demo/output_files.h"

#include <filesystem>
#include <system_error>

namespace tavrel_kinect_demo
{

bool makeParentFolders(const std::string& path, std::string& error)
{
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (folder.empty())
    return true;
  std::error_code code;
  std::filesystem::create_directories(folder, code);
  // The folder's presence decides, so one that already existed passes.
  if (std::filesystem::is_directory(folder))
    return true;
  error = "cannot make the folder " + folder.string() + (code ? ": " + code.message() : "");
  return false;
}

}  // namespace tavrel_kinect_demo

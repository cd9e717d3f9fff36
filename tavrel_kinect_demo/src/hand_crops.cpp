/*
 * Loads a folder of recorded hand images and serves each frame as a point cloud or as a skeleton
 * with one hand joint filled in. A successful open must come first: it reads the camera values and
 * label, then one seed per frame, then the depth images, and the later calls draw on these. Each
 * stage is checked before the next, and the first failure ends the load with a message in error. A
 * separate search finds such folders below a given directory.
 */
#include "tavrel_kinect_demo/hand_crops.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace tavrel_kinect_demo
{

namespace
{

bool isFile(const std::string& path)
{
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Accepts the text only as a whole: "1.5x" fails because parsing stops at the x. errno is cleared
// first because strtod leaves it alone on success, and isfinite turns away "nan" and "inf", which
// strtod parses. The value is overwritten even on failure.
bool number(const std::string& text, double& value)
{
  char* end = nullptr;
  errno = 0;
  value = std::strtod(text.c_str(), &end);
  return !text.empty() && *end == '\0' && errno == 0 && std::isfinite(value);
}

// Goes through a double, so "3e2" gives 300 while "2.5" and "-1" fail. The 1e9 cap keeps the cast
// within a 32-bit int, and value is left alone on failure.
bool count(const std::string& text, int& value)
{
  double v = 0.0;
  if (!number(text, v) || v < 0.0 || v > 1e9 || v != std::floor(v))
    return false;
  value = int(v);
  return true;
}

// An empty cell between commas is kept, but nothing is returned after a final comma: "a,,b" gives
// three cells, "a,b," two.
std::vector<std::string> cells(const std::string& line)
{
  std::vector<std::string> out;
  std::stringstream s(line);
  for (std::string c; std::getline(s, c, ',');)
    out.push_back(c);
  return out;
}

}  // namespace

bool HandCrops::open(const std::string& dir_in, std::string& error)
{
  std::string dir = dir_in;
  while (dir.size() > 1 && dir.back() == '/')
    dir.pop_back();
  camera_ = RecordingCamera();
  camera_.frameId = kHandCropsFrame;
  depth_.clear();
  seeds_.clear();

  const std::string cameraPath = dir + "/camera.txt";
  std::ifstream in(cameraPath);
  if (!in)
  {
    error = cameraPath + ": cannot be read";
    return false;
  }
  std::map<std::string, std::string> values;
  for (std::string line; std::getline(in, line);)
  {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    const size_t blank = line.find(' ');
    // Splits at the first blank only, so a value may itself hold blanks. A repeated key keeps its
    // last value.
    if (!line.empty())
      values[line.substr(0, blank)] = blank == std::string::npos ? "" : line.substr(blank + 1);
  }
  const struct
  {
    const char* key;
    int* value;
  } counts[] = { { "frames", &camera_.frames }, { "width", &camera_.width }, { "height", &camera_.height } };
  // Looking up a missing key yields an empty string, which count rejects, so absent and malformed
  // entries end in the same error.
  for (const auto& c : counts)
    if (!count(values[c.key], *c.value))
    {
      error = cameraPath + ": '" + c.key + "' is not a count: '" + values[c.key] + "'";
      return false;
    }
  const struct
  {
    const char* key;
    double* value;
  } numbers[] = { { "fx", &camera_.fx }, { "fy", &camera_.fy }, { "cx", &camera_.cx }, { "cy", &camera_.cy },
                  { "depth_unit", &camera_.depthUnit } };
  for (const auto& n : numbers)
    if (!number(values[n.key], *n.value))
    {
      error = cameraPath + ": '" + n.key + "' is not a number: '" + values[n.key] + "'";
      return false;
    }
  if (camera_.width == 0 || camera_.height == 0 || camera_.width > 4096 || camera_.height > 4096 ||
      !(camera_.fx > 0.0) || !(camera_.fy > 0.0) || !(camera_.depthUnit > 0.0))
  {
    error = cameraPath + ": the image must be 1 to 4096 pixels a side, fx, fy and depth_unit above 0";
    return false;
  }
  letter_ = values["letter"];
  label_ = values["label"];
  if (label_ != "open" && label_ != "closed")
  {
    error = cameraPath + ": 'label' is neither open nor closed: '" + label_ + "'";
    return false;
  }

  const std::string framesPath = dir + "/frames.csv";
  std::ifstream frames(framesPath);
  std::string header;
  if (!frames || !std::getline(frames, header))
  {
    error = framesPath + ": cannot be read";
    return false;
  }
  const std::vector<std::string> names = cells(header);
  // A name that is not found gives names.size(), so the single test of the largest index below
  // catches any missing column. Columns may stand in any order.
  const auto column = [&names](const char* name) {
    return size_t(std::find(names.begin(), names.end(), name) - names.begin());
  };
  const size_t frame_at = column("frame"), x_at = column("seed_x"), y_at = column("seed_y"), z_at = column("seed_z");
  if (std::max({ frame_at, x_at, y_at, z_at }) >= names.size())
  {
    error = framesPath + ": the header lacks frame, seed_x, seed_y or seed_z";
    return false;
  }
  seeds_.assign(size_t(camera_.frames), TrackedJoint());
  std::vector<bool> seen(size_t(camera_.frames), false);
  int line_number = 1;
  for (std::string line; std::getline(frames, line);)
  {
    ++line_number;
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (line.empty())
      continue;
    const std::vector<std::string> c = cells(line);
    int k = 0;
    TrackedJoint seed;
    // The conditions run left to right: k is parsed before it is compared, and its bound keeps the
    // indexing of seeds_ and seen below in range.
    if (c.size() != names.size() || !count(c[frame_at], k) || k >= camera_.frames || !number(c[x_at], seed.x) ||
        !number(c[y_at], seed.y) || !number(c[z_at], seed.z))
    {
      error = framesPath + ": line " + std::to_string(line_number) + " is not a frame of this folder: '" + line + "'";
      return false;
    }
    seed.confidence = 1.0f;
    seeds_[size_t(k)] = seed;
    seen[size_t(k)] = true;
  }
  // Rows may come in any order and a repeated frame overwrites its seed, so counting rows would
  // not do: with 3 frames, rows 0, 1, 1 leave frame 2 unseen.
  if (std::find(seen.begin(), seen.end(), false) != seen.end())
  {
    error = framesPath + ": not every frame has a seed";
    return false;
  }
  return readDepthFrames(dir + "/depth.u16.gz", camera_, depth_, error);
}

sensor_msgs::PointCloud2 HandCrops::cloud(int k, const ros::Time& stamp, uint32_t seq) const
{
  return depthCloud(camera_, depth(k), CloudLayout::kXyz, stamp, seq);
}

body_msgs::Skeletons HandCrops::skeleton(int k, const ros::Time& stamp, uint32_t seq) const
{
  FrameJoints joints{};
  // Compared as std::string because == on two char pointers would compare addresses. The name must
  // be in kJointNames, or the index would lie past the end.
  const size_t right_hand =
      size_t(std::find_if(kJointNames.begin(), kJointNames.end(),
                          [](const char* n) { return std::string(n) == "right_hand"; }) -
             kJointNames.begin());
  joints[right_hand] = seed(k);
  return trackerSkeletons(camera_, joints, stamp, seq);
}

namespace
{
// A folder that matches is not searched further. The match is tested before the depth limit, so
// with the start at depth 0 a folder at depth 5 is still found, but nothing below it.
void collectHandCrops(const std::string& dir, int depth, std::vector<std::string>& out)
{
  if (isFile(dir + "/camera.txt") && isFile(dir + "/frames.csv"))
  {
    out.push_back(dir);
    return;
  }
  if (depth > 4)
    return;
  if (DIR* d = ::opendir(dir.c_str()))
  {
    std::vector<std::string> children;
    while (const dirent* e = ::readdir(d))
    {
      const std::string name = e->d_name;
      if (name != "." && name != "..")
        children.push_back(dir + "/" + name);
    }
    ::closedir(d);
    // readdir promises no order, so sorting keeps the result repeatable. The directory is already
    // closed here, so the recursion does not pile up open handles.
    std::sort(children.begin(), children.end());
    for (const std::string& c : children)
      collectHandCrops(c, depth + 1, out);
  }
}
}  // namespace

std::vector<std::string> findHandCrops(const std::string& dir_in)
{
  std::string dir = dir_in;
  while (dir.size() > 1 && dir.back() == '/')
    dir.pop_back();
  std::vector<std::string> out;
  collectHandCrops(dir, 0, out);
  return out;
}

}  // namespace tavrel_kinect_demo

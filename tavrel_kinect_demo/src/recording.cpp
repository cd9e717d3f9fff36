/*
 * Reads a recorded depth sequence from a folder and turns its frames into the messages a live
 * camera and skeleton tracker would send. findRecordings walks a folder tree for recordings;
 * Recording::open then loads camera.txt, the compressed depth and the joint table, in that order,
 * because the frame count and image size from the first are used to check the other two.
 * depthCloud and trackerSkeletons convert one frame at a time and check nothing again, relying on
 * what the readers accepted.
 */
#include "tavrel_kinect_demo/recording.h"

#include <dirent.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>

#include <body_msgs/skeleton_joints.h>

namespace tavrel_kinect_demo
{

// A joint's place in this list is its index in FrameJoints: readJoints stores by it and
// trackerSkeletons reads by it.
const std::array<const char*, kJointCount> kJointNames = {
  { "head", "neck", "torso", "left_shoulder", "left_elbow", "left_hand", "right_shoulder", "right_elbow",
    "right_hand", "left_hip", "left_knee", "left_foot", "right_hip", "right_knee", "right_foot" }
};

namespace
{

bool isFile(const std::string& path)
{
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isDir(const std::string& path)
{
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool parseInt(const std::string& text, int& value)
{
  char* end = nullptr;
  // strtol sets errno on overflow but never clears it, so an old error would otherwise refuse a
  // good number.
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 10);
  // The whole text has to be a number: "12a" stops at the 'a' and is refused. On failure the
  // caller's value is left as it was.
  if (text.empty() || *end != '\0' || errno != 0 || v < std::numeric_limits<int>::min() ||
      v > std::numeric_limits<int>::max())
    return false;
  value = int(v);
  return true;
}

bool parseDouble(const std::string& text, double& value)
{
  char* end = nullptr;
  // Unlike parseInt, this writes the value even when it then returns false. Words such as "nan"
  // and "inf", which strtod accepts, and overflow such as "1e999" are refused by the isfinite
  // test.
  value = std::strtod(text.c_str(), &end);
  return !text.empty() && *end == '\0' && std::isfinite(value);
}

bool readCamera(const std::string& path, RecordingCamera& camera, std::string& error)
{
  std::ifstream in(path);
  if (!in)
  {
    error = path + ": cannot be read";
    return false;
  }
  std::map<std::string, std::string> values;
  std::string line;
  while (std::getline(in, line))
  {
    // Accepts files with Windows line ends, whose '\r' would otherwise stick to the value and
    // spoil the number checks.
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    const size_t blank = line.find(' ');
    if (line.empty())
      continue;
    if (blank == std::string::npos)
      values[line] = "";
    else
      values[line.substr(0, blank)] = line.substr(blank + 1);
  }
  auto text = [&](const char* key, std::string& out) {
    const auto it = values.find(key);
    if (it == values.end())
    {
      error = path + ": no '" + key + "'";
      return false;
    }
    out = it->second;
    return true;
  };
  std::string v;
  struct IntField
  {
    const char* key;
    int* value;
    bool required;
  };
  for (const IntField& f : { IntField{ "frames", &camera.frames, true }, IntField{ "width", &camera.width, true },
                             IntField{ "height", &camera.height, true }, IntField{ "subject", &camera.subject, false },
                             IntField{ "trial", &camera.trial, false } })
  {
    // An optional key that is absent leaves the default of RecordingCamera in place; one that is
    // present must still parse.
    if (!f.required && !values.count(f.key))
      continue;
    if (!text(f.key, v))
      return false;
    // Required counts must be 0 or more, while subject and trial may be any int.
    if (!parseInt(v, *f.value) || *f.value < (f.required ? 0 : std::numeric_limits<int>::min()))
    {
      error = path + ": '" + f.key + "' is not a count: '" + v + "'";
      return false;
    }
  }
  // The limit also keeps the cloud's row size small: at most 32 bytes * 4096 points = 131072 in
  // depthCloud.
  if (camera.width == 0 || camera.height == 0 || camera.width > 4096 || camera.height > 4096)
  {
    error = path + ": image size " + std::to_string(camera.width) + " x " + std::to_string(camera.height) +
            " is not between 1 and 4096";
    return false;
  }
  struct DoubleField
  {
    const char* key;
    double* value;
    bool required;
  };
  for (const DoubleField& f : { DoubleField{ "fx", &camera.fx, true }, DoubleField{ "fy", &camera.fy, true },
                                DoubleField{ "cx", &camera.cx, true }, DoubleField{ "cy", &camera.cy, true },
                                DoubleField{ "depth_unit", &camera.depthUnit, false },
                                DoubleField{ "rate", &camera.rate, false } })
  {
    if (!f.required && !values.count(f.key))
      continue;
    if (!text(f.key, v))
      return false;
    if (!parseDouble(v, *f.value))
    {
      error = path + ": '" + f.key + "' is not a number: '" + v + "'";
      return false;
    }
  }
  // fx and fy are divisors in depthCloud, so zero must not get through.
  if (!(camera.fx > 0.0) || !(camera.fy > 0.0) || !(camera.depthUnit > 0.0) || !(camera.rate > 0.0))
  {
    error = path + ": fx, fy, depth_unit and rate must be above 0";
    return false;
  }
  if (!text("frame_id", camera.frameId))
    return false;
  const auto action = values.find("action");
  if (action != values.end())
  {
    // The first word is the action's number and the rest its name: "3 wave both hands" gives 3 and
    // "wave both hands". A first word that isn't a number leaves the number at its default.
    std::istringstream words(action->second);
    std::string number;
    words >> number;
    parseInt(number, camera.action);
    std::getline(words >> std::ws, camera.actionName);
  }
  return true;
}

bool readJoints(const std::string& path, int frames, std::vector<FrameJoints>& joints, std::string& error)
{
  std::ifstream in(path);
  if (!in)
  {
    error = path + ": cannot be read";
    return false;
  }
  // Every frame gets a full set of joints up front, so a joint without a row keeps the defaults of
  // TrackedJoint. A second row for the same frame and joint replaces the first.
  joints.assign(size_t(frames), FrameJoints{});
  std::string line;
  int number = 0;
  while (std::getline(in, line))
  {
    ++number;
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (number == 1 || line.empty())
    {
      // rfind with position 0 tests only whether the line starts with this text, so the columns
      // after "joint" are not compared.
      if (number == 1 && line.rfind("frame,joint,", 0) != 0)
      {
        error = path + ": line 1 is not the header 'frame,joint,x,y,z,confidence'";
        return false;
      }
      continue;
    }
    std::vector<std::string> cells;
    std::stringstream split(line);
    std::string cell;
    while (std::getline(split, cell, ','))
      cells.push_back(cell);
    const std::string where = path + ":" + std::to_string(number) + ": ";
    int frame = 0;
    double x, y, z, confidence;
    // The count is tested first, which makes the cell accesses after it valid. An empty last cell
    // is not produced by getline, so "0,head,1,2,3," has five cells and is refused.
    if (cells.size() != 6 || !parseInt(cells[0], frame) || !parseDouble(cells[2], x) || !parseDouble(cells[3], y) ||
        !parseDouble(cells[4], z) || !parseDouble(cells[5], confidence))
    {
      error = where + "not 'frame,joint,x,y,z,confidence' with numbers: '" + line + "'";
      return false;
    }
    // Guards the index into joints, which has exactly one entry per frame.
    if (frame < 0 || frame >= frames)
    {
      error = where + "frame " + cells[0] + " is not below the " + std::to_string(frames) + " frames";
      return false;
    }
    const auto name = std::find_if(kJointNames.begin(), kJointNames.end(),
                                   [&](const char* n) { return cells[1] == n; });
    if (name == kJointNames.end())
    {
      error = where + "unknown joint '" + cells[1] + "'";
      return false;
    }
    TrackedJoint& j = joints[size_t(frame)][size_t(name - kJointNames.begin())];
    j.x = x;
    j.y = y;
    j.z = z;
    j.confidence = float(confidence);
  }
  return true;
}

/** "a10_s1_t2" after "a2_s1_t1": runs of digits compare as numbers. */
bool naturalLess(const std::string& a, const std::string& b)
{
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size())
  {
    if (std::isdigit((unsigned char)a[i]) && std::isdigit((unsigned char)b[j]))
    {
      size_t ie = i, je = j;
      while (ie < a.size() && std::isdigit((unsigned char)a[ie]))
        ++ie;
      while (je < b.size() && std::isdigit((unsigned char)b[je]))
        ++je;
      const std::string na = a.substr(i, ie - i), nb = b.substr(j, je - j);
      const size_t za = na.find_first_not_of('0'), zb = nb.find_first_not_of('0');
      const std::string ta = za == std::string::npos ? "" : na.substr(za);
      const std::string tb = zb == std::string::npos ? "" : nb.substr(zb);
      // With leading zeros gone, the run with more digits is the larger number, and equal lengths
      // compare as text. So "10" comes after "2", and no run is too long to compare, since nothing
      // is converted to an integer. "007" and "7" count as equal and the scan goes on behind them.
      if (ta.size() != tb.size())
        return ta.size() < tb.size();
      if (ta != tb)
        return ta < tb;
      i = ie;
      j = je;
      continue;
    }
    if (a[i] != b[j])
      return a[i] < b[j];
    ++i;
    ++j;
  }
  // One name has run out with no difference found, and the one with less left goes first: "a1"
  // before "a1_s1".
  return a.size() - i < b.size() - j;
}

void collectRecordings(const std::string& dir, int depth, std::vector<std::string>& out)
{
  // A folder with a camera.txt is a recording itself and isn't searched any deeper.
  if (isFile(dir + "/camera.txt"))
  {
    out.push_back(dir);
    return;
  }
  // Bounds the recursion, which matters because isDir follows symbolic links and a link may lead
  // back to a folder above.
  if (depth > 8)
    return;
  DIR* d = ::opendir(dir.c_str());
  if (!d)
    return;
  // The subfolders are collected first and the folder closed before the recursion, so only one
  // directory is open at a time, however deep the tree is.
  std::vector<std::string> children;
  while (const dirent* e = ::readdir(d))
  {
    const std::string name = e->d_name;
    if (name == "." || name == "..")
      continue;
    if (isDir(dir + "/" + name))
      children.push_back(dir + "/" + name);
  }
  ::closedir(d);
  for (const std::string& c : children)
    collectRecordings(c, depth + 1, out);
}

float greyOf(float z)
{
  // Near is bright, as the run's pictures show depth.
  const float t = std::min(1.0f, std::max(0.0f, (z - 1.5f) / 2.5f));
  // Depths up to 1.5 give 255 and depths from 4.0 give 40. Halfway, at 2.75, t is 0.5 and the
  // result 147.5.
  return 255.0f - 215.0f * t;
}

}  // namespace

bool readDepthFrames(const std::string& path, const RecordingCamera& camera, std::vector<uint16_t>& depth,
               std::string& error)
{
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f)
  {
    error = path + ": cannot be read";
    return false;
  }
  const size_t expected = size_t(camera.frames) * size_t(camera.width) * size_t(camera.height);
  // One byte more than expected is asked for, so that a file that is too long shows itself instead
  // of looking complete.
  std::vector<unsigned char> bytes(expected * 2 + 1);
  size_t got = 0;
  bool ok = true;
  while (got < bytes.size())
  {
    // gzread takes an unsigned length but returns an int, so each request is capped at 2^30 bytes,
    // which fits both.
    const size_t chunk = std::min<size_t>(bytes.size() - got, size_t(1) << 30);
    const int n = gzread(f, bytes.data() + got, unsigned(chunk));
    if (n < 0)
    {
      int code = 0;
      // The message belongs to the open file, so it has to be copied before gzclose.
      error = path + ": " + gzerror(f, &code);
      ok = false;
      break;
    }
    if (n == 0)
      break;
    got += size_t(n);
  }
  gzclose(f);
  if (!ok)
    return false;
  // Too short and too long both fail, since either means that the image size or frame count in
  // camera.txt doesn't fit the data.
  if (got != expected * 2)
  {
    error = path + ": holds " + (got > expected * 2 ? "more than " + std::to_string(expected * 2) : std::to_string(got)) +
            " bytes, camera.txt promises " + std::to_string(expected * 2) + " (" + std::to_string(camera.frames) +
            " frames of " + std::to_string(camera.width) + " x " + std::to_string(camera.height) + ")";
    return false;
  }
  depth.resize(expected);
  // Puts each count together from its low byte and then its high byte, whatever the machine's own
  // byte order: 0x34, 0x12 becomes 0x1234.
  for (size_t i = 0; i < expected; ++i)
    depth[i] = uint16_t(bytes[2 * i] | (uint16_t(bytes[2 * i + 1]) << 8));
  return true;
}

bool Recording::open(const std::string& dir, std::string& error)
{
  dir_ = dir;
  // Without this, name() would return an empty string for a path ending in a slash. A lone "/" is
  // kept.
  while (dir_.size() > 1 && dir_.back() == '/')
    dir_.pop_back();
  // Clears the previous recording, so that one object can be opened again and old optional values
  // don't carry over.
  camera_ = RecordingCamera();
  depth_.clear();
  joints_.clear();
  // The && chain stops at the first reader that fails, so error describes that one. After false,
  // the members may be partly filled and should not be used.
  return readCamera(dir_ + "/camera.txt", camera_, error) && readDepthFrames(dir_ + "/depth.u16.gz", camera_, depth_, error) &&
         readJoints(dir_ + "/joints.csv", camera_.frames, joints_, error);
}

std::string Recording::name() const
{
  const size_t slash = dir_.rfind('/');
  return slash == std::string::npos ? dir_ : dir_.substr(slash + 1);
}

std::vector<std::string> findRecordings(const std::string& dir)
{
  std::string root = dir;
  while (root.size() > 1 && root.back() == '/')
    root.pop_back();
  std::vector<std::string> out;
  collectRecordings(root, 0, out);
  // readdir gives no fixed order, so sorting makes the list the same on each call.
  std::sort(out.begin(), out.end(), naturalLess);
  return out;
}

// The depth pointer must lead to one whole frame of width * height counts in row order; nothing
// here can check that.
sensor_msgs::PointCloud2 depthCloud(const RecordingCamera& camera, const uint16_t* depth, CloudLayout layout,
                                    const ros::Time& stamp, uint32_t seq)
{
  sensor_msgs::PointCloud2 cloud;
  cloud.header.frame_id = camera.frameId;
  cloud.header.stamp = stamp;
  cloud.header.seq = seq;
  cloud.width = uint32_t(camera.width);
  cloud.height = uint32_t(camera.height);
  cloud.is_bigendian = false;
  // Says that the cloud may hold NaN points, which pixels without depth become below.
  cloud.is_dense = false;
  const bool rgb = layout == CloudLayout::kXyzRgb;
  auto field = [&](const char* name, uint32_t offset) {
    sensor_msgs::PointField f;
    f.name = name;
    f.offset = offset;
    f.datatype = sensor_msgs::PointField::FLOAT32;
    f.count = 1;
    cloud.fields.push_back(f);
  };
  field("x", 0);
  field("y", 4);
  field("z", 8);
  if (rgb)
    field("rgb", 16);
  // The colour sits at byte 16, after four bytes of padding behind z, and the point is filled up
  // to 32 bytes. Without colour a point takes 16.
  cloud.point_step = rgb ? 32 : 16;
  cloud.row_step = cloud.point_step * cloud.width;
  // Zeroing the buffer gives the padding bytes a defined value, as the loop never writes them.
  cloud.data.assign(size_t(cloud.row_step) * cloud.height, 0);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  uint8_t* out = cloud.data.data();
  for (int v = 0; v < camera.height; ++v)
  {
    for (int u = 0; u < camera.width; ++u, out += cloud.point_step)
    {
      const uint16_t count = depth[size_t(v) * size_t(camera.width) + size_t(u)];
      float p[3] = { nan, nan, nan };
      // A count of 0 means no depth was measured, so the point stays NaN instead of landing at the
      // camera's origin.
      if (count != 0)
      {
        const double z = count * camera.depthUnit;
        // Undoes the pinhole projection. With a unit of 0.001, a count of 2000 gives z = 2.0; a
        // pixel 100 columns right of cx with fx = 500 then lies at x = 100 * 2.0 / 500 = 0.4.
        p[0] = float((u - camera.cx) * z / camera.fx);
        p[1] = float((v - camera.cy) * z / camera.fy);
        p[2] = float(z);
      }
      std::memcpy(out, p, sizeof(p));
      if (rgb)
      {
        const uint8_t g = count != 0 ? uint8_t(greyOf(p[2])) : 0;
        // The same grey goes into the red, green and blue bytes: 147 is 0x93 and packs to
        // 0x939393. memcpy then stores these bits in the field declared FLOAT32, with no numeric
        // conversion.
        const uint32_t packed = (uint32_t(g) << 16) | (uint32_t(g) << 8) | g;
        std::memcpy(out + 16, &packed, sizeof(packed));
      }
    }
  }
  return cloud;
}

body_msgs::Skeletons trackerSkeletons(const RecordingCamera& camera, const FrameJoints& joints,
                                      const ros::Time& stamp, uint32_t seq)
{
  body_msgs::Skeletons msg;
  msg.header.frame_id = camera.frameId;
  msg.header.stamp = stamp;
  msg.header.seq = seq;
  body_msgs::Skeleton s;
  s.playerid = 1;
  for (size_t i = 0; i < kJointCount; ++i)
  {
    // The message field is looked up by joint name, so the order of kJointNames need not match the
    // message's own.
    body_msgs::SkeletonJoint& field = body_msgs::jointAt(s, body_msgs::jointIndex(kJointNames[i]));
    field.position.x = joints[i].x;
    field.position.y = joints[i].y;
    field.position.z = joints[i].z;
    field.confidence = joints[i].confidence;
  }
  msg.skeletons.push_back(s);
  return msg;
}

}  // namespace tavrel_kinect_demo

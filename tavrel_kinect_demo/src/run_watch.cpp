/*
 * Collects a detector run from its topics and its console file, and at the end draws a contact
 * sheet of key moments and a timeline. A spinner thread on a private queue and a console reader
 * thread both feed one recorder under a shared mutex. Depth images and hand clouds wait in short
 * rings, and those of the currently chosen moments are copied out after each hands message, before
 * the rings drop them. finish() stops both threads before it takes the last text, settles the
 * record and draws.
 */
#include "run_watch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>

#include <ros/master.h>

#include "tavrel_kinect_synthetic/renderer.h"

namespace tavrel_kinect_demo
{

namespace
{
/** Frames whose depth and hand clouds are kept until the key moments are known (about 5 s at 30 Hz). */
constexpr size_t kRingFrames = 150;
/** Seconds after which the camera is watched even when the detector was not seen listening to it. */
constexpr double kCameraWait = 20.0;
/** How often the console's reader looks for new text. */
constexpr std::chrono::milliseconds kConsolePoll(2);
// Written as an absolute name because detectorListens() compares it as it stands with the full
// topic names the master returns.
const char* const kCameraTopic = "/camera/rgb/points";

uint64_t stampOf(const ros::Time& t)
{
  // Whole nanoseconds make the stamp an exact key: 12 s and 5 ns gives 12000000005. Hands, hand
  // clouds and depth images are matched by equality, which rounded seconds would not allow.
  return t.toNSec();
}

/** The demo's camera publishes no camera_info: its model is the synthetic camera's at the cloud's resolution. */
Pinhole cameraFor(const sensor_msgs::PointCloud2& cloud)
{
  const tavrel_kinect_synthetic::CameraModel model =
      tavrel_kinect_synthetic::CameraModel::withResolution(int(cloud.width), int(cloud.height));
  Pinhole p;
  p.width = model.width;
  p.height = model.height;
  p.fx = model.fx;
  p.fy = model.fy;
  p.cx = model.cx;
  p.cy = model.cy;
  return p;
}
}  // namespace

RunWatch::RunWatch(const ros::NodeHandle& nh, const ros::NodeHandle& pnh) : nh_(nh)
{
  consolePath_ = pnh.param<std::string>("console_log", "");
  sheetPath_ = pnh.param<std::string>("contact_sheet", "");
  timelinePath_ = pnh.param<std::string>("timeline", "");
  // The member's initial value is the default, and the result has a floor: a tile_width of 10
  // becomes 32.
  tileWidth_ = std::max(32, pnh.param("tile_width", tileWidth_));
  timelineWidth_ = std::max(400, pnh.param("timeline_width", timelineWidth_));
  timelineHeight_ = std::max(300, pnh.param("timeline_height", timelineHeight_));
  cameraAfter_ = pnh.param<std::string>("camera_after", "hand_detector");
  // Without an output path nothing is subscribed and no thread starts; stop() and finish() then
  // have nothing to wait for or draw.
  enabled_ = !sheetPath_.empty() || !timelinePath_.empty();
  startedAt_ = ros::WallTime::now();
  if (!enabled_)
    return;

  // Must come before the subscriptions and the timer, which take the handle's queue when they are
  // created; otherwise their callbacks would wait on the global queue.
  nh_.setCallbackQueue(&queue_);
  handsSub_ = nh_.subscribe("hands", 50, &RunWatch::onHands, this);
  velocitySub_ = nh_.subscribe("turtle1/command_velocity", 200, &RunWatch::onVelocity, this);
  handCloudSubs_[0] = nh_.subscribe<sensor_msgs::PointCloud2>(
      "hand0_fullcloud", 50, [this](const sensor_msgs::PointCloud2ConstPtr& m) { onHandCloud(0, m); });
  handCloudSubs_[1] = nh_.subscribe<sensor_msgs::PointCloud2>(
      "hand1_fullcloud", 50, [this](const sensor_msgs::PointCloud2ConstPtr& m) { onHandCloud(1, m); });
  // A wall timer also ticks while simulated time stands still, so the wait for the detector can
  // end before any clock runs.
  timer_ = nh_.createWallTimer(ros::WallDuration(0.25), &RunWatch::onTimer, this);
  // One thread means the callbacks never overlap, so onTimer() can use cameraSub_ without the
  // mutex. The mutex is for the console reader and finish().
  spinner_.reset(new ros::AsyncSpinner(1, &queue_));
  spinner_->start();
  if (!consolePath_.empty())
    consoleReader_ = std::thread([this] {
      while (!stopping_)
      {
        readConsole();
        std::this_thread::sleep_for(kConsolePoll);
      }
    });
}

RunWatch::~RunWatch()
{
  stop();
}

// May be called repeatedly: finish() calls it and the destructor calls it again. The mutex must
// not be held here, since both joined threads may be waiting for it.
void RunWatch::stop()
{
  stopping_ = true;
  if (consoleReader_.joinable())
    consoleReader_.join();
  // Stopped before the subscribers are shut down, so that onTimer() cannot be assigning cameraSub_
  // at the same time.
  if (spinner_)
    spinner_->stop();
  timer_.stop();
  handsSub_.shutdown();
  velocitySub_.shutdown();
  handCloudSubs_[0].shutdown();
  handCloudSubs_[1].shutdown();
  cameraSub_.shutdown();
}

// Reads what was appended since the last call. consoleOffset_ has no lock: the reader thread alone
// uses it until stop() has joined that thread, then finish() does.
void RunWatch::readConsole()
{
  // Opened anew on each pass, so a file that does not exist yet, or is replaced under the same
  // path, is picked up later.
  const int fd = ::open(consolePath_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return;
  struct stat st;
  if (::fstat(fd, &st) == 0)
  {
    if (st.st_size < consoleOffset_)
    {
      // console_tee empties the file when the detector starts: what was read
      // before came from an earlier run.
      consoleOffset_ = 0;
      // Once frames are recorded the recorder is kept, because a reset would lose them; the new
      // text is then added to the same record.
      std::lock_guard<std::mutex> lock(mutex_);
      if (recorder_.record().frames.empty())
        recorder_ = RunRecorder();
    }
    if (st.st_size > consoleOffset_)
    {
      std::string chunk(size_t(st.st_size - consoleOffset_), '\0');
      // Fewer bytes than asked may arrive. The offset moves by what was read, so with 80 bytes new
      // and 50 read, the other 30 come on the next pass.
      const ssize_t got = ::pread(fd, &chunk[0], chunk.size(), consoleOffset_);
      if (got > 0)
      {
        // Taken before the lock, so waiting for the mutex does not make the text look later. It is
        // the same clock as the messages' receipt times, which the recorder compares it with.
        const double readAt = ros::Time::now().toSec();
        chunk.resize(size_t(got));
        consoleOffset_ += got;
        std::lock_guard<std::mutex> lock(mutex_);
        recorder_.consoleText(readAt, chunk);
      }
    }
  }
  ::close(fd);
}

void RunWatch::onHands(const ros::MessageEvent<const body_msgs::Hands>& event)
{
  const body_msgs::Hands& msg = *event.getMessage();
  // A message without hands makes no frame, and the front() below needs at least one.
  if (msg.hands.empty())
    return;
  std::vector<SeenHand> seen;
  for (const body_msgs::Hand& h : msg.hands)
  {
    SeenHand s;
    s.left = h.left;
    s.state = handStateOf(h.state);
    s.palm[0] = h.palm.translation.x;
    s.palm[1] = h.palm.translation.y;
    s.palm[2] = h.palm.translation.z;
    seen.push_back(s);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // The hands carry the stamp of the camera cloud they were cut from.
  recorder_.frame(event.getReceiptTime().toSec(), stampOf(msg.hands.front().stamp), seen);
  // Chosen again after each frame, since a later one can replace a choice, such as a stronger
  // drive command. Waiting until the end would be too late for pictures older than 150 ring
  // entries.
  pinKeyMoments(selectKeyMoments(recorder_.record()));
}

void RunWatch::onVelocity(const ros::MessageEvent<const turtlesim::Velocity>& event)
{
  std::lock_guard<std::mutex> lock(mutex_);
  recorder_.velocity(event.getReceiptTime().toSec(), event.getMessage()->linear, event.getMessage()->angular);
}

void RunWatch::onHandCloud(int side, const sensor_msgs::PointCloud2ConstPtr& cloud)
{
  // Converted before the lock is taken, so the console reader is not held up by it.
  std::vector<float> points = cloudPoints(*cloud);
  std::lock_guard<std::mutex> lock(mutex_);
  // The hand clouds carry the camera cloud's header.
  const uint64_t stamp = stampOf(cloud->header.stamp);
  auto it = std::find_if(pointRing_.begin(), pointRing_.end(), [&](const HandClouds& h) { return h.stamp == stamp; });
  if (it == pointRing_.end())
  {
    pointRing_.emplace_back();
    pointRing_.back().stamp = stamp;
    if (pointRing_.size() > kRingFrames)
      pointRing_.pop_front();
    // Found again after the insertion and the possible removal, which invalidate a deque's
    // iterators.
    it = pointRing_.end() - 1;
  }
  // A calibration frame publishes each hand twice, the same points both times.
  it->points[size_t(side)] = std::move(points);
  // Set even for a cloud without points, which keeps "arrived empty" apart from "never arrived".
  it->has[size_t(side)] = true;
}

void RunWatch::onCamera(const sensor_msgs::PointCloud2ConstPtr& cloud)
{
  // An unorganised cloud has height 1 and so gives no depth picture.
  if (cloud->width < 2 || cloud->height < 2)
    return;
  // Keeps the cloud's proportions: a 320 wide tile of a 640 x 480 cloud is 240 high.
  const int tileHeight = std::max(1, int(std::lround(double(tileWidth_) * cloud->height / cloud->width)));
  GreyImage image = depthImage(*cloud, tileWidth_, tileHeight);
  std::lock_guard<std::mutex> lock(mutex_);
  camera_ = cameraFor(*cloud);
  depthRing_.emplace_back(stampOf(cloud->header.stamp), std::move(image));
  while (depthRing_.size() > kRingFrames)
    depthRing_.pop_front();
}

bool RunWatch::detectorListens()
{
  XmlRpc::XmlRpcValue args, result, payload;
  args[0] = ros::this_node::getName();
  // The last argument makes the call return at once when the master is out of reach, instead of
  // blocking the only callback thread.
  if (!ros::master::execute("getSystemState", args, result, payload, false))
    return false;
  // Node names from the master are absolute, so a relative "hand_detector" has to be resolved, to
  // "/hand_detector" in the root namespace.
  const std::string detector = ros::names::resolve(cameraAfter_);
  // payload: publishers, subscribers, services; each a list of [name, [nodes]].
  XmlRpc::XmlRpcValue& subscribers = payload[1];
  for (int i = 0; i < subscribers.size(); ++i)
  {
    if (std::string(subscribers[i][0]) != kCameraTopic)
      continue;
    for (int j = 0; j < subscribers[i][1].size(); ++j)
      if (std::string(subscribers[i][1][j]) == detector)
        return true;
  }
  return false;
}

void RunWatch::onTimer(const ros::WallTimerEvent&)
{
  if (cameraSub_ || stopping_)
    return;
  // The camera is watched only once the detector watches it: the scene and
  // rosbag play start when the camera topic has a listener, and the monitor
  // must not stand in for the detector there.
  if (!cameraAfter_.empty() && !detectorListens())
  {
    if ((ros::WallTime::now() - startedAt_).toSec() < kCameraWait)
      return;
    ROS_WARN("demo_monitor: %s does not listen to %s after %.0f s; watching the camera anyway", cameraAfter_.c_str(),
             kCameraTopic, kCameraWait);
  }
  cameraSub_ = nh_.subscribe(kCameraTopic, 4, &RunWatch::onCamera, this);
}

// The caller holds mutex_, which covers both rings, pinned_ and also record(), since that may
// still settle the modes.
void RunWatch::pinKeyMoments(const std::vector<KeyMoment>& moments)
{
  const RunRecord& run = recorder_.record();
  std::set<uint64_t> wanted;
  for (const KeyMoment& m : moments)
  {
    const uint64_t stamp = run.frames[m.frame].stamp;
    wanted.insert(stamp);
    FramePicture& p = pinned_[stamp];
    // A depth image can arrive after its hands message, so an entry still without one is tried
    // again on each call. One already found is kept after the ring has dropped it.
    if (p.depth.empty())
      for (const auto& d : depthRing_)
        if (d.first == stamp)
        {
          p.depth = d.second;
          p.camera = camera_;
        }
    for (const HandClouds& h : pointRing_)
      if (h.stamp == stamp)
        for (size_t side = 0; side < 2; ++side)
          if (h.has[side] && !p.hasPoints[side])
          {
            p.points[side] = h.points[side];
            p.hasPoints[side] = true;
          }
  }
  // Moments no longer chosen give up their pictures, so pinned_ holds at most one entry per
  // current moment.
  for (auto it = pinned_.begin(); it != pinned_.end();)
    it = wanted.count(it->first) ? std::next(it) : pinned_.erase(it);
}

void RunWatch::finish(std::vector<std::pair<std::string, std::string>>& pictures, std::string& keyValues)
{
  if (!enabled_)
    return;
  stop();
  // Takes the text written since the reader's last pass. It locks mutex_ itself, so it has to run
  // before the lock below.
  if (!consolePath_.empty())
    readConsole();
  std::lock_guard<std::mutex> lock(mutex_);
  recorder_.finish();
  const RunRecord& run = recorder_.record();
  const std::vector<KeyMoment> moments = selectKeyMoments(run);
  pinKeyMoments(moments);

  // The same rounding as in onCamera(), so tiles match the depth images made at this resolution.
  const int tileHeight = std::max(1, int(std::lround(double(tileWidth_) * camera_.height / camera_.width)));
  std::vector<SheetTile> tiles;
  std::string names;
  for (const KeyMoment& m : moments)
  {
    const FrameRecord& f = run.frames[m.frame];
    const FramePicture& p = pinned_[f.stamp];
    SheetTile tile;
    tile.title = m.title;
    tile.facts = m.facts;
    tile.console = m.console;
    tile.depth = p.depth;
    tile.camera = p.depth.empty() ? camera_ : p.camera;
    for (const SeenHand& h : f.hands)
    {
      TileHand hand;
      hand.left = h.left;
      hand.state = h.state;
      // Side 0 is the left hand, so hand0_fullcloud belongs to it. A hand whose cloud was not
      // caught still gets its palm.
      hand.hasCloud = p.hasPoints[h.left ? 0 : 1];
      hand.points = p.points[h.left ? 0 : 1];
      hand.hasPalm = true;
      std::copy(h.palm, h.palm + 3, hand.palm);
      tile.hands.push_back(hand);
    }
    tiles.push_back(tile);
    for (MomentKind k : m.kinds)
      names += std::string(names.empty() ? "" : ",") + momentName(k);
  }

  std::string error;
  if (!sheetPath_.empty())
  {
    const std::string heading = "hand_detector demo: " + std::to_string(moments.size()) +
                                " key moments, as the detector published and printed them";
    // A picture is listed only once it was written; a failure is logged and the timeline is still
    // tried.
    if (drawContactSheet(tiles, heading, tileWidth_, tileHeight, sheetPath_, error))
    {
      pictures.emplace_back("contact sheet", sheetPath_);
      keyValues += "contact_sheet=" + sheetPath_ + "\n";
      keyValues += "contact_sheet_tiles=" + std::to_string(tiles.size()) + "\n";
      keyValues += "contact_sheet_moments=" + names + "\n";
    }
    else
    {
      ROS_ERROR("demo_monitor: cannot write %s: %s", sheetPath_.c_str(), error.c_str());
    }
  }
  if (!timelinePath_.empty())
  {
    const Timeline timeline = timelineOf(run);
    const std::string heading = "hand_detector demo: " + std::to_string(run.frames.size()) + " frames with hands, " +
                                std::to_string(run.commands.size()) + " velocity commands, " +
                                std::to_string(run.distances.size()) + " distance read-outs";
    if (drawTimeline(timeline, heading, timelineWidth_, timelineHeight_, timelinePath_, error))
    {
      pictures.emplace_back("run timeline", timelinePath_);
      keyValues += "timeline=" + timelinePath_ + "\n";
    }
    else
    {
      ROS_ERROR("demo_monitor: cannot write %s: %s", timelinePath_.c_str(), error.c_str());
    }
  }
}

}  // namespace tavrel_kinect_demo

/*
 * The hand detector as a nodelet, for running in the same process as the
 * camera driver: clouds then arrive as the driver's shared pointers, with no
 * serialisation and no copy.
 *
 * The frame logic keeps its mode flags and counters process-wide and expects
 * one thread: the nodelet's handle has the single-threaded callback queue, and
 * only one detector may live in a process at a time.
 */
#include <atomic>
#include <memory>

#include <nodelet/nodelet.h>
#include <pluginlib/class_list_macros.hpp>

#include "tavrel_kinect/common.h"
#include "tavrel_kinect/hand_detector_node.h"

namespace tavrel_kinect
{

namespace
{
std::atomic<int> g_instances(0);
}  // namespace

class HandDetectorNodelet : public nodelet::Nodelet
{
public:
  ~HandDetectorNodelet() override
  {
    if (node_)
    {
      node_.reset();
      --g_instances;
    }
  }

private:
  void onInit() override
  {
    if (++g_instances > 1)
    {
      --g_instances;
      NODELET_ERROR("another hand detector runs in this process; its mode flags are process-wide, so %s "
                    "stays idle",
                    getName().c_str());
      return;
    }
    // A detector loaded after an earlier one was unloaded starts afresh.
    resetProcessState();
    // Both handles in the nodelet's namespace: the speed scales are read from
    // there, as the standalone node reads them from its namespace.
    node_.reset(new HandDetectorNode(getNodeHandle(), getNodeHandle()));
  }

  std::unique_ptr<HandDetectorNode> node_;
};

}  // namespace tavrel_kinect

PLUGINLIB_EXPORT_CLASS(tavrel_kinect::HandDetectorNodelet, nodelet::Nodelet)

/*
 * The twist bridge as a nodelet, for the manager that runs the hand
 * detector: commands then pass without serialisation. Topics are in the
 * nodelet's namespace, as for the node; "~timeout" in its private one.
 */
#include <memory>

#include <nodelet/nodelet.h>
#include <pluginlib/class_list_macros.hpp>

#include "tavrel_kinect/twist_bridge_node.h"

namespace tavrel_kinect
{

class TwistBridgeNodelet : public nodelet::Nodelet
{
private:
  void onInit() override
  {
    // The subscription and the watchdog timer are both on the nodelet's
    // one-at-a-time callback queue: a command and the watchdog never run at
    // the same time.
    node_.reset(new TwistBridgeNode(getNodeHandle(), getPrivateNodeHandle()));
  }

  std::unique_ptr<TwistBridgeNode> node_;
};

}  // namespace tavrel_kinect

PLUGINLIB_EXPORT_CLASS(tavrel_kinect::TwistBridgeNodelet, nodelet::Nodelet)

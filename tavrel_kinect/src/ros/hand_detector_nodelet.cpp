/*
 * The hand detector as a nodelet, for running in the same process as the
 * camera driver: clouds then arrive as the driver's shared pointers, with no
 * serialisation and no copy. Each nodelet is a detector of its own; any
 * number of them can share a manager.
 */
#include <memory>

#include <nodelet/nodelet.h>
#include <pluginlib/class_list_macros.hpp>

#include "tavrel_kinect/hand_detector_node.h"

namespace tavrel_kinect
{

class HandDetectorNodelet : public nodelet::Nodelet
{
private:
  void onInit() override
  {
    // The nodelet's handle has a callback queue of its own that runs one
    // callback at a time: the detector sees its messages one after the other.
    // The speed scales are read from the nodelet's namespace, as the node
    // reads them from its own; the pairing, touch and hand rules from its private namespace.
    node_.reset(new HandDetectorNode(getNodeHandle(), getPrivateNodeHandle()));
  }

  std::unique_ptr<HandDetectorNode> node_;
};

}  // namespace tavrel_kinect

PLUGINLIB_EXPORT_CLASS(tavrel_kinect::HandDetectorNodelet, nodelet::Nodelet)

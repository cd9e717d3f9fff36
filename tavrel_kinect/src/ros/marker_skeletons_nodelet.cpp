/*
 * The marker skeleton bridge as a nodelet, for the manager of the camera
 * driver or of the detector: the skeletons reach a detector nodelet in the
 * same manager without serialisation.
 */
#include <memory>

#include <nodelet/nodelet.h>
#include <pluginlib/class_list_macros.hpp>

#include "tavrel_kinect/marker_skeletons_node.h"

namespace tavrel_kinect
{

class MarkerSkeletonsNodelet : public nodelet::Nodelet
{
private:
  void onInit() override
  {
    // The subscription and the diagnostics timer share the nodelet's
    // one-at-a-time callback queue.
    node_.reset(new MarkerSkeletonsNode(getNodeHandle(), getPrivateNodeHandle(), getName()));
  }

  std::unique_ptr<MarkerSkeletonsNode> node_;
};

}  // namespace tavrel_kinect

PLUGINLIB_EXPORT_CLASS(tavrel_kinect::MarkerSkeletonsNodelet, nodelet::Nodelet)

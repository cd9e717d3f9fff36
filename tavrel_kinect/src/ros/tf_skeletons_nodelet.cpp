/*
 * The TF skeleton bridge as a nodelet, for the camera driver's manager: the
 * cloud arrives as the driver's shared pointer (no serialisation, no copy),
 * and the skeletons go to a detector nodelet in the same manager the same
 * way.
 */
#include <exception>
#include <memory>

#include <nodelet/nodelet.h>
#include <pluginlib/class_list_macros.hpp>

#include "tavrel_kinect/tf_skeletons_node.h"

namespace tavrel_kinect
{

class TfSkeletonsNodelet : public nodelet::Nodelet
{
private:
  void onInit() override
  {
    try
    {
      node_.reset(new TfSkeletonsNode(getNodeHandle(), getPrivateNodeHandle(),
                                      TfSkeletonsNode::CloudIntake::kSharedCloud));
    }
    catch (const std::exception& e)
    {
      // A nodelet cannot end its manager: it stays loaded and idle.
      NODELET_FATAL("tf_skeletons: %s; the nodelet does nothing", e.what());
    }
  }

  std::unique_ptr<TfSkeletonsNode> node_;
};

}  // namespace tavrel_kinect

PLUGINLIB_EXPORT_CLASS(tavrel_kinect::TfSkeletonsNodelet, nodelet::Nodelet)

/*
 * Publishes a node's diagnostic status on a steady timer: each tick measures the seconds since the
 * one before and forces an update, which passes them to the caller's describe function.
 */
#include "tavrel_kinect/diagnostics_publisher.h"

namespace tavrel_kinect
{

double readDiagnosticPeriod(ParameterReader& reader)
{
  // A steady timer's period must fit a WallDuration.
  return reader.number("~diagnostic_period", 1.0, NumberRange{ 0.0, 2147483648.0, true, true });
}

DiagnosticsPublisher::DiagnosticsPublisher(const ros::NodeHandle& nh, const ros::NodeHandle& private_nh,
                                           const std::string& node, const std::string& task, double period,
                                           Describe describe)
  : describe_(std::move(describe)), updater_(nh, private_nh, node), last_(ros::SteadyTime::now())
{
  updater_.setHardwareID("none");
  updater_.add(task, [this](diagnostic_updater::DiagnosticStatusWrapper& status) { describe_(status, seconds_); });
  ros::NodeHandle timer_nh(nh);
  timer_ = timer_nh.createSteadyTimer(ros::WallDuration(period), &DiagnosticsPublisher::onTimer, this);
}

void DiagnosticsPublisher::onTimer(const ros::SteadyTimerEvent&)
{
  const ros::SteadyTime now = ros::SteadyTime::now();
  // Set before force_update(), whose task reads seconds_. The span is measured, not assumed: a 1.0
  // s tick that runs after 1.3 s hands over 1.3.
  seconds_ = (now - last_).toSec();
  last_ = now;
  updater_.force_update();
}

}  // namespace tavrel_kinect

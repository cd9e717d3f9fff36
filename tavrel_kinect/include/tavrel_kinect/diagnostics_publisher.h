/*
 * A node's status on /diagnostics, once a period: diagnostic_updater's
 * Updater driven by a steady timer (a paused simulated clock does not stop
 * it), with the wall time since the last report handed to the function that
 * describes the status (node_diagnostics.h).
 */
#ifndef TAVREL_KINECT_DIAGNOSTICS_PUBLISHER_H
#define TAVREL_KINECT_DIAGNOSTICS_PUBLISHER_H

#include <functional>
#include <string>

#include <diagnostic_msgs/DiagnosticStatus.h>
#include <diagnostic_updater/diagnostic_updater.h>
#include <ros/ros.h>

#include "tavrel_kinect/parameter_reader.h"

namespace tavrel_kinect
{

/** "~diagnostic_period": seconds between two statuses on /diagnostics, above 0 and below 2^31; 1 by default. */
double readDiagnosticPeriod(ParameterReader& reader);

class DiagnosticsPublisher
{
public:
  /** Fills a status (name and hardware id are set) from what happened in the last @p seconds. */
  using Describe = std::function<void(diagnostic_msgs::DiagnosticStatus& status, double seconds)>;

  /**
   * Publishes on "/diagnostics" one status named "<node>: <task>" every
   * @p period seconds; the timer runs on @p nh's callback queue, so
   * @p describe runs between the node's other callbacks, never beside them.
   * @param node the node's (or nodelet's) full name, "/hand_detector".
   */
  DiagnosticsPublisher(const ros::NodeHandle& nh, const ros::NodeHandle& private_nh, const std::string& node,
                       const std::string& task, double period, Describe describe);
  DiagnosticsPublisher(const DiagnosticsPublisher&) = delete;
  DiagnosticsPublisher& operator=(const DiagnosticsPublisher&) = delete;

private:
  void onTimer(const ros::SteadyTimerEvent& event);

  Describe describe_;
  diagnostic_updater::Updater updater_;
  ros::SteadyTime last_;
  double seconds_ = 0.0;
  ros::SteadyTimer timer_;
};

}  // namespace tavrel_kinect

#endif  // TAVREL_KINECT_DIAGNOSTICS_PUBLISHER_H

/*
 * The parameters of a node, read once at start-up, each with one error when
 * its value is refused: every node of the package reads its parameters
 * through a ParameterReader, so that all of them treat a bad value alike.
 */
#ifndef TAVREL_KINECT_PARAMETER_READER_H
#define TAVREL_KINECT_PARAMETER_READER_H

#include <array>
#include <string>
#include <vector>

#include <ros/node_handle.h>

#include "tavrel_kinect/parameter_check.h"

namespace tavrel_kinect
{

/**
 * Reads parameters from the parameter server, checks them (parameter_check.h)
 * and logs one error for each value refused, at the time it is read:
 * "<node>: parameter /scale_linear = 'fast' (string) refused: not a number;
 * using 2". A parameter that is not set takes its default without a word.
 *
 * A name that starts with "~" is read from the private handle, any other
 * from the namespace handle: "scale_linear" and "~pairing", as a user writes
 * them. Each value used is kept for effectiveValues(), the node's start-up
 * statement.
 */
class ParameterReader
{
public:
  /** Whether a parameter appears in effectiveValues(). */
  enum class Listing
  {
    kListed,
    kUnlisted
  };

  /**
   * @param nh the node's namespace, @p private_nh its private one.
   * @param node the name that starts each error ("hand_detector").
   */
  ParameterReader(const ros::NodeHandle& nh, const ros::NodeHandle& private_nh, std::string node);

  double number(const std::string& name, double fallback, const NumberRange& range = NumberRange());
  int integer(const std::string& name, int fallback, const IntegerRange& range = IntegerRange());
  bool flag(const std::string& name, bool fallback);
  std::string text(const std::string& name, const std::string& fallback, Listing listing = Listing::kListed);

  /**
   * One of @p values, given by its name (@p nameOf); one line each, as
   *   settings.pairing = reader.choice("~pairing", settings.pairing,
   *                                    { PairingRule::kNewest, PairingRule::kNearest }, pairingRuleName);
   */
  template <typename Enum, size_t N>
  Enum choice(const std::string& name, Enum fallback, const std::array<Enum, N>& values, const char* (*nameOf)(Enum))
  {
    std::vector<std::string> names;
    for (Enum value : values)
      names.push_back(nameOf(value));
    const std::string chosen = oneOf(name, nameOf(fallback), names);
    for (Enum value : values)
      if (chosen == nameOf(value))
        return value;
    return fallback;
  }

  /**
   * The value of @p name that a node's own check refused after reading it
   * (a pattern that JointFrameNaming refuses, say): the same error as for
   * any value refused, and @p used in effectiveValues(). @p name may also
   * stand for a group ("~joint_names") that has no value of its own.
   */
  void refuse(const std::string& name, const std::string& refusal, const std::string& used);

  /** "scale_linear 2, ~pairing newest, ...": each listed parameter read so far, with the value used. */
  std::string effectiveValues() const;

  /** The errors logged so far, without the node's name, in order. */
  const std::vector<std::string>& errors() const { return errors_; }

private:
  /** A string parameter that must be one of @p names. */
  std::string oneOf(const std::string& name, const std::string& fallback, const std::vector<std::string>& names);
  /** The server's value of @p name, nullptr when it is not set; valid until the next call. */
  const XmlRpc::XmlRpcValue* given(const std::string& name);
  /** Logs @p refusal of the value just given for @p name, if any, and keeps @p used for effectiveValues(). */
  void note(const std::string& name, const std::string& used, const std::string& refusal, Listing listing);
  void report(const std::string& error);
  static bool isPrivate(const std::string& name);
  /** The name as the server knows it: "/scale_linear", "/hand_detector/pairing". */
  std::string resolved(const std::string& name) const;

  ros::NodeHandle nh_;
  ros::NodeHandle private_nh_;
  std::string node_;
  XmlRpc::XmlRpcValue given_;
  std::vector<std::string> effective_;
  std::vector<std::string> errors_;
};

}  // namespace tavrel_kinect

#endif  // TAVREL_KINECT_PARAMETER_READER_H

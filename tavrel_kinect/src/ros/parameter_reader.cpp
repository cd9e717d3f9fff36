/*
 * Reads ROS parameters, reports the values it refuses and keeps a list of those in use. The typed
 * readers share one path: given() fetches the raw value, a check function settles the value to use
 * and any refusal, and note() lists the one and reports the other. The raw value sits in given_
 * until the next fetch, so each refusal must be reported before another parameter is read.
 */
#include "tavrel_kinect/parameter_reader.h"

#include <ros/console.h>

namespace tavrel_kinect
{

ParameterReader::ParameterReader(const ros::NodeHandle& nh, const ros::NodeHandle& private_nh, std::string node)
  : nh_(nh), private_nh_(private_nh), node_(std::move(node))
{
}

double ParameterReader::number(const std::string& name, double fallback, const NumberRange& range)
{
  const Checked<double> result = checkNumber(given(name), fallback, range);
  note(name, formatNumber(result.value), result.refusal, Listing::kListed);
  return result.value;
}

int ParameterReader::integer(const std::string& name, int fallback, const IntegerRange& range)
{
  const Checked<int> result = checkInteger(given(name), fallback, range);
  note(name, std::to_string(result.value), result.refusal, Listing::kListed);
  return result.value;
}

bool ParameterReader::flag(const std::string& name, bool fallback)
{
  const Checked<bool> result = checkFlag(given(name), fallback);
  note(name, result.value ? "true" : "false", result.refusal, Listing::kListed);
  return result.value;
}

std::string ParameterReader::text(const std::string& name, const std::string& fallback, Listing listing)
{
  const Checked<std::string> result = checkText(given(name), fallback);
  // The quotes keep an empty text visible in the list, as ''.
  note(name, "'" + result.value + "'", result.refusal, listing);
  return result.value;
}

std::string ParameterReader::oneOf(const std::string& name, const std::string& fallback,
                                   const std::vector<std::string>& names)
{
  const Checked<std::string> result = checkName(given(name), fallback, names);
  note(name, result.value, result.refusal, Listing::kListed);
  return result.value;
}

// For a value that passed its own check but fails a later one, perhaps together with other
// parameters.
void ParameterReader::refuse(const std::string& name, const std::string& refusal, const std::string& used)
{
  // The space after the name stops '~user' from matching an entry such as '~user_id 3'. A name
  // that was never listed changes no entry.
  for (std::string& entry : effective_)
    if (entry.compare(0, name.size() + 1, name + " ") == 0)
      entry = name + " " + used;
  // Fetched again, because given_ may hold another parameter's value by now.
  if (given(name))
    report(refusalMessage(resolved(name), given_, refusal, used));
  else
    report("parameter " + resolved(name) + " refused: " + refusal + "; using " + used);
}

std::string ParameterReader::effectiveValues() const
{
  std::string text;
  for (const std::string& entry : effective_)
    text += (text.empty() ? "" : ", ") + entry;
  return text;
}

bool ParameterReader::isPrivate(const std::string& name)
{
  // A backward search from position 0 can match only there, so this tests the first character
  // alone.
  return name.rfind('~', 0) == 0;
}

std::string ParameterReader::resolved(const std::string& name) const
{
  return isPrivate(name) ? private_nh_.resolveName(name.substr(1)) : nh_.resolveName(name);
}

const XmlRpc::XmlRpcValue* ParameterReader::given(const std::string& name)
{
  // Emptied first, so that no earlier value lingers when the parameter is missing. The pointer
  // returned is to this member: the next call overwrites what it shows.
  given_ = XmlRpc::XmlRpcValue();
  const bool found = isPrivate(name) ? private_nh_.getParam(name.substr(1), given_) : nh_.getParam(name, given_);
  return found ? &given_ : nullptr;
}

void ParameterReader::note(const std::string& name, const std::string& used, const std::string& refusal,
                           Listing listing)
{
  if (listing == Listing::kListed)
    effective_.push_back(name + " " + used);
  // A refusal comes only with a value given.
  if (!refusal.empty())
    report(refusalMessage(resolved(name), given_, refusal, used));
}

void ParameterReader::report(const std::string& error)
{
  errors_.push_back(error);
  ROS_ERROR("%s: %s", node_.c_str(), error.c_str());
}

}  // namespace tavrel_kinect

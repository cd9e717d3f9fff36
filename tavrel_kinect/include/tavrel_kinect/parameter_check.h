/*
 * What a parameter's value on the parameter server may be, and what a node
 * uses instead when it may not: the checks behind ParameterReader
 * (parameter_reader.h), over the server's own XmlRpcValue, so that they run
 * without a master.
 */
#ifndef TAVREL_KINECT_PARAMETER_CHECK_H
#define TAVREL_KINECT_PARAMETER_CHECK_H

#include <limits>
#include <string>
#include <vector>

#include <xmlrpcpp/XmlRpcValue.h>

namespace tavrel_kinect
{

/** The value a node uses for a parameter, and why the value given was refused (empty when it was not). */
template <typename T>
struct Checked
{
  T value;
  std::string refusal;
};

/** The numbers a floating-point parameter may hold besides being finite. */
struct NumberRange
{
  double low = -std::numeric_limits<double>::infinity();
  double high = std::numeric_limits<double>::infinity();
  bool low_open = false;   ///< the value must be above low, not just at least low
  bool high_open = false;  ///< the value must be below high

  /** Values above @p low. */
  static NumberRange above(double low) { return NumberRange{ low, std::numeric_limits<double>::infinity(), true, false }; }
  /** Values of at least @p low. */
  static NumberRange atLeast(double low) { return NumberRange{ low, std::numeric_limits<double>::infinity(), false, false }; }
};

/** The integers an integer parameter may hold. */
struct IntegerRange
{
  int low = std::numeric_limits<int>::min();
  int high = std::numeric_limits<int>::max();

  static IntegerRange atLeast(int low) { return IntegerRange{ low, std::numeric_limits<int>::max() }; }
};

/**
 * A floating-point parameter: an int or a double that is finite and in
 * @p range. @p given is the server's value, nullptr when the parameter is
 * not set (then @p fallback, with no refusal). Anything else (a string, a
 * bool, a list, NaN, an infinity, a number out of range) is refused:
 * @p fallback is used and the refusal says why ("not a number", "not a
 * finite number", "not above 0", "not below 2147483648").
 */
Checked<double> checkNumber(const XmlRpc::XmlRpcValue* given, double fallback, const NumberRange& range = NumberRange());

/** An integer parameter: an int, or a double holding a whole number, in @p range; as checkNumber otherwise. */
Checked<int> checkInteger(const XmlRpc::XmlRpcValue* given, int fallback, const IntegerRange& range = IntegerRange());

/** A true/false parameter: a bool (YAML's true or false; not 0, 1 or a string). */
Checked<bool> checkFlag(const XmlRpc::XmlRpcValue* given, bool fallback);

/** A string parameter: any string. */
Checked<std::string> checkText(const XmlRpc::XmlRpcValue* given, const std::string& fallback);

/** A string parameter that must be one of @p names (say "newest" or "nearest"). */
Checked<std::string> checkName(const XmlRpc::XmlRpcValue* given, const std::string& fallback,
                               const std::vector<std::string>& names);

/**
 * @p value for a person: the value and its type, "'fast' (string)", "nan
 * (double)", "3 (int)", "true (bool)", "a list of 2 (list)"; strings longer
 * than 60 characters are cut.
 */
std::string describeValue(const XmlRpc::XmlRpcValue& value);

/** @p value as a parameter's effective value: "2", "0.2", "nearest", "true". */
std::string formatNumber(double value);

/**
 * The error for a refused value: "parameter /scale_linear = 'fast' (string)
 * refused: not a number; using 2". @p name is the parameter's resolved
 * name, @p used the value used instead as formatted for a person.
 */
std::string refusalMessage(const std::string& name, const XmlRpc::XmlRpcValue& given, const std::string& refusal,
                           const std::string& used);

}  // namespace tavrel_kinect

#endif  // TAVREL_KINECT_PARAMETER_CHECK_H

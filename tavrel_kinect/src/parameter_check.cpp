/*
 * Checks parameters that arrive as XmlRpc values and puts refusals into words. Each check takes a
 * pointer that is null when the parameter is absent, plus a fallback, and returns either the
 * accepted value with an empty reason or the fallback with the reason it was refused. An absent
 * parameter is no refusal: its fallback comes back with an empty reason. For a refused value,
 * refusalMessage() joins that reason to a description of the value. No state is kept between
 * calls.
 */
#include "tavrel_kinect/parameter_check.h"

#include <cmath>
#include <cstdio>

namespace tavrel_kinect
{

namespace
{
using XmlRpc::XmlRpcValue;

/** Longest string shown of a refused value. */
const size_t kShownCharacters = 60;

const char* typeName(const XmlRpcValue& value)
{
  switch (value.getType())
  {
    case XmlRpcValue::TypeBoolean:
      return "bool";
    case XmlRpcValue::TypeInt:
      return "int";
    case XmlRpcValue::TypeDouble:
      return "double";
    case XmlRpcValue::TypeString:
      return "string";
    case XmlRpcValue::TypeDateTime:
      return "date";
    case XmlRpcValue::TypeBase64:
      return "binary";
    case XmlRpcValue::TypeArray:
      return "list";
    case XmlRpcValue::TypeStruct:
      return "dictionary";
    default:
      return "no value";
  }
}

// The reason must not be empty, since an empty one marks a value as taken.
template <typename T>
Checked<T> refused(const T& fallback, std::string why)
{
  return Checked<T>{ fallback, std::move(why) };
}

template <typename T>
Checked<T> taken(const T& value)
{
  return Checked<T>{ value, std::string() };
}

/** Why @p value is outside @p range; empty when it is inside. */
std::string outside(double value, const NumberRange& range)
{
  // The comparisons are negated so that NaN, for which each of them is false, counts as outside.
  // With low = 0, a value of 0 is "not above 0" if the limit is open and passes if it is closed.
  if (range.low_open ? !(value > range.low) : !(value >= range.low))
    return (range.low_open ? "not above " : "below ") + formatNumber(range.low);
  if (range.high_open ? !(value < range.high) : !(value <= range.high))
    return (range.high_open ? "not below " : "above ") + formatNumber(range.high);
  return std::string();
}

/** A list of names for a person: "a", "a or b", "a, b or c". */
std::string alternatives(const std::vector<std::string>& names)
{
  std::string text;
  for (size_t i = 0; i < names.size(); ++i)
  {
    if (i > 0)
      text += i + 1 == names.size() ? " or " : ", ";
    text += names[i];
  }
  return text;
}

/** The number that an int or a double parameter holds; false for every other type. */
bool numberOf(const XmlRpcValue& given, double& value)
{
  // The type is tested before the cast because XmlRpcValue throws when asked for a type it does
  // not hold.
  if (given.getType() == XmlRpcValue::TypeInt)
    value = double(static_cast<const int&>(given));
  else if (given.getType() == XmlRpcValue::TypeDouble)
    value = static_cast<const double&>(given);
  else
    return false;
  return true;
}
}  // namespace

Checked<double> checkNumber(const XmlRpcValue* given, double fallback, const NumberRange& range)
{
  if (!given)
    return taken(fallback);
  double value = 0.0;
  if (!numberOf(*given, value))
    return refused(fallback, "not a number");
  // Tested before the range, as a closed limit of infinity would let infinity through.
  if (!std::isfinite(value))
    return refused(fallback, "not a finite number");
  std::string why = outside(value, range);
  if (!why.empty())
    return refused(fallback, why);
  return taken(value);
}

Checked<int> checkInteger(const XmlRpcValue* given, int fallback, const IntegerRange& range)
{
  if (!given)
    return taken(fallback);
  double value = 0.0;
  // Infinity equals its own floor, hence the separate finite test. A double of 3.0 passes as 3,
  // while 3.5 is refused.
  if (!numberOf(*given, value) || !(std::isfinite(value) && value == std::floor(value)))
    return refused(fallback, "not a whole number");
  // Every int is exact as a double, so one comparison serves both types.
  if (value < double(range.low))
    return refused(fallback, "below " + std::to_string(range.low));
  if (value > double(range.high))
    return refused(fallback, "above " + std::to_string(range.high));
  return taken(int(value));
}

Checked<bool> checkFlag(const XmlRpcValue* given, bool fallback)
{
  if (!given)
    return taken(fallback);
  // Nothing is converted: an int 1 or the string "true" is refused.
  if (given->getType() != XmlRpcValue::TypeBoolean)
    return refused(fallback, "not true or false");
  return taken(static_cast<const bool&>(*given));
}

Checked<std::string> checkText(const XmlRpcValue* given, const std::string& fallback)
{
  if (!given)
    return taken(fallback);
  if (given->getType() != XmlRpcValue::TypeString)
    return refused(fallback, "not a string");
  return taken(static_cast<const std::string&>(*given));
}

Checked<std::string> checkName(const XmlRpcValue* given, const std::string& fallback,
                               const std::vector<std::string>& names)
{
  if (!given)
    return taken(fallback);
  // The match is exact, including case. A value of another type falls through to the same refusal
  // as an unknown name. The fallback itself is not looked up in the names.
  if (given->getType() == XmlRpcValue::TypeString)
    for (const std::string& name : names)
      if (static_cast<const std::string&>(*given) == name)
        return taken(name);
  return refused(fallback, "not " + alternatives(names));
}

std::string describeValue(const XmlRpcValue& value)
{
  std::string shown;
  switch (value.getType())
  {
    case XmlRpcValue::TypeBoolean:
      shown = static_cast<const bool&>(value) ? "true" : "false";
      break;
    case XmlRpcValue::TypeInt:
      shown = std::to_string(static_cast<const int&>(value));
      break;
    case XmlRpcValue::TypeDouble:
      shown = formatNumber(static_cast<const double&>(value));
      break;
    case XmlRpcValue::TypeString:
    {
      const std::string& s = value;
      // A string of 60 characters is shown whole; one of 61 becomes its first 60 and "...".
      shown = "'" + (s.size() > kShownCharacters ? s.substr(0, kShownCharacters) + "..." : s) + "'";
      break;
    }
    case XmlRpcValue::TypeArray:
      shown = "a list of " + std::to_string(value.size());
      break;
    case XmlRpcValue::TypeStruct:
      shown = "a dictionary of " + std::to_string(value.size());
      break;
    default:
      shown = "a value";
      break;
  }
  return shown + " (" + typeName(value) + ")";
}

std::string formatNumber(double value)
{
  char text[32];
  // Fifteen significant digits print 0.1 as "0.1", where seventeen would give 0.10000000000000001.
  // The longest results, such as -1.23456789012345e-308 with 22 characters, fit the buffer.
  std::snprintf(text, sizeof(text), "%.15g", value);
  return text;
}

// An int of -1 against a low limit of 0 gives, for example, "parameter rate = -1 (int) refused:
// below 0; using 30". The caller supplies the last part already as text.
std::string refusalMessage(const std::string& name, const XmlRpcValue& given, const std::string& refusal,
                           const std::string& used)
{
  return "parameter " + name + " = " + describeValue(given) + " refused: " + refusal + "; using " + used;
}

}  // namespace tavrel_kinect

// The checks of the parameter reader over the parameter server's own values
// (XmlRpcValue): what each kind of parameter takes, what it refuses and
// why, and the error a person reads. No master.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tavrel_kinect/parameter_check.h"

namespace tavrel_kinect
{
namespace
{

using XmlRpc::XmlRpcValue;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// The entries 0 to n-1 are filler: the checks refuse a list for its type, and describeValue()
// shows how many entries it has, not what they are.
XmlRpcValue listOf(int n)
{
  XmlRpcValue list;
  list.setSize(n);
  for (int i = 0; i < n; ++i)
    list[i] = i;
  return list;
}

/** A value given, or none (the parameter not set). */
struct Given
{
  // False stands for a parameter that is not set; value is then an empty placeholder that the
  // tests never read.
  bool set;
  XmlRpcValue value;
  // The pointer leads into this object, so it is good only as long as the Given lives; the case
  // tables outlive the loops that use it. Null is how the checks are told that nothing was set.
  const XmlRpcValue* get() const { return set ? &value : nullptr; }
};
Given unset() { return Given{ false, XmlRpcValue() }; }
Given of(const XmlRpcValue& v) { return Given{ true, v }; }

TEST(CheckNumber, TakesFiniteNumbersInRangeAndRefusesTheRestForTheDefault)
{
  const NumberRange any;
  // The bound itself is left out: 1e-9 passes and 0.0 is refused. atLeast() on the next line keeps
  // its bound, so 1.0 passes there.
  const NumberRange positive = NumberRange::above(0.0);
  const NumberRange at_least_one = NumberRange::atLeast(1.0);
  // A true flag leaves that end out: 2147483647.5 is taken, while 2147483648.0 is refused as "not
  // below", not as "above".
  const NumberRange timeout{ 0.0, 2147483648.0, true, true };
  const NumberRange share{ 0.0, 1.0, false, false };  // both ends in it
  const struct
  {
    Given given;
    NumberRange range;
    // The default 2.0 is expected for an unset or refused parameter, even where the range excludes
    // it: share ends at 1, yet its refused rows still give 2.0. The check does not hold the
    // default to the range.
    double used;
    // Empty when the value is taken and also when none was given: an unset parameter is no error.
    const char* refusal;
  } cases[] = {
    { unset(), any, 2.0, "" },
    { of(0.5), any, 0.5, "" },
    { of(-3.25), any, -3.25, "" },           // a negative scale is a number like any other
    { of(3), any, 3.0, "" },                 // an int serves as a double, as rosparam writes "3"
    { of(std::string("fast")), any, 2.0, "not a number" },
    { of(std::string("2.0")), any, 2.0, "not a number" },
    { of(true), any, 2.0, "not a number" },
    { of(listOf(2)), any, 2.0, "not a number" },
    { of(kNaN), any, 2.0, "not a finite number" },
    { of(kInf), any, 2.0, "not a finite number" },
    { of(-kInf), any, 2.0, "not a finite number" },
    { of(1e-9), positive, 1e-9, "" },
    { of(0.0), positive, 2.0, "not above 0" },
    { of(-1.0), positive, 2.0, "not above 0" },
    { of(0), positive, 2.0, "not above 0" },
    { of(1.0), at_least_one, 1.0, "" },
    { of(0.999), at_least_one, 2.0, "below 1" },
    { of(2147483647.5), timeout, 2147483647.5, "" },
    { of(2147483648.0), timeout, 2.0, "not below 2147483648" },
    { of(1e300), timeout, 2.0, "not below 2147483648" },
    { of(0.0), share, 0.0, "" },
    { of(1), share, 1.0, "" },
    { of(1.0000001), share, 2.0, "above 1" },
    { of(-1e-9), share, 2.0, "below 0" },
  };
  for (const auto& c : cases)
  {
    const Checked<double> r = checkNumber(c.given.get(), 2.0, c.range);
    const std::string shown = c.given.set ? describeValue(c.given.value) : "unset";
    // Exact equality is right here, since a taken double comes through unchanged and the int 3
    // converts to 3.0 without rounding. NaN equals nothing, itself included, but its row expects
    // the default.
    EXPECT_EQ(c.used, r.value) << shown;
    EXPECT_EQ(c.refusal, r.refusal) << shown;
  }
}

TEST(CheckInteger, TakesWholeNumbersInRange)
{
  const IntegerRange any;
  const IntegerRange user = IntegerRange::atLeast(0);
  // Both ends belong to an integer range, so 1 and 5 pass and 6 is refused.
  const IntegerRange dice{ 1, 5 };
  const struct
  {
    Given given;
    IntegerRange range;
    // The default 7 also lies outside dice and is still used when 6 is refused. The lowest int is
    // written as -2147483647 - 1 because 2147483648 does not fit an int literal.
    int used;
    const char* refusal;
  } cases[] = {
    { unset(), user, 7, "" },
    { of(2), user, 2, "" },
    { of(0), user, 0, "" },
    { of(2.0), user, 2, "" },  // rosrun _user:=2.0
    { of(-3), user, 7, "below 0" },
    { of(-1.0), user, 7, "below 0" },
    { of(2.5), user, 7, "not a whole number" },
    { of(kNaN), user, 7, "not a whole number" },
    { of(kInf), user, 7, "not a whole number" },
    { of(std::string("2")), user, 7, "not a whole number" },
    { of(false), user, 7, "not a whole number" },
    { of(1e10), any, 7, "above 2147483647" },
    { of(-1e10), any, 7, "below -2147483648" },
    { of(-2147483648.0), any, -2147483647 - 1, "" },
    { of(2147483647), any, 2147483647, "" },  // both ends of a range are in it
    { of(5), dice, 5, "" },
    { of(6), dice, 7, "above 5" },
    { of(1), dice, 1, "" },
  };
  for (const auto& c : cases)
  {
    // Wholeness is judged before the range: 2.5 is "not a whole number", -1.0 is whole and so
    // "below 0". NaN and infinity count as not whole here, unlike in checkNumber(). A double such
    // as 1e10 has to be compared with the bounds before it is converted, as converting it to int
    // first would be undefined.
    const Checked<int> r = checkInteger(c.given.get(), 7, c.range);
    const std::string shown = c.given.set ? describeValue(c.given.value) : "unset";
    EXPECT_EQ(c.used, r.value) << shown;
    EXPECT_EQ(c.refusal, r.refusal) << shown;
  }
}

TEST(CheckFlagTextAndName, TakeOnlyTheirOwnType)
{
  EXPECT_TRUE(checkFlag(nullptr, true).value);
  const XmlRpcValue yes(true), one(1), word("true"), three(3), nearest("nearest"), capital("Nearest"), empty("");
  EXPECT_TRUE(checkFlag(&yes, false).value);
  EXPECT_EQ("", checkFlag(&yes, false).refusal);
  EXPECT_EQ("not true or false", checkFlag(&one, false).refusal) << "rosrun _mirror:=1 is an int";
  // With false as the default, a 1 read as true would show up here.
  EXPECT_FALSE(checkFlag(&one, false).value);
  EXPECT_EQ("not true or false", checkFlag(&word, false).refusal);

  // The text "true" stays text: checkFlag() refuses it above, and checkText() hands it back as it
  // is.
  EXPECT_EQ("true", checkText(&word, "x").value);
  EXPECT_EQ("", checkText(&empty, "x").value) << "an empty string is a string";
  EXPECT_EQ("not a string", checkText(&three, "x").refusal);
  EXPECT_EQ("x", checkText(&three, "x").value);
  EXPECT_EQ("x", checkText(nullptr, "x").value);

  const std::vector<std::string> rules = { "newest", "nearest" };
  EXPECT_EQ("nearest", checkName(&nearest, "newest", rules).value);
  EXPECT_EQ("", checkName(&nearest, "newest", rules).refusal);
  EXPECT_EQ("newest", checkName(&capital, "newest", rules).value) << "names are exact";
  EXPECT_EQ("not newest or nearest", checkName(&capital, "newest", rules).refusal);
  // A wrong type gets the same refusal as an unknown name, so the reader sees the allowed names
  // either way.
  EXPECT_EQ("not newest or nearest", checkName(&three, "newest", rules).refusal) << "rosrun _pairing:=3 is an int";
  EXPECT_EQ("newest", checkName(nullptr, "newest", rules).value);
  // The refusal is built from the list in its order: commas between the names, "or" before the
  // last.
  EXPECT_EQ("not a, b or c", checkName(&three, "a", { "a", "b", "c" }).refusal);
}

TEST(RefusalMessage, NamesTheParameterTheValueAndItsTypeAndTheValueUsed)
{
  const XmlRpcValue fast("fast"), nan(kNaN), three(3), yes(true), cut(std::string(70, 'a'));
  // The value used is passed as finished text, so the caller formats it; formatNumber(2.0) gives
  // "2", with no decimal point.
  EXPECT_EQ("parameter /scale_linear = 'fast' (string) refused: not a number; using 2",
            refusalMessage("/scale_linear", fast, "not a number", formatNumber(2.0)));
  EXPECT_EQ("parameter /scale_linear = nan (double) refused: not a finite number; using 2",
            refusalMessage("/scale_linear", nan, "not a finite number", "2"));
  EXPECT_EQ("3 (int)", describeValue(three));
  EXPECT_EQ("true (bool)", describeValue(yes));
  EXPECT_EQ("a list of 2 (list)", describeValue(listOf(2)));
  // Of the 70 characters the first 60 are kept, and the dots stand inside the quotes.
  EXPECT_EQ("'" + std::string(60, 'a') + "...' (string)", describeValue(cut));
  EXPECT_EQ("'" + std::string(60, 'b') + "' (string)", describeValue(XmlRpcValue(std::string(60, 'b')))) << "60 are shown whole";
  EXPECT_EQ("0.2", formatNumber(0.2));
  EXPECT_EQ("0.3", formatNumber(0.1 + 0.2)) << "no digits of the binary rounding";
  // All ten digits must appear; a stream's default precision of six would print 2.14748e+09.
  EXPECT_EQ("2147483648", formatNumber(2147483648.0));
  EXPECT_EQ("-inf", formatNumber(-kInf));
}

}  // namespace
}  // namespace tavrel_kinect

/*
 * Pins down how a database value of any kind is turned into an integer or into text. Neither
 * conversion reports an error: null becomes 0 or empty text, and text that is no number becomes 0.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

#include "db/convert.h"

namespace vt::core {

using namespace db;

namespace {

// The whole text must be a number before its range matters: twenty nines clamp to the largest
// value, but with an x behind them give 0. Fractions are cut toward zero, so -2.9 gives -2.
TEST(DbConvertTest, ToInt64) {
  struct Case {
    Value in;
    int64_t want;
  };
  const Case cases[] = {
      {Value(), 0},
      {Value(int64_t{-7}), -7},
      {Value("12"), 12},
      {Value("+12"), 12},
      {Value("-12"), -12},
      {Value("12abc"), 0},
      {Value(" 12"), 0},  // no trimming
      {Value("12 "), 0},
      {Value(""), 0},
      {Value("+"), 0},
      {Value("9223372036854775807"), std::numeric_limits<int64_t>::max()},
      {Value("9223372036854775808"), std::numeric_limits<int64_t>::max()},
      {Value("-9223372036854775808"), std::numeric_limits<int64_t>::min()},
      {Value("-99999999999999999999"), std::numeric_limits<int64_t>::min()},
      {Value("99999999999999999999x"), 0},
      {Value(2.9), 2},
      {Value(-2.9), -2},
      {Value(1e300), std::numeric_limits<int64_t>::max()},
      {Value(true), 0},  // printed as "true", which is no number
  };
  for (const Case& c : cases) EXPECT_EQ(toInt64(c.in), c.want) << c.in.print();
}

// Doubles keep the digits needed to tell them apart and switch to an exponent from 1e6 up and
// below 0.0001: 100000 stays plain, 1e6 becomes 1e+06.
TEST(DbConvertTest, ToString) {
  struct Case {
    Value in;
    const char* want;
  };
  const Case cases[] = {
      {Value(), ""},
      {Value("text"), "text"},
      {Value(int64_t{-42}), "-42"},
      {Value(true), "true"},
      {Value(false), "false"},
      {Value(2.5), "2.5"},
      {Value(1e6), "1e+06"},
      {Value(1.5e-5), "1.5e-05"},
      {Value(100000.0), "100000"},
      {Value(123456789.0), "1.23456789e+08"},
      {Value(-0.0001), "-0.0001"},
      {Value(0.1), "0.1"},
      {Value(1.0 / 3), "0.3333333333333333"},
      {Value(12.5e-10), "1.25e-09"},
      {Value(1e21), "1e+21"},
      {Value(0.0), "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(toString(c.in), c.want) << c.in.print();
}

TEST(DbConvertTest, TimeIsPrintedInTheLocalZoneWithOffsetAndAbbreviation) {
  const char* previous = std::getenv("TZ");
  std::string saved = previous ? previous : "";
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(toString(Value(Time{1700000000})), "2023-11-14 22:13:20 +0000 UTC");
  setenv("TZ", "Asia/Shanghai", 1);
  tzset();
  EXPECT_EQ(toString(Value(Time{1700000000})), "2023-11-15 06:13:20 +0800 CST");
  if (previous) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    // Unset rather than set to empty text, which would mean UTC instead of the system's zone for
    // later tests.
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace
}  // namespace vt::core

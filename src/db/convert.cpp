/*
 * Turns a database value into text or a 64-bit integer without reporting failure: null and
 * unparsable input give an empty string or 0. Integers and doubles convert directly, while other
 * kinds go through their text into one strict decimal parser, which clamps instead of wrapping.
 */
#include "db/convert.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>

namespace vt::db {

namespace {

std::string printTime(Time t) {
  time_t secs = static_cast<time_t>(t.unix);
  struct tm local {};
  localtime_r(&secs, &local);
  char buf[96];
  size_t n = strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S %z %Z", &local);
  return std::string(buf, n);
}

}  // namespace

std::string toString(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null:
      return {};
    case Value::Kind::Time:
      return printTime(v.asTime());
    default:
      return v.print();
  }
}

int64_t parseInt64Clamped(std::string_view s) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i == s.size()) return 0;
  uint64_t magnitude = 0;
  bool overflow = false;
  // The limit of the magnitude: 2^63 for a negative number, 2^63-1 otherwise.
  const uint64_t limit = negative ? static_cast<uint64_t>(kMax) + 1 : static_cast<uint64_t>(kMax);
  for (; i < s.size(); ++i) {
    // One stray character, a space included, makes the whole text 0: "12a" gives 0, not 12.
    if (s[i] < '0' || s[i] > '9') return 0;
    if (overflow) continue;  // keep checking the syntax of the rest
    uint64_t digit = static_cast<uint64_t>(s[i] - '0');
    // Tests before multiplying, so the magnitude never passes the limit: after 922337203685477580,
    // a digit 8 overflows a positive number but still fits a negative one.
    if (magnitude > (limit - digit) / 10) {
      overflow = true;
    } else {
      magnitude = magnitude * 10 + digit;
    }
  }
  if (overflow) return negative ? kMin : kMax;
  // 2^63 has no positive int64_t to negate, so the minimum is returned directly.
  if (negative) return magnitude == static_cast<uint64_t>(kMax) + 1 ? kMin : -static_cast<int64_t>(magnitude);
  return static_cast<int64_t>(magnitude);
}

int64_t toInt64(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null:
      return 0;
    case Value::Kind::Int:
      return v.asInt();
    case Value::Kind::Double: {
      double d = std::trunc(v.asDouble());
      if (std::isnan(d)) return 0;
      // 2^63 is exact as a double and already out of range, hence >=; -2^63 still fits, hence the
      // strict < below.
      if (d >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
      if (d < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
      return static_cast<int64_t>(d);
    }
    case Value::Kind::String:
      return parseInt64Clamped(v.asString());
    default:
      return parseInt64Clamped(toString(v));
  }
}

}  // namespace vt::db

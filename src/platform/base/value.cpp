/*
 * Reads, tests, prints and compares a value that holds one of several kinds. The accessors never
 * fail: asking for a kind the value does not hold gives an empty or zero result, so callers can
 * read without checking first. truthy(), print() and operator== switch on kind() and then use the
 * matching accessor, and print() calls itself for the contents of lists and maps.
 */
#include "platform/base/value.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace vt {

namespace {
// Accessors return references to these when the kind does not match, so they must outlive the call
// and are shared by all values.
const std::string kEmptyString;
const List kEmptyList;
const Map kEmptyMap;
const Value kNull;

// Go's %v of a float: the shortest form that reads back, exponent form outside 1e-4..1e6.
std::string printDouble(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "+Inf" : "-Inf";
  if (d == 0) return std::signbit(d) ? "-0" : "0";
  char buf[40];
  int precision = 0;
  // Tries one significant digit, then two, and so on until the text reads back as d. The last try
  // has 17 digits, which is enough for any finite double, so buf holds an exact form even when the
  // loop runs out.
  for (; precision < 17; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*e", precision, d);
    if (std::strtod(buf, nullptr) == d) break;
  }
  std::string e(buf);  // [-]D[.DDD]e[+-]XX
  size_t ePos = e.find('e');
  int exponent = std::atoi(e.c_str() + ePos + 1);
  // 1234567 has exponent 6 and stays "1.234567e+06".
  if (exponent < -4 || exponent >= 6) return e;

  bool negative = e[0] == '-';
  std::string digits;
  for (size_t i = negative ? 1 : 0; i < ePos; ++i) {
    if (e[i] != '.') digits += e[i];
  }
  int point = exponent + 1;  // digits before the decimal point
  std::string out = negative ? "-" : "";
  // 0.00123 arrives as "1.23e-03": digits is "123" and point is -2, which gives "0." plus two
  // zeros plus "123".
  if (point <= 0) {
    out += "0." + std::string(static_cast<size_t>(-point), '0') + digits;
  } else if (point >= static_cast<int>(digits.size())) {
    // 1200 arrives as "1.2e+03": digits "12" with point 4 is padded with two zeros.
    out += digits + std::string(static_cast<size_t>(point) - digits.size(), '0');
  } else {
    // 12.5 has digits "125" and point 2, so the split falls after "12".
    out += digits.substr(0, static_cast<size_t>(point)) + "." + digits.substr(static_cast<size_t>(point));
  }
  return out;
}
}  // namespace

bool Value::asBool() const {
  if (auto p = std::get_if<bool>(&v_)) return *p;
  return false;
}
int64_t Value::asInt() const {
  if (auto p = std::get_if<int64_t>(&v_)) return *p;
  return 0;
}
double Value::asDouble() const {
  if (auto p = std::get_if<double>(&v_)) return *p;
  // Integers widen to double here, but asInt() does not convert the other way: it gives 0 for a
  // double.
  if (auto p = std::get_if<int64_t>(&v_)) return static_cast<double>(*p);
  return 0;
}
const std::string& Value::asString() const {
  if (auto p = std::get_if<std::string>(&v_)) return *p;
  return kEmptyString;
}
Time Value::asTime() const {
  if (auto p = std::get_if<Time>(&v_)) return *p;
  return {};
}
const List& Value::asList() const {
  if (auto p = std::get_if<std::shared_ptr<const List>>(&v_)) return **p;
  return kEmptyList;
}
const Map& Value::asMap() const {
  if (auto p = std::get_if<std::shared_ptr<const Map>>(&v_)) return **p;
  return kEmptyMap;
}

const Value& Value::operator[](std::string_view key) const {
  const Map& m = asMap();
  auto it = m.find(key);
  // A missing key and a value that is not a map both give the null value, so lookups can be
  // chained through absent levels.
  return it == m.end() ? kNull : it->second;
}

bool Value::truthy() const {
  switch (kind()) {
    case Kind::Null:
      return false;
    case Kind::Bool:
      return asBool();
    case Kind::Int:
      return asInt() != 0;
    case Kind::Double:
      return asDouble() != 0;
    case Kind::String:
      return !asString().empty();
    case Kind::Time:
      // A time at Unix second 0 counts as unset.
      return asTime().unix != 0;
    case Kind::List:
      return !asList().empty();
    case Kind::Map:
      return !asMap().empty();
    case Kind::Html:
      return !asHtml()->html.empty();
    case Kind::Script:
      return !asScript()->js.empty();
  }
  return false;
}

std::string Value::print() const {
  switch (kind()) {
    case Kind::Null:
      return "<nil>";
    case Kind::Bool:
      return asBool() ? "true" : "false";
    case Kind::Int:
      return std::to_string(asInt());
    case Kind::Double:
      return printDouble(asDouble());
    case Kind::String:
      return asString();
    case Kind::Time:
      return std::to_string(asTime().unix);
    case Kind::Html:
      return asHtml()->html;
    case Kind::Script:
      return asScript()->js;
    // Items are separated by spaces and strings are not quoted, so the text cannot be parsed back
    // reliably: 1 and "a b" print as "[1 a b]".
    case Kind::List: {
      std::string out = "[";
      bool first = true;
      for (const auto& v : asList()) {
        if (!first) out += ' ';
        first = false;
        out += v.print();
      }
      return out + "]";
    }
    case Kind::Map: {
      std::string out = "map[";
      bool first = true;
      for (const auto& [k, v] : asMap()) {
        if (!first) out += ' ';
        first = false;
        out += k + ":" + v.print();
      }
      return out + "]";
    }
  }
  return {};
}

bool Value::operator==(const Value& o) const {
  // Kinds must match, so the integer 1 and the double 1.0 are not equal.
  if (kind() != o.kind()) return false;
  switch (kind()) {
    // Lists and maps are held by shared_ptr, whose own comparison only tests for the same object;
    // comparing through the accessors looks at the contents.
    case Kind::List:
      return asList() == o.asList();
    case Kind::Map:
      return asMap() == o.asMap();
    default:
      return v_ == o.v_;
  }
}

}  // namespace vt

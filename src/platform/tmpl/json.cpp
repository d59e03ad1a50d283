/*
 * Appends a Value to a string as JSON, descending into lists and maps and writing each leaf in
 * place. Strings and map keys take one path that also escapes <, >, & and the characters U+2028
 * and U+2029, so that the text can sit inside an HTML script element. A number JSON can't express
 * makes the whole call return false, with whatever was already written left in out.
 */
#include "platform/tmpl/json.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vt::tmpl {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Length of the valid UTF-8 sequence at s[i], or 0.
size_t utf8Length(std::string_view s, size_t i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
  // A sequence cut off by the end of s is refused here, which keeps the reads below in bounds.
  if (n == 0 || i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k)
    if ((b(i + k) & 0xC0) != 0x80) return 0;
  // Refuses overlong forms and surrogates: ED A0 80 would be U+D800.
  if (n == 3 && ((c == 0xE0 && b(i + 1) < 0xA0) || (c == 0xED && b(i + 1) >= 0xA0))) return 0;
  // Refuses overlong forms and values past the last code point: F4 90 80 80 would be U+110000.
  if (n == 4 && ((c == 0xF0 && b(i + 1) < 0x90) || (c == 0xF4 && b(i + 1) >= 0x90))) return 0;
  return n;
}

void appendString(std::string_view s, std::string& out) {
  out += '"';
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          if (c < 0x20 || c == '<' || c == '>' || c == '&') {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    size_t n = utf8Length(s, i);
    if (n == 0) {
      out += "\\ufffd";
      ++i;
    } else if (n == 3 && c == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(s[i + 2]) == 0xA8 || static_cast<unsigned char>(s[i + 2]) == 0xA9)) {
      out += static_cast<unsigned char>(s[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      i += 3;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  out += '"';
}

// Shortest form that reads back exactly: fixed notation, or exponent form for very small or
// large magnitudes, as JSON encoders commonly write floats.
bool appendDouble(double d, std::string& out) {
  if (!std::isfinite(d)) return false;
  double a = std::fabs(d);
  // Zero is below 1e-6 too, so it is kept out to print as 0.
  bool exponent = a != 0 && (a < 1e-6 || a >= 1e21);
  char buf[64];
  // Adds decimals until the text parses back to d: 0.1 is tried as 0, then stops at 0.1.
  for (int prec = 0; prec <= 17; ++prec) {
    std::snprintf(buf, sizeof buf, exponent ? "%.*e" : "%.*f", prec, d);
    if (std::strtod(buf, nullptr) == d) break;
  }
  std::string s = buf;
  if (exponent) {
    // e-07 -> e-7
    size_t e = s.find('e');
    // Steps over the e and its sign; the loop leaves at least one digit.
    size_t digits = e + 2;
    while (digits + 1 < s.size() && s[digits] == '0') s.erase(digits, 1);
  }
  out += s;
  return true;
}

}  // namespace

bool appendJson(const Value& v, std::string& out) {
  switch (v.kind()) {
    case Value::Kind::Null: out += "null"; return true;
    case Value::Kind::Bool: out += v.asBool() ? "true" : "false"; return true;
    case Value::Kind::Int: out += std::to_string(v.asInt()); return true;
    case Value::Kind::Double: return appendDouble(v.asDouble(), out);
    case Value::Kind::Time: out += std::to_string(v.asTime().unix); return true;
    case Value::Kind::String: appendString(v.asString(), out); return true;
    case Value::Kind::Html: appendString(v.asHtml()->html, out); return true;
    case Value::Kind::Script: appendString(v.asScript()->js, out); return true;
    case Value::Kind::List: {
      out += '[';
      bool first = true;
      for (const auto& item : v.asList()) {
        if (!first) out += ',';
        first = false;
        // A list of 1 and NaN fails with "[1," already in out.
        if (!appendJson(item, out)) return false;
      }
      out += ']';
      return true;
    }
    case Value::Kind::Map: {
      out += '{';
      bool first = true;
      for (const auto& [key, item] : v.asMap()) {
        if (!first) out += ',';
        first = false;
        appendString(key, out);
        out += ':';
        if (!appendJson(item, out)) return false;
      }
      out += '}';
      return true;
    }
  }
  return false;
}

}  // namespace vt::tmpl

/*
 * Turns values into compact JSON text by appending to a string the caller owns. appendJSON picks
 * the form by the value's kind and calls itself for list items and, through appendMembers, for map
 * members, so nesting in the data becomes recursion depth. Maps and ordered member lists share
 * appendMembers, and keys and text values share appendJSONString, which keeps the escaping the
 * same in both places. The encode functions only wrap this with a fresh string.
 */
#include "platform/base/json_encode.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <ctime>

#include "platform/base/format.h"
#include "platform/base/utf8.h"

namespace vt {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendUnicodeEscape(std::string& out, unsigned code) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 0xf];
}

// Shortest text that reads back to the same double; exponent form only for very small or
// large magnitudes, as browsers' JSON.stringify does.
void appendDouble(std::string& out, double d) {
  if (!std::isfinite(d)) {
    out += "null";  // JSON has no form for these
    return;
  }
  double magnitude = std::fabs(d);
  // Zero is kept out of the exponent form explicitly, because it is also below 1e-6.
  bool exponent = magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21);
  // Large enough for both forms: fixed notation is used only below 1e21, so it has at most 21
  // digits before the point.
  char buf[64];
  auto res =
      std::to_chars(buf, buf + sizeof buf, d, exponent ? std::chars_format::scientific : std::chars_format::fixed);
  std::string text(buf, res.ptr);
  if (exponent) {
    // "1e-07" -> "1e-7"
    size_t e = text.find('e');
    // to_chars writes at least two exponent digits. Position e + 1 holds the sign and e + 2 the
    // first digit, so only a padding zero is removed and "1e+21" stays as it is.
    if (e != std::string::npos && e + 2 < text.size() && text[e + 2] == '0') text.erase(e + 2, 1);
  }
  out += text;
}

// RFC 3339 in the server's local time zone.
void appendTime(std::string& out, Time t) {
  std::time_t secs = static_cast<std::time_t>(t.unix);
  std::tm local{};
  localtime_r(&secs, &local);
  long offset = local.tm_gmtoff;
  std::string zone = "Z";
  // The sign is taken off before dividing so that hours and minutes both come out positive: an
  // offset of -12600 seconds gives "-03:30". A zero offset keeps the "Z".
  if (offset != 0) {
    char sign = offset < 0 ? '-' : '+';
    offset = offset < 0 ? -offset : offset;
    zone = strf("%c%02ld:%02ld", sign, offset / 3600, (offset % 3600) / 60);
  }
  out += strf("\"%04d-%02d-%02dT%02d:%02d:%02d%s\"", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
              local.tm_hour, local.tm_min, local.tm_sec, zone.c_str());
}

// Any range of (key, value) pairs, written in the range's order.
template <class Members>
void appendMembers(std::string& out, const Members& members) {
  out += '{';
  bool first = true;
  // Keys are not checked for duplicates: a range that repeats a key gets both members written. An
  // empty range gives "{}".
  for (const auto& [key, value] : members) {
    if (!first) out += ',';
    first = false;
    appendJSONString(out, key);
    out += ':';
    appendJSON(out, value);
  }
  out += '}';
}

}  // namespace

void appendJSONString(std::string& out, std::string_view s) {
  out += '"';
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        // Escaped so that text such as a closing script tag cannot end the element the JSON is
        // embedded in.
        case '<':
        case '>':
        case '&':
          appendUnicodeEscape(out, c);
          break;
        default:
          if (c < 0x20) {
            appendUnicodeEscape(out, c);
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    // Bytes from 0x80 up are taken a whole code point at a time, so a valid sequence is copied
    // unchanged.
    utf8::Decoded d = utf8::decode(s.substr(i));
    // The size tells an invalid byte from a real U+FFFD in the text, which takes three bytes and
    // is copied as it is.
    if (d.rune == utf8::kReplacement && d.size == 1) {
      out += "\\ufffd";  // invalid byte
    } else if (d.rune == 0x2028 || d.rune == 0x2029) {
      appendUnicodeEscape(out, d.rune);  // line terminators inside a script
    } else {
      out.append(s.substr(i, d.size));
    }
    i += d.size;
  }
  out += '"';
}

void appendJSONObject(std::string& out, const JSONMembers& members) { appendMembers(out, members); }

void appendJSON(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null:
      out += "null";
      return;
    case Value::Kind::Bool:
      out += v.asBool() ? "true" : "false";
      return;
    case Value::Kind::Int:
      out += std::to_string(v.asInt());
      return;
    case Value::Kind::Double:
      appendDouble(out, v.asDouble());
      return;
    case Value::Kind::String:
      appendJSONString(out, v.asString());
      return;
    case Value::Kind::Time:
      appendTime(out, v.asTime());
      return;
    // Markup and script values are written as ordinary JSON strings, with the same escaping.
    case Value::Kind::Html:
      appendJSONString(out, v.asHtml()->html);
      return;
    case Value::Kind::Script:
      appendJSONString(out, v.asScript()->js);
      return;
    case Value::Kind::List: {
      out += '[';
      bool first = true;
      for (const Value& item : v.asList()) {
        if (!first) out += ',';
        first = false;
        appendJSON(out, item);
      }
      out += ']';
      return;
    }
    case Value::Kind::Map:
      appendMembers(out, v.asMap());
      return;
  }
}

std::string encodeJSON(const Value& v) {
  std::string out;
  appendJSON(out, v);
  return out;
}

std::string encodeJSONObject(const JSONMembers& members) {
  std::string out;
  appendJSONObject(out, members);
  return out;
}

}  // namespace vt

/*
 * Expands a format by walking it byte by byte: formatValues copies plain text, reads each
 * directive into a Spec and hands the verb and the next argument to render. There the verb and the
 * value's type decide the body, and pad then applies the width. A directive that is cut off or has
 * no argument becomes marker text in the output, so the call has no error result.
 */
#include "core/i18n/format_values.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/base/utf8.h"

namespace vt {

namespace {

struct Spec {
  bool minus = false, plus = false, space = false, zero = false;
  int width = -1;
  int precision = -1;
};

// Width counts code points, not bytes. The minus flag wins over zero. Zeros go after a sign, so
// -42 in width 6 becomes -00042, and non-numeric bodies get spaces instead.
std::string pad(std::string body, const Spec& spec, bool numeric) {
  const size_t len = utf8::runeCount(body);
  if (spec.width < 0 || len >= static_cast<size_t>(spec.width)) return body;
  const size_t fill = spec.width - len;
  if (spec.minus) return body + std::string(fill, ' ');
  if (spec.zero && numeric) {
    const size_t signLen = !body.empty() && (body[0] == '-' || body[0] == '+' || body[0] == ' ') ? 1 : 0;
    return body.substr(0, signLen) + std::string(fill, '0') + body.substr(signLen);
  }
  return std::string(fill, ' ') + body;
}

std::string quote(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02x", c);
          out += buf;
        } else {
          // Bytes from 0x80 up pass unchanged, which keeps UTF-8 text intact.
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string signed64(int64_t v, const Spec& spec) {
  std::string digits = std::to_string(v);
  if (v >= 0 && spec.plus) return "+" + digits;
  if (v >= 0 && spec.space) return " " + digits;
  return digits;
}

// Only the sign flags and the precision go into fmt; the width is left to pad. The buffer bounds
// the result to 511 characters, so a very large precision is cut short.
std::string fixed(double d, const Spec& spec) {
  char fmt[16];
  std::snprintf(fmt, sizeof fmt, "%%%s%s.%df", spec.plus ? "+" : "", spec.space ? " " : "",
                spec.precision < 0 ? 6 : spec.precision);
  char buf[512];
  std::snprintf(buf, sizeof buf, fmt, d);
  return buf;
}

std::string hex(const Value& v) {
  char buf[32];
  if (v.isInt()) {
    const int64_t i = v.asInt();
    // Negating after the cast to unsigned avoids signed overflow for the smallest int64_t; -255
    // gives -ff.
    std::snprintf(buf, sizeof buf, i < 0 ? "-%llx" : "%llx",
                  static_cast<unsigned long long>(i < 0 ? -static_cast<unsigned long long>(i) : i));
    return buf;
  }
  // Other values are written byte by byte from their text: Az gives 417a.
  std::string out;
  for (unsigned char c : v.isString() ? v.asString() : v.print()) {
    std::snprintf(buf, sizeof buf, "%02x", c);
    out += buf;
  }
  return out;
}

std::string render(char verb, const Value& v, const Spec& spec) {
  switch (verb) {
    case 'd':
      if (v.isInt()) return pad(signed64(v.asInt(), spec), spec, true);
      break;
    case 'f':
    case 'F':
      if (v.isInt() || v.kind() == Value::Kind::Double) return pad(fixed(v.asDouble(), spec), spec, true);
      break;
    case 'x':
      return pad(hex(v), spec, true);
    case 'q':
      return pad(quote(v.isString() ? v.asString() : v.print()), spec, false);
    default:
      break;
  }
  // Reached by s, v and w, and by d or f given another type: the value's own text is printed, so
  // %d with a string shows the string.
  std::string text = v.print();
  if (verb == 's' && spec.precision >= 0) text = std::string(utf8::truncateRunes(text, spec.precision));
  return pad(std::move(text), spec, v.isInt());
}

// Reads a decimal number at format[i]; returns -1 when there is none.
int readNumber(std::string_view format, size_t& i) {
  int n = -1;
  // Stops once n reaches 100000, so the result is at most 999999 and n cannot overflow; further
  // digits stay in the format.
  while (i < format.size() && format[i] >= '0' && format[i] <= '9' && n < 100000) {
    n = (n < 0 ? 0 : n * 10) + (format[i] - '0');
    ++i;
  }
  return n;
}

}  // namespace

std::string formatValues(std::string_view format, const List& args) {
  std::string out;
  out.reserve(format.size());
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      out += format[i];
      continue;
    }
    if (++i >= format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    Spec spec;
    for (bool flags = true; flags && i < format.size(); ) {
      switch (format[i]) {
        case '-': spec.minus = true; ++i; break;
        case '+': spec.plus = true; ++i; break;
        case ' ': spec.space = true; ++i; break;
        case '0': spec.zero = true; ++i; break;
        case '#': ++i; break;  // alternate forms are not used by the packs
        default: flags = false;
      }
    }
    if (i < format.size() && format[i] == '[') {
      size_t j = i + 1;
      const int index = readNumber(format, j);
      if (j < format.size() && format[j] == ']' && index >= 1) {
        // %[2]s takes the second argument, and the next verb without an index then takes the
        // third.
        next = index - 1;
        i = j + 1;
      }
    }
    spec.width = readNumber(format, i);
    if (i < format.size() && format[i] == '.') {
      ++i;
      // A dot without digits means precision 0.
      spec.precision = std::max(readNumber(format, i), 0);
    }
    if (i >= format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    const char verb = format[i];
    if (verb == '%') {
      out += '%';
      continue;
    }
    if (next >= args.size()) {
      out += "%!";
      out += verb;
      out += "(MISSING)";
      continue;
    }
    out += render(verb, args[next++], spec);
  }
  return out;
}

}  // namespace vt

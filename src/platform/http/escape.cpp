/*
 * Converts text to and from the escaped forms of URLs and HTML. Both decoders share unescape and
 * differ only in whether '+' becomes a space; the encoders delegate to the base helpers.
 */
#include "platform/http/escape.h"

#include "platform/base/html_escape.h"
#include "platform/base/percent_encode.h"

namespace vt::http {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> unescape(std::string_view s, bool plusIsSpace) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%') {
      // Two characters must follow the '%': "%41" gives 4 * 16 + 1 = 65, 'A', while "%4" fails the
      // whole input.
      if (i + 2 >= s.size()) return std::nullopt;
      int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else if (c == '+' && plusIsSpace) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string queryEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  appendPercentEncoded(out, s, isUnreservedUrlByte, Space::AsPlus);
  return out;
}

std::optional<std::string> queryUnescape(std::string_view s) { return unescape(s, true); }
// A decoded "%2F" looks like a real slash, so split a path into segments before decoding.
std::optional<std::string> pathUnescape(std::string_view s) { return unescape(s, false); }

std::string htmlEscape(std::string_view s) { return escapeHtml(s, HtmlQuotes::BothNumeric); }

}  // namespace vt::http

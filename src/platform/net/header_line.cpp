#include "platform/net/header_line.h"

#include "platform/base/ascii.h"

namespace vt::net {

namespace {

// Only spaces and tabs surround a field value; CR and LF end the line.
std::string_view trimField(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<HeaderField> parseHeaderLine(std::string_view line) {
  if (isStatusLine(line)) return std::nullopt;
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return HeaderField{lowerAscii(trimField(line.substr(0, colon))), std::string(trimField(line.substr(colon + 1)))};
}

}  // namespace vt::net

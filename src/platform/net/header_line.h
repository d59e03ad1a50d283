#pragma once
// Reply header lines as libcurl hands them over, one "Name: value\r\n" at a time.
#include <optional>
#include <string>
#include <string_view>

namespace vt::net {

struct HeaderField {
  std::string name;   // in lower case
  std::string value;  // without the spaces and tabs around it
};

// Nothing for a status line, the blank line ending a block, or a line without a colon.
std::optional<HeaderField> parseHeaderLine(std::string_view line);

// A status line starts a new header block: after "100 Continue" or a redirect.
inline bool isStatusLine(std::string_view line) { return line.starts_with("HTTP/"); }

}  // namespace vt::net

#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vt::http {

// "Mon, 02 Jan 2006 15:04:05 GMT" for a Unix time in seconds.
std::string formatHttpDate(int64_t unixSeconds);
// Accepts that form, the RFC 850 form ("Monday, 02-Jan-06 15:04:05 GMT") and asctime's
// ("Mon Jan  2 15:04:05 2006").
std::optional<int64_t> parseHttpDate(std::string_view text);

}  // namespace vt::http

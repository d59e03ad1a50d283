#pragma once
// Unicode simple lower-casing, one code point at a time (no locale rules), so that the same
// text always gives the same key.
#include <string>
#include <string_view>

namespace vt::services {

// Invalid bytes come out as U+FFFD.
std::string lowerUnicode(std::string_view s);

}  // namespace vt::services

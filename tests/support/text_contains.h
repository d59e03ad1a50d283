#pragma once
// Whether a page, mail or reply text holds a part: for checks that name what they look for.
#include <string>
#include <string_view>

namespace vt::test {

inline bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace vt::test

#pragma once
// The mirror download links of an item: one URL per line. Lines are not checked to be URLs;
// the item page decides how to show them.
#include <string>
#include <string_view>
#include <vector>

namespace vt::services {

inline constexpr size_t kMaxMirrorLines = 12;

// Every trimmed non-empty line of the stored text, in order.
std::vector<std::string> SplitItemMirrorURLs(std::string_view stored);
// The same for a submitted form field, keeping at most the first 12 lines.
std::vector<std::string> ParseFormMirrorLines(std::string_view field);
// The text to store: trimmed non-empty entries, at most 12, joined with LF.
std::string JoinItemMirrorLines(const std::vector<std::string>& urls);

}  // namespace vt::services

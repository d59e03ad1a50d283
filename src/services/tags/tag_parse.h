#pragma once
// Tag keys and the comma-separated tag lists that authors type for items and articles.
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/value.h"

namespace vt::services {

inline constexpr size_t kMaxTagRunes = 32;
inline constexpr size_t kMaxItemTags = 20;
inline constexpr size_t kMaxArticleTags = 5;

// Trimmed, inner runs of white space as one space, lower-cased: equal keys are the same tag.
std::string NormalizeTagKey(std::string_view text);

// Two parallel lists in order of first appearance; every key is non-empty and distinct.
struct ParsedTags {
  std::vector<std::string> names;
  std::vector<std::string> keys;
};

// Fails with "tag_bad_len", "tag_bad_char" or "tag_too_many".
Result<ParsedTags> ParseItemTagsFromComma(std::string_view input);
Result<ParsedTags> ParseArticleTagsFromComma(std::string_view input);

// Tag rows are maps of "Tag" (display name) and "Key" (tag key).
Map makeTagRow(std::string tag, std::string key);

// The rows' display names as the form field shows them: "a, b".
std::string JoinTagsCommaForForm(const List& rows);

struct PipeTags {
  List rows;
  bool any = false;
};
// Rows from the "|"-joined name and key columns of an aggregating query.
PipeTags SplitTagsPipe(std::string_view namesPipe, std::string_view keysPipe);

}  // namespace vt::services

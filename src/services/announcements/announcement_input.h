#pragma once
// What an announcement form's title and body become when saved.
#include <string>
#include <string_view>

#include "platform/base/error.h"

namespace vt::services {

inline constexpr std::size_t kAnnouncementTitleMaxRunes = 200;
inline constexpr std::size_t kAnnouncementBodyMaxBytes = 200000;

// Plain text: tags removed, character references decoded, trimmed, at most 200 runes.
// "标题不能为空" when nothing is left.
Result<std::string> normalizeAnnouncementTitle(std::string_view title);
// Sanitised HTML with some text in it; "正文过长" or "正文不能为空" otherwise.
Result<std::string> normalizeAnnouncementBody(std::string_view body);

}  // namespace vt::services

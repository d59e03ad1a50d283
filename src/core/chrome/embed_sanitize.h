#pragma once
// Rules for the administrator's head and footer HTML embeds.
#include <string>
#include <string_view>

#include "platform/base/error.h"

namespace vt::core {

inline constexpr std::size_t kCustomMetaMaxBytes = 8192;
inline constexpr std::size_t kCustomFooterMaxBytes = 32768;

// Forbidden elements, inline handlers, script/data addresses and off-site resource schemes.
Status validateCustomHTMLMarkup(std::string_view html);
Status validateCustomHTMLResourceURLs(std::string_view html);
// Length (bytes), NUL bytes, then the markup rules; an empty text passes.
Status validateCustomHTMLCommon(std::string_view html, std::size_t maxBytes);

// Only meta and link tags and comments, returned one tag per line.
Result<std::string> SanitizeCustomMetaHTML(std::string_view html);
// Free markup and scripts, with the markup rules applied outside script bodies; the trimmed text.
Result<std::string> SanitizeCustomFooterHTML(std::string_view html);

}  // namespace vt::core

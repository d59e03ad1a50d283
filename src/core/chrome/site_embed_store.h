#pragma once
// The administrator's head and footer HTML: the state file cache/site_embed.json (relative to
// the working directory, the project root) and the copy every page reads.
#include <string>
#include <string_view>
#include <utility>

#include "platform/base/error.h"
#include "platform/base/value.h"

namespace vt::core {

inline constexpr const char* kSiteEmbedFile = "cache/site_embed.json";

// Fills the in-memory copy from the state file. A missing file means no embeds; an unreadable
// or broken one is logged as a warning and treated as empty, so it never stops start-up.
void LoadSiteEmbedCache();

// (head HTML, footer HTML).
std::pair<std::string, std::string> GetSiteEmbed();

// Validates both texts, replaces the state file and then the in-memory copy; a failure changes
// neither.
Status SaveSiteEmbed(std::string_view metaHTML, std::string_view footerHTML);

// CustomHeadHTML, CustomFooterHTML (trusted HTML, when set) and ShowCustomFooterEmbed.
void ApplySiteEmbedToTemplate(Map& page);
bool showCustomFooterEmbedForPage(std::string_view pageName);

}  // namespace vt::core

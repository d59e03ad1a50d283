#pragma once
// The managed favicon: its file under cache/favicon beside the configuration file, its address
// and revision in the configuration, and the link every page carries.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "core/config/config.h"
#include "db/sql_runner.h"
#include "platform/base/error.h"
#include "platform/base/value.h"

namespace vt::core {

inline constexpr std::string_view kFaviconWebPrefix = "/cache/favicon/";

// The managed file name an address names, or empty text.
std::string faviconWebName(std::string_view address);

// Writes the accepted bytes as favicon_<unix-ns><ext>; the address of the new file.
Result<std::string> SaveFaviconFile(std::string_view data);
// Stores the (reduced) address and the revision as the site's page settings in db (see
// core/settings/page_settings.h).
[[nodiscard]] Status SaveFaviconSettings(db::SqlRunner& db, std::string_view address, int64_t revision);
// Deletes the managed file the address names; failures are ignored.
void RemoveFaviconFile(std::string_view address);
std::string FaviconAbsPath(std::string_view address);

// What the page head links to for a favicon address and revision as the configuration stores
// them: the href ("/favicon.ico", versioned by a stamped revision), the MIME type and the managed
// address (empty for the built-in icon).
struct FaviconLink {
  std::string href;
  std::string type;
  std::string url;
};
FaviconLink faviconLinkOf(std::string_view address, int64_t revision);

// The same parts of the configuration's favicon (null: the built-in icon).
std::string EffectiveFaviconURL(const Config* config);
std::string FaviconPublicHref(const Config* config);
std::string FaviconMIMEForPath(std::string_view path);
// (href, MIME type) for the page head.
std::pair<std::string, std::string> FaviconHrefForHTML(const Config* config);

// FaviconHref, FaviconType, FaviconURL and FaviconCustom of the page data.
void applyFaviconToTemplate(Map& page, const Config* config);

}  // namespace vt::core

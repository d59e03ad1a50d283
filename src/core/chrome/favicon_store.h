#pragma once
// The managed favicon: its file under cache/favicon beside the configuration file, its address
// and revision in the configuration, and the link every page carries.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/base/error.h"
#include "platform/base/value.h"

namespace vt {

inline constexpr std::string_view kFaviconWebPrefix = "/cache/favicon/";

// The managed file name an address names, or empty text.
std::string faviconWebName(std::string_view address);

// Writes the accepted bytes as favicon_<unix-ns><ext>; the address of the new file.
Result<std::string> SaveFaviconFile(std::string_view data);
// Stores the (reduced) address and the revision in the configuration.
Status SaveFaviconSettings(std::string_view address, int64_t revision);
// Deletes the managed file the address names; failures are ignored.
void RemoveFaviconFile(std::string_view address);
std::string FaviconAbsPath(std::string_view address);

std::string EffectiveFaviconURL();
std::string FaviconPublicHref();
std::string FaviconMIMEForPath(std::string_view path);
// (href, MIME type) for the page head.
std::pair<std::string, std::string> FaviconHrefForHTML();

// FaviconHref, FaviconType, FaviconURL and FaviconCustom of the page data.
void applyFaviconToTemplate(Map& page);

}  // namespace vt

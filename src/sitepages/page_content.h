#pragma once
// The texts of the public pages: a language-pack file per locale and page (deployment files,
// never written) and an administrator's overlay per locale and page under cache/public_pages.
// Nothing is cached: every call reads its files again, so a save shows on the next request.
#include <array>
#include <string>
#include <string_view>

#include "core/i18n/json_string_map.h"
#include "platform/base/error.h"

namespace vt::sitepages {

using PageContent = core::StringMap;

inline constexpr std::array<std::string_view, 4> kPublicPageKeys{"page.title", "page.body", "page.description",
                                                                 "page.keywords"};
inline constexpr std::size_t kPublicPageTitleMaxChars = 120;
inline constexpr std::size_t kPublicPageBodyMaxBytes = 32768;

// cache/public_pages/<locale>/<stem>.json and language/<locale>/public/<stem>.json. The locale
// falls back to the fallback locale when it names no pack. Callers pass overlay stems only.
std::string PublicPageOverlayPath(std::string_view locale, std::string_view stem);
std::string publicPageLanguagePath(std::string_view locale, std::string_view stem);

// A flat JSON object of strings; a missing, unreadable or malformed file reads as empty.
PageContent readJSONStringMap(const std::string& path);

// The language text of one locale with its overlay written over it, the four page keys always
// present; empty for a stem that is no public page.
PageContent EffectivePublicPageContent(std::string_view locale, std::string_view stem);
// What a visitor sees: as above, with blank page keys filled from the fallback locale.
PageContent ResolvePublicPageContent(std::string_view locale, std::string_view stem);
// The stem is a public page and its overlay file exists for the locale.
bool PublicPageOverlayConfigured(std::string_view locale, std::string_view stem);

// The title and body limits; the messages are the fixed Chinese texts.
Status ValidatePublicPageValues(const PageContent* values);
// Writes the locale's overlay: the four page keys trimmed, replacing the file atomically.
Status SavePublicPageOverlay(std::string_view locale, std::string_view stem, const PageContent* values);
// Removes the locale's overlay; a missing one is no error.
Status DeletePublicPageOverlay(std::string_view locale, std::string_view stem);

}  // namespace vt::sitepages

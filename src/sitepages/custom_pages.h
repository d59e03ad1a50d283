#pragma once
// The administrator's own public pages: the list file cache/site_pages_custom.json with a
// load-once copy in memory, the stem rules, and creation and removal of a page together with
// its footer link and its texts.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"

namespace vt::sitepages {

inline constexpr const char* kSitePagesCustomFile = "cache/site_pages_custom.json";
inline constexpr std::size_t kCustomPagesMax = 20;
inline constexpr std::size_t kCustomPageStemMaxChars = 32;
inline constexpr std::size_t kCustomPageLabelMaxChars = 64;

struct SitePageCustomItem {
  std::string Stem;   // normalised
  std::string Label;  // trimmed; blank means the stem
  int64_t Sort = 0;

  bool operator==(const SitePageCustomItem&) const = default;
};

// Trimmed and lower-cased.
std::string normalizeCustomStem(std::string_view stem);
// The first rule the normalised stem breaks (English texts), or none.
Status ValidateCustomPublicPageStem(std::string_view stem);

// A copy of the list; the first call of the process reads the file.
std::vector<SitePageCustomItem> LoadSitePagesCustom();

// Lets the footer navigation and the page stems see the custom pages; called at start-up.
void InstallCustomPublicPagesHook();

// Adds the page, its footer link and its first texts in the locale; see the error texts there.
Status CreateCustomPublicPage(std::string_view stem, std::string_view label, std::string_view locale);
// Removes the page, its footer link and its overlays in every locale.
Status DeleteCustomPublicPage(std::string_view stem);

// Forgets the in-memory list so the next read loads the file again (tests).
void resetSitePagesCustomCacheForTest();

}  // namespace vt::sitepages

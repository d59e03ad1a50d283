#pragma once
// The footer navigation list: the state file cache/site_pages_nav.json (relative to the working
// directory, the project root) and the normalised copy every page reads.
#include <string_view>
#include <vector>

#include "core/chrome/footer_nav_rules.h"
#include "platform/base/value.h"

namespace vt::core {

inline constexpr const char* kSitePagesNavFile = "cache/site_pages_nav.json";

// A copy of the list; the first call loads the file (the defaults when it is missing or broken).
std::vector<SitePageNavItem> LoadSitePagesNav();
// Normalises the list, replaces the state file and then the in-memory list.
Status SaveSitePagesNav(const std::vector<SitePageNavItem>& items);

// The links of the enabled entries, in list order.
std::vector<FooterNavLink> ResolveFooterNavLinks(std::string_view locale);
// The links as page data: a list of maps with Stem, Label, URL and External.
List footerNavLinksValue(const std::vector<FooterNavLink>& links);

// Forgets the in-memory list so the next read loads the file again (tests).
void resetSitePagesNavCacheForTest();

}  // namespace vt::core

#pragma once
// The footer's list of public-page links: entries, defaults, address rules and ordering.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"

namespace vt::core {

inline constexpr std::size_t kFooterLabelMaxChars = 64;

struct SitePageNavItem {
  std::string Stem;
  bool Enabled = false;
  std::string Label;  // empty for the default text
  std::string URL;
  int64_t Sort = 0;  // 0: by position

  bool operator==(const SitePageNavItem&) const = default;
};

struct FooterNavLink {
  std::string Stem;
  std::string Label;
  std::string URL;
  bool External = false;

  bool operator==(const FooterNavLink&) const = default;
};

// One enabled entry per page, sorted 10, 20, 30, ... in page order.
std::vector<SitePageNavItem> defaultSitePageNavItems();

// The site path or http(s) address to link; errors for script schemes, traversal, markup
// characters, hostless addresses and anything else. Blank gives the page's own path.
Result<std::string> normalizeSitePageNavURL(std::string_view address, std::string_view stem);

// Exactly one entry per existing page, unknown stems dropped, sorted by Sort then stem.
Result<std::vector<SitePageNavItem>> normalizeSitePageNavItems(const std::vector<SitePageNavItem>& items);

// The custom page's label, or the pack text "footer_link_<stem>" of the locale, or the stem.
std::string defaultFooterLabel(std::string_view stem, std::string_view locale);

// The link an enabled entry resolves to.
FooterNavLink resolveFooterNavLink(const SitePageNavItem& item, std::string_view locale);

}  // namespace vt::core

/*
 * Turns footer entries into a complete, ordered list with one item per editable page, and a single
 * item into a link for a locale. Normalising skips unknown stems and adds missing pages, but one
 * bad label or address rejects the whole list. A blank label stays blank in the list and is filled
 * in by resolveFooterNavLink, so the shown text follows the visitor's locale. The position numbers
 * come in steps of ten and decide the final order.
 */
#include "core/chrome/footer_nav_rules.h"

#include <algorithm>
#include <map>

#include "core/chrome/public_page_stems.h"
#include "core/i18n/catalog.h"
#include "platform/base/ascii.h"
#include "platform/base/utf8.h"

namespace vt::core {

namespace {

bool hasHTTPScheme(std::string_view address) {
  std::string lower = lowerAscii(address.substr(0, 8));
  return lower.starts_with("http://") || lower.starts_with("https://");
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool hasControlByte(std::string_view s) {
  // Without the cast, a signed char from a UTF-8 sequence would be negative and count as a control
  // byte.
  return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// The host of an absolute http(s) address, checked the way a URL parser would: no control
// bytes anywhere, a numeric port, and no characters that cannot appear in a host name.
bool hasValidHost(std::string_view address) {
  if (hasControlByte(address)) return false;
  // Relies on the caller having found an http(s) scheme; without "://" in the text the offset
  // would be meaningless.
  std::string_view rest = address.substr(address.find("://") + 3);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority;
  // An IPv6 address contains colons itself, so the bracketed form is handled before the search for
  // a port. Only nothing or a colon with digits may follow the bracket.
  if (host.starts_with('[')) {
    std::size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    std::string_view after = host.substr(close + 1);
    if (!after.empty() && (!after.starts_with(':') || !std::all_of(after.begin() + 1, after.end(), isDigit)))
      return false;
    // Refuses empty brackets: in "[]" the closing one is at index 1.
    return close > 1;
  }
  if (std::size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    std::string_view port = host.substr(colon + 1);
    // True for an empty port as well, so "host:" is accepted.
    if (!std::all_of(port.begin(), port.end(), isDigit)) return false;
    host = host.substr(0, colon);
  }
  if (host.empty()) return false;
  return host.find_first_of(" <>\"'{}|\\^`") == std::string_view::npos;
}

// Indexes 0, 1 and 2 give 10, 20 and 30, which leaves room to place an item between two others.
int64_t positionSort(std::size_t i) { return static_cast<int64_t>(10 * (i + 1)); }

SitePageNavItem defaultItem(const std::string& stem, std::size_t position) {
  return SitePageNavItem{stem, true, IsCustomPublicPageStem(stem) ? CustomPublicPageLabel(stem) : "",
                         PublicPagePath(stem), positionSort(position)};
}

}  // namespace

std::vector<SitePageNavItem> defaultSitePageNavItems() {
  std::vector<std::string> stems = AllEditablePublicPageStems();
  std::vector<SitePageNavItem> items;
  items.reserve(stems.size());
  for (std::size_t i = 0; i < stems.size(); ++i) items.push_back(defaultItem(stems[i], i));
  return items;
}

Result<std::string> normalizeSitePageNavURL(std::string_view address, std::string_view stem) {
  std::string_view t = utf8::trimSpace(address);
  if (t.empty()) return PublicPagePath(stem);
  std::string lower = lowerAscii(t);
  // These schemes get a message of their own; others, such as "ftp:", reach the general error at
  // the end.
  if (lower.starts_with("javascript:") || lower.starts_with("data:") || lower.starts_with("vbscript:"))
    return fail("unsafe url scheme");
  if (hasHTTPScheme(t)) {
    if (!hasValidHost(t)) return fail("invalid external url");
    return std::string(t);
  }
  if (t.starts_with('/')) {
    // Refuses two dots anywhere in the text, so "/a..b" fails as well as "/../b".
    if (t.find("..") != std::string_view::npos) return fail("url path traversal denied");
    if (t.find_first_of(" \t\r\n<>\"'") != std::string_view::npos) return fail("invalid url characters");
    return std::string(t);
  }
  return fail("url must start with / or http(s)://");
}

Result<std::vector<SitePageNavItem>> normalizeSitePageNavItems(const std::vector<SitePageNavItem>& items) {
  std::map<std::string, SitePageNavItem, std::less<>> kept;
  for (const SitePageNavItem& given : items) {
    std::string stem(utf8::trimSpace(given.Stem));
    // Skipped before the label and address are checked, so an unknown entry can't make the list
    // fail.
    if (!IsPublicPageOverlayStem(stem)) continue;
    std::string label(utf8::trimSpace(given.Label));
    // Counts characters, not bytes, so a Chinese label has the same limit as a Latin one.
    if (utf8::runeCount(label) > kFooterLabelMaxChars) return fail("label too long");
    auto url = normalizeSitePageNavURL(given.URL, stem);
    if (!url) return std::unexpected(url.error());
    // When a stem is given twice, the later entry replaces the earlier one.
    kept[stem] = SitePageNavItem{stem, given.Enabled, std::move(label), std::move(*url), given.Sort};
  }

  std::vector<std::string> stems = AllEditablePublicPageStems();
  std::vector<SitePageNavItem> out;
  out.reserve(stems.size());
  for (std::size_t i = 0; i < stems.size(); ++i) {
    auto it = kept.find(stems[i]);
    if (it == kept.end()) {
      out.push_back(defaultItem(stems[i], i));
      continue;
    }
    SitePageNavItem item = it->second;
    // Zero means that no position was chosen; the item takes its default place, for example 30 at
    // index 2.
    if (item.Sort == 0) item.Sort = positionSort(i);
    out.push_back(std::move(item));
  }
  std::stable_sort(out.begin(), out.end(), [](const SitePageNavItem& a, const SitePageNavItem& b) {
    if (a.Sort != b.Sort) return a.Sort < b.Sort;
    // Equal positions are ordered by stem, so the result doesn't depend on the order in which the
    // items were given.
    return a.Stem < b.Stem;
  });
  return out;
}

std::string defaultFooterLabel(std::string_view stem, std::string_view locale) {
  if (IsCustomPublicPageStem(stem)) return CustomPublicPageLabel(stem);
  std::string key = "footer_link_" + std::string(stem);
  std::string text(utf8::trimmedCopy(TLocale(locale, key)));
  // Text equal to the key is treated as a missing translation, and the stem is shown instead.
  if (!text.empty() && text != key) return text;
  return std::string(stem);
}

FooterNavLink resolveFooterNavLink(const SitePageNavItem& item, std::string_view locale) {
  std::string label(utf8::trimSpace(item.Label));
  if (label.empty()) label = defaultFooterLabel(item.Stem, locale);
  std::string url(utf8::trimSpace(item.URL));
  // Repeats the blank-address default, so an item that was not normalised still gets a link.
  if (url.empty()) url = PublicPagePath(item.Stem);
  bool external = hasHTTPScheme(url);
  return FooterNavLink{item.Stem, std::move(label), std::move(url), external};
}

}  // namespace vt::core

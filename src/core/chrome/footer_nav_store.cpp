/*
 * Keeps one process-wide copy of the footer list behind a reader/writer lock and mirrors it to a
 * JSON state file. The first read fills the copy from disk; later reads only copy it out under the
 * shared lock. A save runs the other way: normalise, encode, write the file, then swap the copy.
 * Whichever way a list arrives, it is either the default list or one that
 * normalizeSitePageNavItems has accepted.
 */
#include "core/chrome/footer_nav_store.h"

#include <mutex>
#include <optional>
#include <shared_mutex>

#include "core/chrome/json_fields.h"
#include "core/chrome/state_file.h"
#include "platform/base/json_encode.h"

namespace vt::core {

namespace {

struct NavState {
  std::shared_mutex lock;
  std::optional<std::vector<SitePageNavItem>> items;  // empty until first loaded
};

NavState& navState() {
  static NavState s;
  return s;
}

// A missing or null "items" gives an empty list rather than an error, while a single malformed
// entry fails the whole text, which the loader answers with the defaults.
Result<std::vector<SitePageNavItem>> parseNavFile(std::string_view text) {
  auto obj = json_fields::parseObject(text);
  if (!obj) return std::unexpected(obj.error());
  std::vector<SitePageNavItem> items;
  const boost::json::value* list = json_fields::member(*obj, "items");
  if (!list || list->is_null()) return items;
  if (!list->is_array()) return fail("items: not a list");
  for (const boost::json::value& v : list->as_array()) {
    if (!v.is_object()) return fail("items: entry is not an object");
    const boost::json::object& o = v.as_object();
    SitePageNavItem item;
    // All five reads run, in the order written, before the loop looks at the first status, so the
    // error passed on is that of the earliest bad field. Absent fields keep the defaults of
    // SitePageNavItem.
    for (Status st : {json_fields::readString(o, "stem", item.Stem), json_fields::readBool(o, "enabled", item.Enabled),
                      json_fields::readString(o, "label", item.Label), json_fields::readString(o, "url", item.URL),
                      json_fields::readInt(o, "sort", item.Sort)})
      if (!st) return std::unexpected(st.error());
    items.push_back(std::move(item));
  }
  return items;
}

std::vector<SitePageNavItem> loadSitePagesNavFromDisk() {
  auto text = readStateFile(kSitePagesNavFile);
  if (!text) return defaultSitePageNavItems();
  auto parsed = parseNavFile(*text);
  if (!parsed) return defaultSitePageNavItems();
  auto normalized = normalizeSitePageNavItems(*parsed);
  return normalized ? std::move(*normalized) : defaultSitePageNavItems();
}

std::string encodeNavFile(const std::vector<SitePageNavItem>& items) {
  std::string out = "{\"items\":[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    const SitePageNavItem& item = items[i];
    if (i) out += ',';
    appendJSONObject(out, {{"stem", item.Stem},
                           {"enabled", item.Enabled},
                           {"label", item.Label},
                           {"url", item.URL},
                           {"sort", item.Sort}});
  }
  out += "]}";
  return indentJSON(out);
}

}  // namespace

std::vector<SitePageNavItem> LoadSitePagesNav() {
  NavState& s = navState();
  {
    std::shared_lock lock(s.lock);
    if (s.items) return *s.items;
  }
  // A shared lock cannot be upgraded, so it is released first. Another thread may load or save in
  // that gap, hence the second test of items under the exclusive lock.
  std::unique_lock lock(s.lock);
  if (!s.items) s.items = loadSitePagesNavFromDisk();
  return *s.items;
}

Status SaveSitePagesNav(const std::vector<SitePageNavItem>& items) {
  auto normalized = normalizeSitePageNavItems(items);
  if (!normalized) return std::unexpected(normalized.error());
  std::string data = encodeNavFile(*normalized);
  NavState& s = navState();
  std::unique_lock lock(s.lock);
  // Writing under the exclusive lock keeps file and memory in step when two saves overlap. A
  // failed write returns before the copy changes, so readers go on seeing the previous list.
  if (auto st = writeStateFile(kSitePagesNavFile, data, 0644); !st) return st;
  s.items = std::move(*normalized);
  countShownStateSave();
  return {};
}

std::vector<FooterNavLink> ResolveFooterNavLinks(std::string_view locale) {
  std::vector<FooterNavLink> links;
  for (const SitePageNavItem& item : LoadSitePagesNav())
    if (item.Enabled) links.push_back(resolveFooterNavLink(item, locale));
  return links;
}

List footerNavLinksValue(const std::vector<FooterNavLink>& links) {
  List out;
  out.reserve(links.size());
  for (const FooterNavLink& link : links)
    out.emplace_back(Map{{"Stem", link.Stem}, {"Label", link.Label}, {"URL", link.URL}, {"External", link.External}});
  return out;
}

void resetSitePagesNavCacheForTest() {
  std::unique_lock lock(navState().lock);
  navState().items.reset();
}

}  // namespace vt::core

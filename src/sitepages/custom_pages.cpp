/*
 * Keeps the list of custom pages in a JSON state file and an in-memory copy, and changes it by
 * copy, edit, write, swap. Creation and deletion hold the changes mutex for the whole sequence,
 * while the list's own lock is held just to load, copy or swap. The order is changes first, then
 * lock; LoadSitePagesCustom takes lock itself and must not be called with it held. The list is
 * saved before the footer links and overlay texts, so it decides whether a page exists.
 */
#include "sitepages/custom_pages.h"

#include <re2/re2.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>

#include "core/chrome/footer_nav_store.h"
#include "core/chrome/json_fields.h"
#include "core/chrome/public_page_stems.h"
#include "core/chrome/state_file.h"
#include "core/i18n/locale_code.h"
#include "platform/base/ascii.h"
#include "platform/base/json_encode.h"
#include "platform/base/log.h"
#include "platform/base/utf8.h"
#include "sitepages/page_content.h"

namespace vt::sitepages {

using namespace vt::core;

namespace {

namespace fs = std::filesystem;

// Every single-segment address the site answers itself, and the state and asset trees.
const std::set<std::string, std::less<>>& reservedStems() {
  static const std::set<std::string, std::less<>> stems{
      "admin",  "api",      "login",    "register",    "logout",        "install",     "static", "template", "assets",
      "cache",  "data",     "language", "filestore",   "announcements", "search",      "user",   "users",    "share",
      "oauth",  "captcha",  "source",   "articles",    "article",       "soft",        "item",   "tag",      "category",
      "lang",   "database", "page",     "favicon.ico", "robots.txt",    "sitemap.xml", "widget", "sdk",      "health",
      "status", "help",     "terms",    "privacy",     "contact",       "about"};
  return stems;
}

const RE2& stemPattern() {
  // One letter plus 1 to 31 more characters gives 2 to 32 in total, the upper end agreeing with
  // kCustomPageStemMaxChars. "a" fails, "a1" passes.
  static const RE2 pattern("^[a-z][a-z0-9-]{1,31}$");
  return pattern;
}

struct CustomState {
  std::shared_mutex lock;
  // Guarded by lock. No value means not loaded yet; an empty vector means loaded with no pages,
  // and is not read from disk again.
  std::optional<std::vector<SitePageCustomItem>> items;
  std::mutex changes;  // one creation or deletion at a time, from the copy to the last step
};

CustomState& customState() {
  static CustomState s;
  return s;
}

void sortItems(std::vector<SitePageCustomItem>& items) {
  std::stable_sort(items.begin(), items.end(), [](const SitePageCustomItem& a, const SitePageCustomItem& b) {
    // Equal sort numbers fall back to the stem, so the order does not depend on how the file lists
    // the items.
    return a.Sort != b.Sort ? a.Sort < b.Sort : a.Stem < b.Stem;
  });
}

// All or nothing: one entry that is neither object nor null, or one field its reader rejects,
// discards the whole list. A null entry becomes a blank item, which the loader then drops because
// an empty stem fails validation.
std::vector<SitePageCustomItem> parseCustomFile(std::string_view text) {
  auto obj = json_fields::parseObject(text);
  if (!obj) return {};
  const boost::json::value* list = json_fields::member(*obj, "items");
  if (!list || !list->is_array()) return {};
  std::vector<SitePageCustomItem> raw;
  for (const boost::json::value& v : list->as_array()) {
    if (v.is_null()) {
      raw.emplace_back();
      continue;
    }
    if (!v.is_object()) return {};
    SitePageCustomItem item;
    const boost::json::object& o = v.as_object();
    for (Status st : {json_fields::readString(o, "stem", item.Stem), json_fields::readString(o, "label", item.Label),
                      json_fields::readInt(o, "sort", item.Sort)})
      if (!st) return {};
    raw.push_back(std::move(item));
  }
  return raw;
}

// Applies the stem rules again to what the file holds, because its contents may not have come from
// CreateCustomPublicPage. Entries that break a rule are skipped one by one, without failing the
// load.
std::vector<SitePageCustomItem> loadSitePagesCustomFromDisk() {
  auto text = readStateFile(kSitePagesCustomFile);
  if (!text) return {};
  std::vector<SitePageCustomItem> items;
  std::set<std::string, std::less<>> seen;
  for (SitePageCustomItem& item : parseCustomFile(*text)) {
    item.Stem = normalizeCustomStem(item.Stem);
    // Normalising comes first so that "News" and "news " count as duplicates. The first in file
    // order wins, whatever its sort number, and an invalid stem never enters the seen set.
    if (!ValidateCustomPublicPageStem(item.Stem) || !seen.insert(item.Stem).second) continue;
    item.Label = std::string(utf8::truncateRunes(utf8::trimSpace(item.Label), kCustomPageLabelMaxChars));
    items.push_back(std::move(item));
  }
  sortItems(items);
  return items;
}

std::string encodeCustomFile(const std::vector<SitePageCustomItem>& items) {
  std::string out = "{\"items\":[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    appendJSONObject(out, {{"stem", items[i].Stem}, {"label", items[i].Label}, {"sort", items[i].Sort}});
  }
  out += "]}";
  return indentJSON(out);
}

// Writes the file, then swaps the in-memory list; a failed write changes neither.
Status persistSitePagesCustom(const std::vector<SitePageCustomItem>& items) {
  if (auto st = writeStateFile(kSitePagesCustomFile, encodeCustomFile(items), 0644); !st) return st;
  {
    // Taken only after the disk write, so readers go on getting the old list while the file is
    // being written.
    std::unique_lock lock(customState().lock);
    customState().items = items;
  }
  countShownStateSave();
  return {};
}

// Tries the same file name in each directory below cache/public_pages, one per locale. An absent
// tree sets ec and ends the loop before it starts, and a file that cannot be removed does not stop
// the others.
void removeOverlaysOf(const std::string& stem) {
  std::error_code ec;
  for (fs::directory_iterator it("cache/public_pages", ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeErr;
    if (!it->is_directory(typeErr)) continue;
    std::error_code ignored;
    fs::remove(it->path() / (stem + ".json"), ignored);
  }
}

}  // namespace

std::string normalizeCustomStem(std::string_view stem) { return lowerAscii(utf8::trimSpace(stem)); }

Status ValidateCustomPublicPageStem(std::string_view stem) {
  const std::string s = normalizeCustomStem(stem);
  if (s.empty()) return fail("page stem is required");
  // Tested before the pattern, which would also refuse 33 letters but with a message about the
  // allowed characters.
  if (utf8::runeCount(s) > kCustomPageStemMaxChars) return fail("page stem too long");
  if (!RE2::FullMatch(s, stemPattern()))
    return fail("page stem must be lowercase letters, digits, hyphen; start with a letter");
  if (reservedStems().contains(s)) return fail("page stem is reserved");
  return {};
}

std::vector<SitePageCustomItem> LoadSitePagesCustom() {
  CustomState& s = customState();
  {
    std::shared_lock lock(s.lock);
    if (s.items) return *s.items;
  }
  std::unique_lock lock(s.lock);  // concurrent first callers wait for the one load
  // Tested again because another thread may have loaded or replaced the list between the release
  // of the shared lock and this one. Loading unconditionally would read the file twice.
  if (!s.items) s.items = loadSitePagesCustomFromDisk();
  return *s.items;
}

void InstallCustomPublicPagesHook() {
  SetCustomPublicPagesSource([] {
    std::vector<CustomPublicPage> pages;
    // The items can be moved from because LoadSitePagesCustom returns a copy; the shared list is
    // untouched.
    for (SitePageCustomItem& item : LoadSitePagesCustom())
      pages.push_back({std::move(item.Stem), std::move(item.Label)});
    return pages;
  });
}

Status CreateCustomPublicPage(std::string_view stemText, std::string_view labelText, std::string_view locale) {
  const std::string stem = normalizeCustomStem(stemText);
  if (auto st = ValidateCustomPublicPageStem(stem); !st) return st;
  std::string label(utf8::trimSpace(labelText));
  // The stem always fits as a label: at most 32 characters against a limit of 64.
  if (label.empty()) label = stem;
  if (utf8::runeCount(label) > kCustomPageLabelMaxChars) return fail("label too long");

  // Must precede the load. Two creations working from the same copy would each write a list
  // without the other's page, and both could pass the limit and duplicate checks.
  std::lock_guard serial(customState().changes);
  std::vector<SitePageCustomItem> items = LoadSitePagesCustom();
  if (items.size() >= kCustomPagesMax) return fail("custom page limit reached");
  int64_t top = 50;  // ten per built-in page
  for (const SitePageCustomItem& item : items) {
    if (item.Stem == stem) return fail("page stem already exists");
    top = std::max(top, item.Sort);
  }
  // With no custom pages the first gets 60, the next 70. An item whose sort is 20 does not lower
  // the start, since top begins at 50. The footer link below gets the same number.
  const int64_t sort = top + 10;
  items.push_back({stem, label, sort});
  if (auto st = persistSitePagesCustom(items); !st) return st;

  // The page exists from here on; its footer link is best effort.
  std::vector<SitePageNavItem> nav = LoadSitePagesNav();
  nav.push_back({.Stem = stem, .Enabled = true, .Label = label, .URL = PublicPagePath(stem), .Sort = sort});
  logIfFailed(SaveSitePagesNav(nav), "[site pages] footer link of a new page");

  std::string code = NormalizeLocale(locale);
  // SavePublicPageOverlay refuses a locale that normalises to nothing, so the fallback is chosen
  // here. A failure of that save is returned to the caller, but the page stays in the list.
  if (code.empty()) code = FallbackLocale();
  const PageContent first{{"page.body", "<p></p>"}, {"page.title", label}};
  return SavePublicPageOverlay(code, stem, &first);
}

Status DeleteCustomPublicPage(std::string_view stemText) {
  const std::string stem = normalizeCustomStem(stemText);
  std::lock_guard serial(customState().changes);
  std::vector<SitePageCustomItem> items = LoadSitePagesCustom();
  // The erase count doubles as the existence test: built-in and unknown stems match no item and
  // are refused before anything is written.
  if (stem.empty() || std::erase_if(items, [&](const SitePageCustomItem& item) { return item.Stem == stem; }) == 0) {
    return fail("not a custom page");
  }
  if (auto st = persistSitePagesCustom(items); !st) return st;

  std::vector<SitePageNavItem> nav = LoadSitePagesNav();
  std::erase_if(nav, [&](const SitePageNavItem& item) { return utf8::trimSpace(item.Stem) == stem; });
  logIfFailed(SaveSitePagesNav(nav), "[site pages] footer link of a deleted page");
  // Creation writes texts for one locale only, so overlays left in other locales would show up
  // again under a later page of the same stem. The changes mutex is still held, so such a page
  // cannot be created while its files are being removed.
  removeOverlaysOf(stem);
  return {};
}

void resetSitePagesCustomCacheForTest() {
  std::unique_lock lock(customState().lock);
  customState().items.reset();
}

}  // namespace vt::sitepages

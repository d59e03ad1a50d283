/*
 * Loads each language pack into one flat table of keys and texts and answers translations from the
 * published set of tables. InitLocales fixes the fallback locale, builds a new set aside, swaps it
 * in under the lock and then raises the generation. Lookups go through threadView, which keeps the
 * set pointer and the fallback per thread and takes them again when the generation has moved.
 * Until the first publication a lookup returns the key itself, so InitLocales has to run before
 * texts are needed.
 */
#include "core/i18n/catalog.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "core/brand/brand_texts.h"
#include "core/i18n/json_string_map.h"
#include "core/i18n/language_folder.h"
#include "core/i18n/locale_code.h"
#include "platform/base/format.h"

namespace vt::core {

namespace fs = std::filesystem;

namespace {

struct CatalogKeyHash {
  using is_transparent = void;
  // Being transparent, together with equal_to<>, lets find take a string_view without building a
  // std::string for each lookup.
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using Catalog = std::unordered_map<std::string, std::string, CatalogKeyHash, std::equal_to<>>;
using CatalogSet = std::unordered_map<std::string, Catalog, CatalogKeyHash, std::equal_to<>>;

// Published whole and never edited, so readers only copy the pointer under the lock.
struct Published {
  std::shared_mutex mu;
  std::shared_ptr<const CatalogSet> set;
  std::atomic<uint64_t> generation{0};  // counts publications
};

Published& published() {
  static Published p;
  return p;
}

std::shared_ptr<const CatalogSet> snapshot() {
  std::shared_lock lock(published().mu);
  return published().set;
}

// The published set and the fallback locale as this thread last saw them, taken again only after
// a publication: a page translates hundreds of keys, each without a lock or a reference count.
struct ThreadView {
  // Differs from the counter's initial 0, so a thread's first lookup takes a snapshot even before
  // anything was published.
  uint64_t generation = UINT64_MAX;
  std::shared_ptr<const CatalogSet> set;
  std::string fallback;
};

const ThreadView& threadView() {
  thread_local ThreadView view;
  // The counter is read before the snapshot. If a publication lands in between, the view gets the
  // new set under the old number and is refreshed once more; in the opposite order an old set
  // could be kept under the new number and stay stale.
  const uint64_t generation = published().generation.load(std::memory_order_acquire);
  if (generation != view.generation) {
    view.set = snapshot();
    view.fallback = FallbackLocale();
    view.generation = generation;
  }
  return view;
}

int mergeRank(const std::string& rel) {
  if (rel == "common.json") return 0;
  if (rel == "footer.json" || rel == "install.json") return 1;
  return 2;
}

Status mergeFile(const fs::path& path, Catalog& into) {
  auto members = loadJSONMap(path.string());
  if (!members) return std::unexpected(members.error());
  // A later file replaces keys of earlier ones, so the order of collectLocaleJSONPaths decides: a
  // key in both common.json and admin.json ends with the text of admin.json.
  for (auto& [key, text] : *members) into.insert_or_assign(key, std::move(text));
  return {};
}

Result<Catalog> loadLocaleDirMerged(const fs::path& packDir) {
  auto files = collectLocaleJSONPaths(packDir);
  if (!files) return std::unexpected(files.error());
  Catalog catalog;
  for (const fs::path& file : *files) {
    if (auto st = mergeFile(file, catalog); !st) return std::unexpected(st.error());
  }
  return catalog;
}

const std::string* findText(const Catalog& catalog, std::string_view key) {
  auto it = catalog.find(key);
  // An empty text counts as missing, so the search goes on to the last segment and then to the
  // fallback locale.
  if (it == catalog.end() || it->second.empty()) return nullptr;
  return &it->second;
}

// The exact key, then its last dotted segment.
const std::string* findWithSegment(const Catalog& catalog, std::string_view key) {
  if (const std::string* text = findText(catalog, key)) return text;
  const auto dot = key.rfind('.');
  if (dot == std::string_view::npos) return nullptr;
  return findText(catalog, key.substr(dot + 1));
}

const Catalog* catalogFor(const CatalogSet& set, std::string_view code) {
  auto it = set.find(code);
  return it == set.end() ? nullptr : &it->second;
}

}  // namespace

Result<std::vector<fs::path>> collectLocaleJSONPaths(const fs::path& packDir) {
  std::vector<std::pair<std::string, fs::path>> found;  // relative path, full path
  std::error_code ec;
  fs::recursive_directory_iterator it(packDir, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Kept apart from ec, so an entry whose type cannot be read does not end the walk.
    std::error_code typeErr;
    if (it->is_directory(typeErr) || !hasExtensionNoCase(it->path(), ".json")) continue;
    found.emplace_back(it->path().lexically_relative(packDir).generic_string(), it->path());
  }
  if (ec) return fail(strf("i18n: walk %s: %s", packDir.c_str(), ec.message().c_str()));
  if (found.empty()) return fail(strf("i18n: no .json files in %s", packDir.c_str()));

  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    // Ranks compare the path relative to the pack, so only a top-level common.json gets 0;
    // admin/common.json gets 2 and sorts with the rest.
    const int ra = mergeRank(a.first), rb = mergeRank(b.first);
    return ra != rb ? ra < rb : a.first < b.first;
  });
  std::vector<fs::path> ordered;
  ordered.reserve(found.size());
  for (auto& f : found) ordered.push_back(std::move(f.second));
  return ordered;
}

std::vector<std::string> SupportedLocales() {
  const std::string fallback = FallbackLocale();
  const auto folder = languageFolder();
  // With an unreadable directory the expected codes are still named, so InitLocales tries the
  // fallback's pack and reports why it failed.
  if (!folder->listed) {
    if (fallback == "zh-cn") return {fallback};
    return {fallback, "zh-cn"};
  }
  std::vector<std::string> codes = folder->codes;
  if (codes.empty()) return {fallback};

  // With fallback en, the codes fr, zh-cn, de, en come out as en, zh-cn, de, fr.
  auto rank = [&](const std::string& code) { return code == fallback ? 0 : code == "zh-cn" ? 1 : 2; };
  std::sort(codes.begin(), codes.end(),
            [&](const std::string& a, const std::string& b) { return rank(a) != rank(b) ? rank(a) < rank(b) : a < b; });
  return codes;
}

Status InitLocales() {
  std::string fallback = NormalizeLocale(GetDefaultLocale());
  if (fallback.empty()) fallback = "en";
  setFallbackLocale(fallback);

  auto set = std::make_shared<CatalogSet>();
  const fs::path dir = LanguageDir();
  for (const std::string& code : SupportedLocales()) {
    auto catalog = loadLocaleDirMerged(dir / code);
    if (!catalog) {
      if (code == fallback) return std::unexpected(catalog.error());
      continue;
    }
    set->emplace(code, std::move(*catalog));
  }
  // The loop reports a fallback pack that was tried and failed; this catches one that the listing
  // does not contain.
  if (!set->contains(fallback)) return fail(strf("i18n: fallback locale \"%s\" not loaded", fallback.c_str()));

  {
    std::unique_lock lock(published().mu);
    published().set = std::move(set);
  }
  // Raised after the swap: the release pairs with the acquire in threadView, so a thread that sees
  // the new number also finds the new set.
  published().generation.fetch_add(1, std::memory_order_release);
  return {};
}

bool LocaleAvailable(std::string_view code) {
  const CatalogSet* set = threadView().set.get();
  return set && set->contains(code);
}

std::string soleLoadedLocale() {
  const CatalogSet* set = threadView().set.get();
  if (!set || set->size() != 1) return {};
  return set->begin()->first;
}

// For code de, fallback en and key nav.home the order is nav.home then home in de, the same two in
// en, then the key itself. The locale's own short key thus wins over the fallback's full key.
std::string translateIn(const std::string& code, std::string_view key) {
  const ThreadView& view = threadView();
  const CatalogSet* set = view.set.get();
  if (!set) return std::string(key);
  const std::string& fallback = view.fallback;
  const Catalog* fallbackCatalog = catalogFor(*set, fallback);
  const Catalog* own = catalogFor(*set, code);
  const Catalog* chosen = own && !own->empty() ? own : fallbackCatalog;
  if (!chosen) return std::string(key);
  if (const std::string* text = findWithSegment(*chosen, key)) return *text;
  if (code == fallback || !fallbackCatalog || chosen == fallbackCatalog) return std::string(key);
  if (const std::string* text = findWithSegment(*fallbackCatalog, key)) return *text;
  return std::string(key);
}

std::string TLocale(std::string_view code, std::string_view key) {
  std::string c = NormalizeLocale(code);
  if (c.empty()) c = FallbackLocale();
  return translateIn(c, key);
}

}  // namespace vt::core

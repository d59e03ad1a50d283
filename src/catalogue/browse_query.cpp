#include "catalogue/browse_query.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <set>

#include "catalogue/browse_paths.h"
#include "catalogue/item_card.h"
#include "catalogue/kept_cards.h"
#include "db/convert.h"
#include "db/kept/kept_reads.h"
#include "db/kept/kept_values.h"
#include "platform/base/ascii.h"
#include "platform/base/utf8.h"
#include "services/tags/tag_parse.h"
#include "stores/dicts/dict_lookups.h"
#include "stores/items/item_cards.h"

namespace vt::catalogue {

using namespace vt::db;
using namespace vt::services;

namespace {

// A base-10 integer of the whole text, or 0.
int64_t readInt(std::string_view text) { return parseInt64Clamped(text); }

// A filter set's members, newest first.
using Members = std::shared_ptr<const std::vector<stores::DatedItem>>;

struct KeptBrowseReads {
  explicit KeptBrowseReads(KeptValues& kept)
      : dictFilters(kept.changes(), 1024, groupBit(ChangeGroup::Dicts), kept.offPathReads(KeptKind::DictFilters)),
        categories(kept.changes(), 1, groupBit(ChangeGroup::Dicts), kept.offPathReads(KeptKind::Categories)),
        filtered(kept.changes(), 32, groups(ChangeGroup::Items, ChangeGroup::Tags),
                 kept.offPathReads(KeptKind::BrowseLists)),
        searched(kept.changes(), 32, groups(ChangeGroup::Items, ChangeGroup::Tags),
                 kept.offPathReads(KeptKind::SearchLists)) {}
  // Each read holds what it uses: an aged value is read again off the request's path.
  KeptReads<int64_t> dictFilters;  // a filter value's dictionary id, per table and value
  KeptReads<std::vector<stores::DictSlug>> categories;
  // Every filter set's ids; keywords apart, so that many different searches never push out the
  // filters' lists.
  KeptReads<Members> filtered, searched;
};

// Ids are tried as ids only, never as slugs; anything else by its slug. Kept per table and value;
// a failed lookup is an error and is not kept.
Result<int64_t> resolveDictFilter(SqlRunner& db, stores::DictTable table, std::string_view value) {
  value = utf8::trimSpace(value);
  if (value.empty() || value == "0") return 0;
  const std::string key = std::to_string(static_cast<int>(table)) + ':' + std::string(value);
  auto read = [&db, table, value = std::string(value)]() -> Result<int64_t> {
    int64_t id = readInt(value);
    if (id >= 1) {
      auto exists = stores::enabledDictRowExists(db, table, id);
      if (!exists) return std::unexpected(exists.error());
      return *exists ? id : 0;
    }
    auto found = stores::findEnabledDictSlug(db, table, value);
    if (!found) return std::unexpected(found.error());
    return *found ? (*found)->id : 0;
  };
  KeptBrowseReads* kept = keptOf<KeptBrowseReads>(db);
  return kept ? kept->dictFilters.getOrError(key, read) : read();
}

std::vector<std::string> categoryValues(const http::Values& query) {
  std::vector<std::string> out;
  for (const char* key : {"category", "cat", "catalog"}) {
    for (std::string& v : query.all(key)) out.push_back(std::move(v));
  }
  return out;
}

std::string conditionsKey(const stores::SqlConditions& where) {
  std::string key = where.join + '\n' + where.sql;
  for (const Value& arg : where.args) {
    std::string text = toString(arg);
    key += '\n' + std::to_string(text.size()) + ':' + text;
  }
  return key;
}

// A kept list after these items changed: without them, then with those that match now, each at
// its place. A few lookups by key instead of the list's whole read; the list itself when none of
// them is listed or matches.
Result<std::optional<Members>> patchedMembers(SqlRunner& db, const stores::ItemBrowseFilter& filter,
                                              const Members& listed, const std::vector<int64_t>& changed) {
  auto matching = stores::browseMatchingAmong(db, filter, changed);
  if (!matching) return std::unexpected(matching.error());
  auto isChanged = [&](const stores::DatedItem& item) {
    return std::binary_search(changed.begin(), changed.end(), item.id);
  };
  if (matching->empty() && std::none_of(listed->begin(), listed->end(), isChanged)) return listed;
  std::vector<stores::DatedItem> kept;
  kept.reserve(listed->size() + matching->size());
  std::remove_copy_if(listed->begin(), listed->end(), std::back_inserter(kept), isChanged);
  std::vector<stores::DatedItem> members;
  members.reserve(kept.size() + matching->size());
  std::merge(kept.begin(), kept.end(), matching->begin(), matching->end(), std::back_inserter(members),
             stores::newerFirst);
  return std::make_shared<const std::vector<stores::DatedItem>>(std::move(members));
}

// Every filter set's members are kept, newest first, and a request reads only its page's cards:
// a tag, category or database filter collects its members from their own index entries and
// orders them afresh in every statement that pages them, a deep page skips its offset's index
// entries, and a keyword is looked for in every published item's title and introduction (no
// index serves a substring). A kept set holds at most one entry per published item (48,489 on
// the bench catalogue, 780 KB). A change of some items moves only them in or out of each set.
Result<BrowsePage> keptMembersPage(SqlRunner& db, const stores::ItemBrowseFilter& filter, int64_t page,
                                   KeptReads<Members>* kept) {
  const stores::SqlConditions where = stores::itemBrowseConditions(filter);
  auto read = [&db, where]() -> Result<Members> {
    auto members = stores::browseMatchingItems(db, where);
    if (!members) return std::unexpected(members.error());
    return std::make_shared<const std::vector<stores::DatedItem>>(std::move(*members));
  };
  auto patch = [&db, filter](const Members& listed, const std::vector<int64_t>& changed) {
    return patchedMembers(db, filter, listed, changed);
  };
  auto keptMembers = kept ? kept->getOrError(conditionsKey(where), read, patch) : read();
  if (!keptMembers) return std::unexpected(keptMembers.error());
  const std::vector<stores::DatedItem>& members = **keptMembers;
  BrowsePage out;
  out.total = static_cast<int64_t>(members.size());
  const size_t from = static_cast<size_t>(std::min(out.total, (page - 1) * kBrowsePageSize));
  const size_t to = static_cast<size_t>(std::min(out.total, page * kBrowsePageSize));
  std::vector<int64_t> shown;
  shown.reserve(to - from);
  for (size_t n = from; n < to; ++n) shown.push_back(members[n].id);
  auto cards = keptCardsByIDs(db, shown);
  if (!cards) return std::unexpected(cards.error());
  out.cards = std::move(*cards);
  return out;
}

}  // namespace

Result<std::vector<int64_t>> browseResolveCategoryFilters(SqlRunner& db, const std::vector<std::string>& values) {
  std::vector<int64_t> out;
  auto read = [&db] { return stores::listEnabledDictSlugs(db, stores::DictTable::Categories); };
  KeptBrowseReads* kept = keptOf<KeptBrowseReads>(db);
  auto categories = kept ? kept->categories.getOrError("", read) : read();
  if (!categories) return std::unexpected(categories.error());
  if (categories->empty()) return out;
  std::set<int64_t> ids;
  std::map<std::string, int64_t> bySlug;
  for (const stores::DictSlug& category : *categories) {
    if (category.id <= 0) continue;
    ids.insert(category.id);
    std::string slug = lowerAscii(utf8::trimmedCopy(category.slug));
    if (!slug.empty()) bySlug.emplace(std::move(slug), category.id);
  }
  for (const std::string& raw : values) {
    std::string_view value = utf8::trimSpace(raw);
    if (value.empty()) continue;
    int64_t found = 0;
    if (int64_t n = readInt(value); n >= 1 && ids.contains(n)) {
      found = n;
    } else if (auto it = bySlug.find(lowerAscii(value)); it != bySlug.end()) {
      found = it->second;
    }
    if (found > 0 && std::find(out.begin(), out.end(), found) == out.end()) out.push_back(found);
  }
  return out;
}

Result<int64_t> browseResolveCodeLangFilter(SqlRunner& db, std::string_view value) {
  return resolveDictFilter(db, stores::DictTable::CodeLangs, value);
}

Result<int64_t> browseResolveDatabaseFilter(SqlRunner& db, std::string_view value) {
  return resolveDictFilter(db, stores::DictTable::Databases, value);
}

Result<BrowseRequest> readBrowseRequest(SqlRunner& db, const http::Values& query) {
  BrowseRequest r;
  if (lowerAscii(utf8::trimmedCopy(query.get("tab"))) == "recommend") r.tab = "recommend";
  if (int64_t type = readInt(query.get("type")); type == 1 || type == 2) r.itemType = type;
  auto lang = browseResolveCodeLangFilter(db, query.get("lang"));
  if (!lang) return std::unexpected(lang.error());
  r.langID = *lang;
  auto database = browseResolveDatabaseFilter(db, query.get("db"));
  if (!database) return std::unexpected(database.error());
  r.dbID = *database;

  std::vector<std::string> categories = categoryValues(query);
  auto categoryIDs = browseResolveCategoryFilters(db, categories);
  if (!categoryIDs) return std::unexpected(categoryIDs.error());
  r.categoryIDs = std::move(*categoryIDs);
  bool anyGiven = std::any_of(categories.begin(), categories.end(),
                              [](const std::string& v) { return !utf8::trimSpace(v).empty(); });
  r.categoryUnresolved = anyGiven && r.categoryIDs.empty();

  // Invalid bytes become U+FFFD: the keyword is shown on the page, which must stay valid UTF-8.
  const std::string q = utf8::fromRunes(utf8::toRunes(query.get("q")));
  r.keyword = std::string(utf8::truncateRunes(utf8::trimSpace(q), kBrowseKeywordMaxRunes));
  r.tagKey = NormalizeTagKey(query.get("tag"));
  r.requestedPage = readInt(query.get("page"));
  r.page = std::clamp<int64_t>(r.requestedPage, 1, kBrowseMaxPage);
  return r;
}

stores::ItemBrowseFilter browseFilter(const BrowseRequest& r) {
  return stores::ItemBrowseFilter{.recommendedOnly = r.tab == "recommend",
                                  .itemType = r.itemType,
                                  .langID = r.langID,
                                  .dbID = r.dbID,
                                  .categoryIDs = r.categoryIDs,
                                  .categoryUnresolved = r.categoryUnresolved,
                                  .keyword = r.keyword,
                                  .tagKey = r.tagKey};
}

Result<BrowsePage> browseQueryPage(SqlRunner& db, const BrowseRequest& request) {
  KeptBrowseReads* kept = keptOf<KeptBrowseReads>(db);
  KeptReads<Members>* lists = !kept ? nullptr : request.keyword.empty() ? &kept->filtered : &kept->searched;
  auto page = keptMembersPage(db, browseFilter(request), std::min(request.page, kBrowseMaxPage), lists);
  if (!page) return std::unexpected(page.error());
  page->totalPages = std::max<int64_t>(1, (page->total + kBrowsePageSize - 1) / kBrowsePageSize);
  return page;
}

}  // namespace vt::catalogue

#pragma once
// The lists of the tag hub: the published items and articles related to an enabled tag, newest
// first. Lists are loaded as ids first; cards are built only for the entries a page shows.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/sql_runner.h"
#include "platform/base/value.h"

namespace vt::catalogue {

inline constexpr int64_t kTagHubListLimit = 200;

struct TagHubEntry {
  std::string ctype;  // "item" or "article"
  int64_t id = 0;
  int64_t publishedAt = 0;
  Map card;  // filled by the card loaders
};

struct TagHubList {
  int64_t total = 0;                 // every related published record, not only the loaded ones
  std::vector<TagHubEntry> entries;  // at most kTagHubListLimit, by published_at then id, descending
};

Result<TagHubList> tagHubLoadItemEntries(db::SqlRunner& db, std::string_view tagKey);
Result<TagHubList> tagHubLoadArticleEntries(db::SqlRunner& db, std::string_view tagKey);

// Fills the cards of the given entries of one kind, with their tag chips, in one statement per
// kind plus the tag statements, linked under `refSecret`. Entries whose row cannot be loaded keep
// an empty card.
Status tagHubFillItemCards(db::SqlRunner& db, std::span<TagHubEntry*> entries, bool showFilters,
                           std::string_view publicBase, std::string_view locale, std::string_view refSecret);
Status tagHubFillArticleCards(db::SqlRunner& db, std::span<TagHubEntry*> entries, std::string_view publicBase,
                              std::string_view refSecret);

}  // namespace vt::catalogue

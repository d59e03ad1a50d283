#pragma once
// The browse list's request: its query parameters resolved against the dictionaries, the
// conditions they make and the count and page statements.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/kept_cards.h"
#include "db/sql_runner.h"
#include "platform/base/error.h"
#include "platform/base/value.h"
#include "platform/http/request.h"
#include "stores/items/item_cards.h"

namespace vt::catalogue {

// The highest page served: its row offset still fits a 64-bit integer. Larger requests show it.
inline constexpr int64_t kBrowseMaxPage = INT64_MAX / 8;
inline constexpr size_t kBrowseKeywordMaxRunes = 100;
// Every query parameter the browse page reads, its links included: a kept copy of the page is
// keyed on these alone, so a parameter added to the page must be added here.
inline constexpr std::string_view kBrowseQueryKeys[] = {"tab", "type",     "lang", "db",      "q",
                                                        "tag", "category", "cat",  "catalog", "page"};

struct BrowseRequest {
  std::string tab = "latest";  // or "recommend"
  int64_t itemType = 0;        // 1 or 2; 0 for all
  int64_t langID = 0;
  int64_t dbID = 0;
  std::vector<int64_t> categoryIDs;
  bool categoryUnresolved = false;  // category values were given but none resolved
  std::string keyword;
  std::string tagKey;
  int64_t requestedPage = 0;
  int64_t page = 1;
};

// Reads and resolves the query parameters; the dictionary statements run on db. A failed lookup
// is an error: a filter that could not be read never widens the list.
Result<BrowseRequest> readBrowseRequest(db::SqlRunner& db, const http::Values& query);

// Shown category ids named by the values (ids or slugs), in first-seen order without repeats.
Result<std::vector<int64_t>> browseResolveCategoryFilters(db::SqlRunner& db, const std::vector<std::string>& values);
// The id of a shown language or database named by id or slug; 0 for none.
Result<int64_t> browseResolveCodeLangFilter(db::SqlRunner& db, std::string_view value);
Result<int64_t> browseResolveDatabaseFilter(db::SqlRunner& db, std::string_view value);

// What the request narrows the list by.
stores::ItemBrowseFilter browseFilter(const BrowseRequest& request);

struct BrowsePage {
  int64_t total = 0;
  int64_t totalPages = 1;
  std::vector<KeptCardPtr> cards;
};
// Count and list of one page; fails when either statement fails.
Result<BrowsePage> browseQueryPage(db::SqlRunner& db, const BrowseRequest& request);

}  // namespace vt::catalogue

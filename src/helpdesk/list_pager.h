#pragma once
// Page links of the member's ticket list: previous and next URLs and a compact run of numbered
// links with gaps, the list's filters kept in every URL.
#include <cstdint>
#include <map>
#include <string>

#include "platform/base/value.h"

namespace vt {

struct ListPager {
  int64_t totalPages = 0;  // 0 when there are no rows
  std::string prevURL;     // empty on the first page
  std::string nextURL;     // empty on the last page
  List links;              // {"gap": true} or {"page", "url", "current"}; none below 2 pages
};

// query holds the list's filters; "page" is added to each URL (left out for page 1 in links).
ListPager buildListPager(const std::string& basePath, const std::map<std::string, std::string>& query, int64_t page,
                         int64_t total, int64_t perPage);
// basePath + "?" + the query with "page" set, keys in sorted order.
std::string listPageURL(const std::string& basePath, std::map<std::string, std::string> query, int64_t page);

}  // namespace vt

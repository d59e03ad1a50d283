/*
 * Forms page URLs from a filter map and lays out numbered links around the current page.
 * buildListPager walks from page 1 to the last, keeps the pages to be shown and replaces each
 * skipped run by a link or a gap. The map's key order makes equal filters give equal URLs.
 */
#include "helpdesk/list_pager.h"

#include <cstdlib>

#include "platform/http/escape.h"

namespace vt {

namespace {

std::string encodeSorted(const std::map<std::string, std::string>& query) {
  std::string out;
  for (const auto& [key, value] : query) {
    if (!out.empty()) out += '&';
    out += http::queryEscape(key) + "=" + http::queryEscape(value);
  }
  return out;
}

Map pageLink(const std::string& basePath, const std::map<std::string, std::string>& query, int64_t page,
             int64_t current) {
  std::map<std::string, std::string> q = query;
  // query must not hold "page" itself, or the link to page 1 would carry that value. Without
  // filters, page 1 is the bare basePath.
  if (page > 1) q["page"] = std::to_string(page);
  std::string url = basePath;
  if (!q.empty()) url += "?" + encodeSorted(q);
  return Map{{"gap", false}, {"page", page}, {"url", url}, {"current", page == current}};
}

}  // namespace

std::string listPageURL(const std::string& basePath, std::map<std::string, std::string> query, int64_t page) {
  query["page"] = std::to_string(page);
  return basePath + "?" + encodeSorted(query);
}

ListPager buildListPager(const std::string& basePath, const std::map<std::string, std::string>& query, int64_t page,
                         int64_t total, int64_t perPage) {
  ListPager pager;
  if (total <= 0) return pager;
  // perPage must not be 0. With 21 rows at 10 a page, (21 + 9) / 10 gives 3 pages.
  pager.totalPages = std::max<int64_t>(1, (total + perPage - 1) / perPage);
  if (page > 1) pager.prevURL = listPageURL(basePath, query, page - 1);
  if (page < pager.totalPages) pager.nextURL = listPageURL(basePath, query, page + 1);
  if (pager.totalPages < 2) return pager;
  int64_t last = 0;
  for (int64_t p = 1; p <= pager.totalPages; ++p) {
    // Page 15 of 30 shows 1, a gap, 10 to 20, a gap and 30.
    const bool shown = pager.totalPages <= 10 || p == 1 || p == pager.totalPages || std::llabs(p - page) <= 5;
    if (!shown) continue;
    // A run of one skipped page is linked itself: on page 8 of 20 the window starts at 3, so page
    // 2 gets a link, not a gap.
    if (last > 0 && p - last == 2) {
      pager.links.emplace_back(pageLink(basePath, query, last + 1, page));
    } else if (last > 0 && p - last > 2) {
      pager.links.emplace_back(Map{{"gap", true}});
    }
    pager.links.emplace_back(pageLink(basePath, query, p, page));
    last = p;
  }
  return pager;
}

}  // namespace vt

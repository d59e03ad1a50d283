/*
 * Turns the query string of a tabbed back-office list into cleaned filters and a page number, and
 * builds the pager links back from them. Since pageURL writes the same parameter names that read
 * takes in, the filters survive moving between pages.
 */
#include "admin/tabbed_list_query.h"

#include <algorithm>
#include <limits>

#include "db/convert.h"
#include "platform/base/utf8.h"

namespace vt::admin {

using namespace vt::db;

TabbedListQuery TabbedListQuery::read(const http::Values& query, int64_t pageSize) {
  TabbedListQuery f;
  f.tab = utf8::trimmedCopy(query.get("tab"));
  if (f.tab != "all" && f.tab != "offline" && f.tab != "recommend") f.tab = "published";
  f.q = utf8::trimmedCopy(query.get("q"));
  f.userID = utf8::trimmedCopy(query.get("user_id"));
  // The upper limit keeps page times pageSize within 64 bits. pageSize must be above 0, as it is
  // the divisor.
  f.page = std::clamp<int64_t>(parseInt64Clamped(utf8::trimmedCopy(query.get("page"))), 1,
                               std::numeric_limits<int64_t>::max() / pageSize);
  return f;
}

std::string TabbedListQuery::pageURL(std::string_view path, int64_t target, int64_t totalPages) const {
  // The empty string marks a link that does not exist. On page 1 of 3 the previous link is empty
  // and the next one leads to page 2.
  if (target < 1 || target > totalPages) return "";
  http::Values v;
  v.add("tab", tab);
  if (!q.empty()) v.add("q", q);
  if (!userID.empty()) v.add("user_id", userID);
  v.add("page", std::to_string(target));
  return std::string(path) + "?" + v.encode();
}

AdminListPager TabbedListQuery::pager(std::string_view path, int64_t total, int64_t pageSize) const {
  const int64_t pages = adminTotalPages(total, pageSize);
  return AdminListPager{.total = total,
                        .page = page,
                        .pageSize = pageSize,
                        .totalPages = pages,
                        .prevURL = pageURL(path, page - 1, pages),
                        .nextURL = pageURL(path, page + 1, pages)};
}

void TabbedListQuery::putFilters(Map& data) const {
  data.insert_or_assign("QQ", q);
  data.insert_or_assign("QUserID", userID);
  data.insert_or_assign("Tab", tab);
}

}  // namespace vt::admin

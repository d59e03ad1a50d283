/*
 * Reads the page number from a request and derives the page count, links and template fields from
 * it. Handlers get the total first, then build the pager, which putUserCenterPager copies into the
 * page's data.
 */
#include "core/view/list_pager.h"

#include <charconv>

#include "core/view/page_nav.h"
#include "platform/base/utf8.h"

namespace vt::core {

std::string userCenterPageURL(std::string_view path, http::Values values, int64_t page) {
  // Removed first so that a page value already in the query is not repeated.
  values.remove("page");
  values.add("page", std::to_string(page));
  return std::string(path) + "?" + values.encode();
}

int64_t userCenterListPage(const http::Request& req) {
  const std::string text = utf8::trimmedCopy(req.query().get("page"));
  int64_t page = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), page);
  // Parsing must consume the whole text: "3x", a blank, "+2", a number too large for 64 bits and 0
  // all give page 1.
  if (ec != std::errc() || end != text.data() + text.size() || page < 1) return 1;
  return page;
}

int64_t userCenterTotalPages(int64_t total, int64_t pageSize) {
  if (total <= 0 || pageSize <= 0) return 0;
  // 21 rows at 10 a page give 2 + 1 = 3. Dividing first avoids the overflow that adding pageSize -
  // 1 to a huge total could cause.
  return total / pageSize + (total % pageSize ? 1 : 0);
}

UserCenterPager userCenterPagination(std::string_view path, const http::Values& values, int64_t page, int64_t total,
                                     int64_t pageSize) {
  UserCenterPager pager{.page = page, .total = total};
  pager.totalPages = userCenterTotalPages(total, pageSize);
  // Without rows the links and the numbered entries stay empty.
  if (pager.totalPages == 0) return pager;
  if (page > 1) pager.urlPrev = userCenterPageURL(path, values, page - 1);
  if (page < pager.totalPages) pager.urlNext = userCenterPageURL(path, values, page + 1);
  pager.pageNav = browseBuildPageNav(path, values, page, pager.totalPages);
  return pager;
}

void putUserCenterPager(Map& data, const UserCenterPager& pager) {
  data["Page"] = pager.page;
  data["Total"] = pager.total;
  data["TotalPages"] = pager.totalPages;
  data["HasPrev"] = pager.page > 1 && pager.totalPages > 0;
  data["HasNext"] = pager.totalPages > 0 && pager.page < pager.totalPages;
  data["URLPrev"] = pager.urlPrev;
  data["URLNext"] = pager.urlNext;
  data["PageNav"] = pager.pageNav;
}

}  // namespace vt::core

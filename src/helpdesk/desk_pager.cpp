/*
 * Works out a desk list's page count and neighbour links, then copies them into template data
 * under fixed keys.
 */
#include "helpdesk/desk_pager.h"

#include <algorithm>

#include "core/view/list_pager.h"

namespace vt::helpdesk {

using namespace vt::core;

DeskPager deskPager(std::string_view path, const http::Values& filters, int64_t page, int64_t total, int64_t pageSize) {
  DeskPager pager{.page = page, .total = total, .pageSize = pageSize};
  // Rounds up: 41 rows at 20 a page give (41 + 19) / 20 = 3 pages. pageSize is the divisor, so it
  // must not be 0.
  pager.totalPages = std::max<int64_t>(1, (total + pageSize - 1) / pageSize);
  if (page > 1) pager.prevURL = userCenterPageURL(path, filters, page - 1);
  if (page < pager.totalPages) pager.nextURL = userCenterPageURL(path, filters, page + 1);
  return pager;
}

void putDeskPager(Map& data, const DeskPager& pager) {
  data["Total"] = pager.total;
  data["Page"] = pager.page;
  data["PageSize"] = pager.pageSize;
  data["TotalPages"] = pager.totalPages;
  data["PrevURL"] = pager.prevURL;
  data["NextURL"] = pager.nextURL;
}

}  // namespace vt::helpdesk

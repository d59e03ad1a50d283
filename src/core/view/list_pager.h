#pragma once
// The page number and pager of every list in the user centre (items, favourites, comments,
// articles, follows, messages, tickets): 10 rows a page, a page past the last one sent back to it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/view/view_values.h"
#include "platform/base/value.h"
#include "platform/http/request.h"

namespace vt::core {

inline constexpr int64_t kUserCenterPageSize = 10;

// The `page` query value, trimmed, when it is a decimal integer of at least 1; else 1.
int64_t userCenterListPage(const http::Request& req);

// path + "?" + the values with `page` set (keys sorted); also where a page past the last one is
// sent back to.
std::string userCenterPageURL(std::string_view path, http::Values values, int64_t page);

// Pages needed for the rows (rounded up); 0 for no rows.
int64_t userCenterTotalPages(int64_t total, int64_t pageSize);

struct UserCenterPager {
  int64_t page = 1;
  int64_t total = 0;  // rows in all
  int64_t totalPages = 0;
  std::string urlPrev;  // empty on the first page
  std::string urlNext;  // empty on the last page
  List pageNav;         // browseBuildPageNav's entries
};

// The previous and next links carry `page` even for page 1 (unlike the numbered entries) and
// every given query value, keys sorted.
UserCenterPager userCenterPagination(std::string_view path, const http::Values& values, int64_t page, int64_t total,
                                     int64_t pageSize);

// The pager fields every list page hands its template: Page, Total, TotalPages, HasPrev,
// HasNext, URLPrev, URLNext and PageNav.
void putUserCenterPager(Map& data, const UserCenterPager& pager);

// One page of a user-centre list as its handler reads it.
template <class Row>
struct UserCenterList {
  std::vector<Row> rows;
  UserCenterPager pager;
};

// Rows (each by rowValue) and the pager fields.
template <class Row, class RowValue>
Map userCenterListData(const UserCenterList<Row>& list, RowValue&& rowValue) {
  Map data{{"Rows", listOf(list.rows, rowValue)}};
  putUserCenterPager(data, list.pager);
  return data;
}

}  // namespace vt::core

#pragma once
// One page of a back-office list as its handler reads it (rows and pager), and the fields every
// such screen hands its template.
#include <cstdint>
#include <string>
#include <vector>

#include "core/view/view_values.h"
#include "platform/base/value.h"

namespace vt::admin {

struct AdminListPager {
  int64_t total = 0;  // rows in all
  int64_t page = 1;
  int64_t pageSize = 0;
  int64_t totalPages = 0;
  std::string prevURL;  // empty on the first page
  std::string nextURL;  // empty on the last page
};

template <class Row>
struct AdminList {
  std::vector<Row> rows;
  AdminListPager pager;
};

// Pages needed for the rows, rounded up; at least 1, so an empty list still shows page 1 of 1.
int64_t adminTotalPages(int64_t total, int64_t pageSize);

// Total, Page, PageSize, TotalPages, PrevURL and NextURL.
void putAdminPager(Map& data, const AdminListPager& pager);

// Rows (each by rowValue) and the pager fields.
template <class Row, class RowValue>
Map adminListData(const AdminList<Row>& list, RowValue&& rowValue) {
  Map data{{"Rows", core::listOf(list.rows, rowValue)}};
  putAdminPager(data, list.pager);
  return data;
}

}  // namespace vt::admin

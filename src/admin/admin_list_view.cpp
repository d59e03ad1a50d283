/*
 * Works out page counts and copies a finished pager into template data.
 */
#include "admin/admin_list_view.h"

#include <algorithm>

namespace vt::admin {

// For 41 rows at 20 a page, (41 + 19) / 20 gives 3; pageSize is the divisor and must not be zero.
int64_t adminTotalPages(int64_t total, int64_t pageSize) {
  return std::max<int64_t>(1, (total + pageSize - 1) / pageSize);
}

void putAdminPager(Map& data, const AdminListPager& pager) {
  data.insert_or_assign("Total", pager.total);
  data.insert_or_assign("Page", pager.page);
  data.insert_or_assign("PageSize", pager.pageSize);
  data.insert_or_assign("TotalPages", pager.totalPages);
  data.insert_or_assign("PrevURL", pager.prevURL);
  data.insert_or_assign("NextURL", pager.nextURL);
}

}  // namespace vt::admin

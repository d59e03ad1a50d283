#pragma once
// The query of a back-office list of published and offline rows in tabs (items, articles): the
// tab, the owner and title filters and the page.
#include <cstdint>
#include <string>
#include <string_view>

#include "admin/admin_list_view.h"
#include "platform/base/value.h"
#include "platform/http/request.h"

namespace vt::admin {

struct TabbedListQuery {
  std::string tab;  // "published", "recommend", "offline" or "all"; an unknown tab is "published"
  std::string q, userID;
  int64_t page = 1;

  static TabbedListQuery read(const http::Values& query, int64_t pageSize);
  // The list at path with these filters on another page; empty outside 1..totalPages.
  std::string pageURL(std::string_view path, int64_t target, int64_t totalPages) const;
  // The pager of the list at path over total rows, at this page.
  AdminListPager pager(std::string_view path, int64_t total, int64_t pageSize) const;
  // The filters echoed back to the list's template: QQ, QUserID and Tab.
  void putFilters(Map& data) const;
};

}  // namespace vt::admin

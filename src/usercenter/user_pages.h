#pragma once
// What every page of the user centre shares: the page frame and the list pages' paging.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/view/list_pager.h"
#include "db/sql_runner.h"
#include "platform/base/value.h"
#include "platform/http/handler.h"

namespace vt::usercenter {

// Renders a user-centre template (page id "user") titled with the translation of titleKey.
void renderUserCenterPage(const http::Request& req, http::Response& res, std::string_view templateName,
                          std::string_view titleKey, Map data);

// The rows and the page a list shows.
struct UserListPage {
  int64_t total = 0;
  int64_t page = 1;
};
// Reads the page number for the counted rows; a page past the last one is answered with a redirect
// to lastPageURL(last page), a failed count is answered by the error reply, and both give none.
std::optional<UserListPage> openUserListPage(const http::Request& req, http::Response& res,
                                             const Result<int64_t>& total,
                                             const std::function<std::string(int64_t lastPage)>& lastPageURL);
// A list page's own data: its rows (each by rowValue), ActiveNav, PageSize and the pager fields.
template <class Row, class RowValue>
Map userListPageData(const core::UserCenterList<Row>& list, std::string_view activeNav, RowValue&& rowValue) {
  Map data = core::userCenterListData(list, rowValue);
  data.insert_or_assign("ActiveNav", activeNav);
  data.insert_or_assign("PageSize", core::kUserCenterPageSize);
  return data;
}

// "<path>?page=<n>": the last page of a list whose links carry no other value.
std::string plainPageURL(std::string_view path, int64_t page);

}  // namespace vt::usercenter

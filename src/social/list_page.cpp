#include "social/list_page.h"

#include <string>

#include "core/i18n/translate.h"
#include "core/view/list_pager.h"
#include "platform/base/log.h"
#include "social/social_shared.h"

namespace vt::social {

std::optional<Map> socialListPage(const http::Request& req, http::Response& res, SqlRunner* db,
                                  const SocialList& list) {
  const int64_t page = userCenterListPage(req);
  Result<int64_t> total = db ? list.count(*db) : Result<int64_t>(fail("db nil"));
  UserCenterPager pager = userCenterPagination(list.path, {}, page, total.value_or(0), kUserCenterPageSize);
  if (pager.totalPages > 0 && page > pager.totalPages) {
    res.redirect(req, std::string(list.path) + "?page=" + std::to_string(pager.totalPages), 302);
    return std::nullopt;
  }

  List rows;
  std::string tableMissingTip, loadError;
  auto read = total ? list.readPage(*db, page) : Result<List>(std::unexpected(total.error()));
  if (read) {
    rows = std::move(*read);
  } else if (pmTableMissing(&read.error())) {
    tableMissingTip = T(list.tablesMissingKey);
  } else {
    logLine(std::string(list.logTag) + " " + read.error().message);
    loadError = T("social_err_list_load");
  }
  Map data{{"Rows", std::move(rows)}, {"TableMissingTip", tableMissingTip}, {"LoadError", loadError}};
  putUserCenterPager(data, page, total.value_or(0), pager);
  return data;
}

}  // namespace vt::social

#include "social/list_page.h"

#include <memory>
#include <string>

#include "db/convert.h"
#include "db/database.h"
#include "core/i18n/translate.h"
#include "core/view/list_pager.h"
#include "platform/base/log.h"
#include "social/social_store.h"

namespace vt {

std::optional<Map> socialListPage(const http::Request& req, http::Response& res, const SocialList& list) {
  std::shared_ptr<Database> db = GetDB();
  const int64_t page = userCenterListPage(req);
  int64_t total = 0;
  if (db) {
    if (auto count = db->GetOnePrepared(list.countSQL, list.countArgs)) total = toInt64(*count);
  }
  UserCenterPager pager = userCenterPagination(list.path, {}, page, total, kUserCenterPageSize);
  if (pager.totalPages > 0 && page > pager.totalPages) {
    res.redirect(req, std::string(list.path) + "?page=" + std::to_string(pager.totalPages), 302);
    return std::nullopt;
  }

  List rows;
  std::string tableMissingTip, loadError;
  auto read = db ? list.readPage(*db, page) : Result<std::vector<Row>>(fail("db nil"));
  if (read) {
    for (const Row& row : *read) rows.push_back(list.view(row));
  } else if (pmTableMissing(&read.error())) {
    tableMissingTip = T(list.tablesMissingKey);
  } else {
    logLine(std::string(list.logTag) + " " + read.error().message);
    loadError = T("social_err_list_load");
  }
  Map data{{"Rows", std::move(rows)}, {"TableMissingTip", tableMissingTip}, {"LoadError", loadError}};
  putUserCenterPager(data, page, total, pager);
  return data;
}

}  // namespace vt

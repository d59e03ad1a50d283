#pragma once
// The frame of a member's paged list (followed members, message threads): the count, the pager,
// one page of rows and what to say when the rows cannot be read.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/view/list_pager.h"
#include "db/sql_runner.h"
#include "platform/base/value.h"
#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vt::social {

template <class Row>
struct SocialList {
  std::string_view path;
  std::function<Result<int64_t>(db::SqlRunner& db)> count;
  std::function<Result<std::vector<Row>>(db::SqlRunner& db, int64_t page)> readPage;
  std::string_view tablesMissingKey;  // the tip when the list's tables are missing
  std::string_view logTag;            // the log line of any other read failure
};

// What a list shows instead of rows it could not read: the tip when its tables are missing,
// the load error otherwise (the failure is logged).
struct SocialListFailure {
  std::string tableMissingTip;
  std::string loadError;
};
SocialListFailure socialListFailure(const Error& error, std::string_view tablesMissingKey, std::string_view logTag);

template <class Row>
struct SocialListView {
  core::UserCenterList<Row> list;
  SocialListFailure failure;
};

// The pager over the count at the query's page, or none after a redirect of a page past the last
// one to the last page. A failed count pages nothing.
std::optional<core::UserCenterPager> socialListPager(const http::Request& req, http::Response& res,
                                                     std::string_view path, const Result<int64_t>& total);

// The list read on db, or none after a redirect. A failed count or page shows the tip or the load
// error, never an empty list or a zero count.
template <class Row>
std::optional<SocialListView<Row>> socialListPage(const http::Request& req, http::Response& res, db::SqlRunner& db,
                                                  const SocialList<Row>& list) {
  Result<int64_t> total = list.count(db);
  std::optional<core::UserCenterPager> pager = socialListPager(req, res, list.path, total);
  if (!pager) return std::nullopt;
  SocialListView<Row> view{.list = {.pager = std::move(*pager)}};
  auto read =
      total ? list.readPage(db, view.list.pager.page) : Result<std::vector<Row>>(std::unexpected(total.error()));
  if (read) {
    view.list.rows = std::move(*read);
  } else {
    view.failure = socialListFailure(read.error(), list.tablesMissingKey, list.logTag);
  }
  return view;
}

// Rows (each by rowValue), TableMissingTip, LoadError and the pager fields.
template <class Row, class RowValue>
Map socialListData(const SocialListView<Row>& view, RowValue&& rowValue) {
  Map data = core::userCenterListData(view.list, rowValue);
  data.insert_or_assign("TableMissingTip", view.failure.tableMissingTip);
  data.insert_or_assign("LoadError", view.failure.loadError);
  return data;
}

}  // namespace vt::social

#pragma once
// The frame of a member's paged list (followed members, message threads): the count, the pager,
// one page of rows and what to say when the rows cannot be read.
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "db/sql_runner.h"
#include "platform/base/value.h"
#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vt::social {

struct SocialList {
  std::string_view path;
  std::function<Result<int64_t>(SqlRunner& db)> count;
  // The page's rows as the template shows them.
  std::function<Result<List>(SqlRunner& db, int64_t page)> readPage;
  std::string_view tablesMissingKey;  // the tip when the list's tables are missing
  std::string_view logTag;            // the log line of any other read failure
};

// The page's data (Rows, TableMissingTip, LoadError and the pager fields) read on db (null: the
// database is not open), or none after a redirect of a page past the last one to the last page.
// A failed count or page shows the tip or the load error, never an empty list or a zero count.
std::optional<Map> socialListPage(const http::Request& req, http::Response& res, SqlRunner* db,
                                  const SocialList& list);

}  // namespace vt::social

/*
 * Settles two questions for the paged social lists: what to show when a read failed, and which
 * page to show.
 */
#include "social/list_page.h"

#include <string>

#include "core/i18n/translate.h"
#include "platform/base/log.h"
#include "social/social_shared.h"

namespace vt::social {

using namespace vt::core;

SocialListFailure socialListFailure(const Error& error, std::string_view tablesMissingKey, std::string_view logTag) {
  // Missing tables give the tip without a log line; other errors are logged and shown as a general
  // load error.
  if (isTableMissing(error)) return {.tableMissingTip = T(tablesMissingKey)};
  logLine(std::string(logTag) + " " + error.message);
  return {.loadError = T("social_err_list_load")};
}

std::optional<UserCenterPager> socialListPager(const http::Request& req, http::Response& res, std::string_view path,
                                               const Result<int64_t>& total) {
  const int64_t page = userCenterListPage(req);
  UserCenterPager pager = userCenterPagination(path, {}, page, total.value_or(0), kUserCenterPageSize);
  // With 3 pages, page=9 is sent to page=3. An empty list or a failed count has no last page to go
  // to, so it is not redirected.
  if (pager.totalPages > 0 && page > pager.totalPages) {
    res.redirect(req, std::string(path) + "?page=" + std::to_string(pager.totalPages), 302);
    return std::nullopt;
  }
  return pager;
}

}  // namespace vt::social

/*
 * Shared steps of the user centre's pages: wrapping a template in the common frame, and settling
 * which page of a list to show. A list handler counts its rows first and goes on to read them only
 * if it gets a page back.
 */
#include "usercenter/user_pages.h"

#include "core/i18n/translate.h"
#include "core/view/error_reply.h"
#include "core/view/list_pager.h"
#include "core/view/render.h"
#include "platform/base/format.h"

namespace vt::usercenter {

using namespace vt::core;

void renderUserCenterPage(const http::Request& req, http::Response& res, std::string_view templateName,
                          std::string_view titleKey, Map data) {
  renderHTML(req, res, templateName, baseTemplateData(req, T(titleKey), "user", std::move(data)));
}

std::optional<UserListPage> openUserListPage(const http::Request& req, http::Response& res,
                                             const Result<int64_t>& total,
                                             const std::function<std::string(int64_t lastPage)>& lastPageURL) {
  if (!total) {
    respondError(req, res, total.error());
    return std::nullopt;
  }
  UserListPage list;
  list.total = *total;
  list.page = userCenterListPage(req);
  const int64_t totalPages = userCenterTotalPages(list.total, kUserCenterPageSize);
  // With three pages, a request for page 7 goes to lastPageURL(3). Zero pages skip the redirect,
  // so an empty list can still be shown.
  if (totalPages > 0 && list.page > totalPages) {
    res.redirect(req, lastPageURL(totalPages), 302);
    return std::nullopt;
  }
  return list;
}

std::string plainPageURL(std::string_view path, int64_t page) {
  // A string_view need not end in a NUL, so its length is passed along with the pointer.
  return strf("%.*s?page=%lld", static_cast<int>(path.size()), path.data(), static_cast<long long>(page));
}

}  // namespace vt::usercenter

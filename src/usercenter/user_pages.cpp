#include "usercenter/user_pages.h"

#include "core/i18n/translate.h"
#include "core/view/render.h"

namespace vt {

std::optional<SessionUser> userOrLoginRedirect(const http::Request& req, http::Response& res,
                                               std::string_view loginTarget) {
  std::optional<SessionUser> user = GetSessionUser(req);
  if (!user) res.redirect(req, loginTarget, 302);
  return user;
}

void renderUserCenterPage(http::Response& res, const http::Request& req, std::string_view templateName,
                          std::string_view titleKey, Map data) {
  renderHTML(res, templateName, baseTemplateData(req, T(titleKey), "user", std::move(data)));
}

}  // namespace vt

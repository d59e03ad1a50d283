#include "accounts/logout.h"

#include "accounts/account_rules.h"
#include "accounts/request_origin.h"
#include "core/session/auth_cookies.h"
#include "core/session/login_session.h"
#include "core/session/request_context.h"
#include "platform/base/utf8.h"
#include "platform/http/escape.h"
#include "platform/base/log.h"

namespace vt::accounts {

using namespace vt::core;

void logout(http::Response& res, const http::Request& req) {
  const bool fromMain = utf8::trimmedCopy(req.query().get("from_main")) == "1";
  const RequestContext* ctx = requireRequestContext(req, res);
  if (!ctx) return;
  if (const std::optional<SessionUser>& user = ctx->user()) {
    logIfFailed(clearServerSession(ctx->db().get(), user->ID), "[logout] server session");
  }
  clearAuthCookies(res);

  auto config = configOf(*ctx);
  const OAuth2Config* oauth = config->OAuth2Ready();
  const std::string_view logoutURL = oauth ? utf8::trimSpace(oauth->logoutURL) : std::string_view{};
  if (fromMain || logoutURL.empty()) {
    res.redirect(req, "/", 302);
    return;
  }
  std::string target(logoutURL);
  target += target.find('?') == std::string::npos ? "?" : "&";
  target += "post_logout_redirect_uri=" + http::queryEscape(absoluteOrigin(req, *config) + "/");
  res.redirect(req, target, 302);
}

void handleLogoutRoute(http::Request& req, http::Response& res) {
  if (req.method != "GET") {
    res.error(405, "method");
    return;
  }
  logout(res, req);
}

}  // namespace vt::accounts

#include "accounts/logout.h"

#include "core/i18n/translate.h"
#include "core/session/absolute_url.h"
#include "core/session/auth_cookies.h"
#include "core/session/login_session.h"
#include "core/view/database_outage.h"
#include "core/view/error_reply.h"
#include "core/view/render.h"
#include "platform/base/utf8.h"
#include "platform/http/escape.h"
#include "platform/mysql/link_watch.h"

namespace vt::accounts {

using namespace vt::core;

namespace {

// The form's field, or the query's for an older form that posts to /logout?from_main=1.
bool fromMainSite(const http::Request& req) {
  for (const http::Values* values : {&req.form(), &req.query()}) {
    if (utf8::trimmedCopy(values->get("from_main")) == "1") return true;
  }
  return false;
}

}  // namespace

void HandleLogoutPage(http::Request& req, http::Response& res, const RouteContext& ctx) {
  if (!ctx.viewer()) return res.redirect(req, "/", 302);
  TemplateData page = baseTemplateData(req, T("logout_confirm_title"), "logout");
  page.insert_or_assign("SEO", Map{{"RobotsNoindex", true}});
  renderHTML(req, res, "public/logout.html", std::move(page));
}

void HandleLogoutPost(http::Request& req, http::Response& res, const RouteContext& ctx) {
  // A sign-out the database did not take is told as not done, and the cookies stay: the session
  // still works wherever a copy of them is, and with them the member can try again.
  const NotDone notDone{.headingKey = "logout_not_done", .retryPath = "/logout"};
  if (const std::optional<SessionUser>& user = ctx.viewer()) {
    if (Status cleared = clearServerSession(ctx.db(), user->ID); !cleared) {
      return respondError(req, res, cleared.error(), notDone);
    }
  } else if (mysql::databaseWaitOver()) {
    // The session could not be looked up: it may well be live.
    return respondDatabaseUnavailable(req, res, notDone);
  }
  clearAuthCookies(res);

  const OAuth2Config* oauth = ctx.config().OAuth2Ready();
  const std::string_view logoutURL = oauth ? utf8::trimSpace(oauth->logoutURL) : std::string_view{};
  if (fromMainSite(req) || logoutURL.empty()) {
    res.redirect(req, "/", 302);
    return;
  }
  std::string target(logoutURL);
  target += target.find('?') == std::string::npos ? "?" : "&";
  target += "post_logout_redirect_uri=" + http::queryEscape(absoluteOrigin(req) + "/");
  res.redirect(req, target, 302);
}

}  // namespace vt::accounts

/*
 * Builds the values a route declaration consists of: reply closures for refused callers, and a
 * contract whose builder methods each return a changed copy. Nothing is enforced here.
 * Registration passes bodyRule to the router, and serve in route_handler.cpp reads the rest on
 * each request. Because the builders leave the original untouched, a chained result must be kept
 * or it has no effect.
 */
#include "core/route/route_contract.h"

#include <algorithm>

#include "core/i18n/translate.h"
#include "core/session/request_context.h"
#include "core/session/request_locale.h"
#include "core/view/render.h"
#include "core/web/json_reply.h"
#include "core/web/request_helpers.h"
#include "platform/base/log.h"
#include "platform/base/value_printf.h"
#include "platform/http/escape.h"

namespace vt::core {

namespace {

constexpr std::string_view kNoBackOffice = "无权访问后台";

// Path and query as sent, whatever form the request line used.
std::string requestURI(const http::Request& req) {
  // An empty path becomes "/"; path "/admin" with query "a=1" gives "/admin?a=1".
  std::string uri = req.rawPath.empty() ? std::string("/") : req.rawPath;
  if (!req.rawQuery.empty()) uri += "?" + req.rawQuery;
  return uri;
}

// The configured administrator's name is what the deployment expects to sign in; another
// administrator is let in all the same, only noted.
void warnIfNotConfiguredAdmin(const MemberContext& ctx) {
  const SessionUser& user = ctx.user();
  const std::string& configured = ctx.config().admin.username;
  // With no configured name there is nothing to compare, so nothing is logged.
  if (configured.empty() || configured == user.Username) return;
  logLine(printfValues("[admin] warn: user %q is role=1 but differs from config.admin.username=%q",
                       List{Value(user.Username), Value(configured)}, PrintfMismatch::PrintText));
}

}  // namespace

// The key is translated when the reply is written, not here, because the contract is built once
// and then serves many requests.
Reply jsonRefusal(int status, std::string messageKey) {
  return [status, key = std::move(messageKey)](const http::Request&, http::Response& res) {
    jsonMsg(res, status, false, T(key));
  };
}

Reply loginRedirect(std::string location) {
  return [location = std::move(location)](const http::Request& req, http::Response& res) {
    res.redirect(req, location, 302);
  };
}

// Leading slashes collapse to one, trailing ones and the query are dropped: "//user/items/" comes
// back as "/user/items", and "/" stays "/".
Reply loginRedirectBack() {
  return [](const http::Request& req, http::Response& res) {
    std::string_view path = req.path;
    while (path.starts_with('/')) path.remove_prefix(1);
    while (path.ends_with('/')) path.remove_suffix(1);
    res.redirect(req, "/login?redirect=" + http::queryEscape("/" + std::string(path)), 302);
  };
}

AccessReplies pleaseLoginJSON(std::string notAdministratorText) {
  return {.signedOut = jsonRefusal(401, "please_login"),
          .notAdministrator = jsonRefusal(403, std::move(notAdministratorText))};
}

// For member routes only: serve calls notAdministrator without testing it, and calling an empty
// std::function throws.
AccessReplies loginPage(std::string location) {
  return {.signedOut = loginRedirect(std::move(location)), .notAdministrator = {}};
}

AccessReplies backOfficePage(
    std::function<void(const http::Request&, http::Response&, const MemberContext&)> admitted) {
  return {
      .signedOut =
          [](const http::Request& req, http::Response& res) {
            // A script gets a 401 it can act on, where a redirect would hand it the login page's
            // HTML.
            if (adminIsAjax(req)) return jsonPayloadUnauthorized(res, "未登录或会话已失效，请刷新页面后重新登录");
            res.redirect(req, "/login?redirect=" + http::queryEscape(requestURI(req)), 302);
          },
      .notAdministrator =
          [](const http::Request& req, http::Response& res) {
            if (adminIsAjax(req)) return jsonPayloadForbidden(res, kNoBackOffice);
            // A named local, so the binding lasts until renderForbidden has returned.
            LocaleBinding visitorLanguage(ResolveVisitorLocale(req));
            renderForbidden(req, res);
          },
      .admitted =
          [admitted = std::move(admitted)](const http::Request& req, http::Response& res, const MemberContext& ctx) {
            // serve runs this hook before it looks at bodyPending, so it also runs on a pass that
            // merely admits the body.
            warnIfNotConfiguredAdmin(ctx);
            if (admitted) admitted(req, res, ctx);
          }};
}

AccessReplies backOfficeJSON() {
  return {.signedOut =
              [](const http::Request&, http::Response& res) {
                writeJSON(res, 401, ErrorResponse{false, 401, "未登录"});
              },
          .notAdministrator =
              [](const http::Request&, http::Response& res) {
                writeJSON(res, 403, ErrorResponse{false, 403, std::string(kNoBackOffice)});
              }};
}

RouteContract RouteContract::visitor() { return RouteContract{}; }

// The signedOut reply must be set, since serve calls it unchecked.
RouteContract RouteContract::member(AccessReplies refused) {
  RouteContract c;
  c.access_ = Access::Member;
  c.refused_ = std::move(refused);
  return c;
}

// Both signedOut and notAdministrator must be set; admitted may stay empty.
RouteContract RouteContract::administrator(AccessReplies refused) {
  RouteContract c;
  c.access_ = Access::Administrator;
  c.refused_ = std::move(refused);
  return c;
}

// Replaces any earlier list rather than adding to it, and copies the names, so the views need not
// outlive the call.
RouteContract RouteContract::only(std::initializer_list<std::string_view> methods) const {
  RouteContract c = *this;
  c.methods_.assign(methods.begin(), methods.end());
  return c;
}

RouteContract RouteContract::cap(uint64_t bytes) const {
  RouteContract c = *this;
  c.bodyCap_ = bytes;
  // Drops the reply of an earlier cap; left in place, it would make bodyRule raise the limit to
  // the default again.
  c.tooLarge_ = nullptr;
  return c;
}

RouteContract RouteContract::cap(uint64_t bytes, Reply tooLarge) const {
  RouteContract c = *this;
  c.bodyCap_ = bytes;
  c.tooLarge_ = std::move(tooLarge);
  return c;
}

RouteContract RouteContract::limit(std::shared_ptr<RateWindow> window,
                                   std::function<bool(const http::Request&)> counts) const {
  RouteContract c = *this;
  // Windows are charged in the order they were added; when one refuses, the uses counted in those
  // before it are taken back.
  c.windows_.push_back({std::move(window), std::move(counts)});
  return c;
}

RouteContract RouteContract::overWindow(WindowRefusal refusal) const {
  RouteContract c = *this;
  c.windowRefusal_ = std::move(refusal);
  return c;
}

// serve calls this only when the body is within the cap; otherwise the request counts as naming no
// account.
RouteContract RouteContract::namesAccount(AccountNamed named) const {
  RouteContract c = *this;
  c.accountNamed_ = std::move(named);
  return c;
}

// An empty list admits every method. The match is exact, so a list holding only "GET" does not
// admit "HEAD".
bool RouteContract::admitsMethod(std::string_view method) const {
  return methods_.empty() || std::find(methods_.begin(), methods_.end(), method) != methods_.end();
}

http::BodyRule RouteContract::bodyRule() const {
  // A cap answered in the route's own form lets the server read up to its default, so that the
  // reply can be written; the route's own check refuses the rest.
  const uint64_t limit = tooLarge_ ? std::max(bodyCap_, http::kDefaultBodyLimit) : bodyCap_;
  // Member and administrator routes ask first, so that a caller can be refused before the body is
  // read.
  return {.limit = limit, .askFirst = access_ != Access::Visitor};
}

}  // namespace vt::core

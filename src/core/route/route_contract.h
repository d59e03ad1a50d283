#pragma once
// What a route declares beside its pattern: who may call it, the methods it answers, the largest
// body it takes and the rate window that bounds how often one caller may use it. The contract
// layer (route_handler.h) enforces all of it once, before the handler runs, so that a new route
// cannot miss a guard. The refusals keep the form each endpoint has always answered in.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/route/route_context.h"
#include "core/session/session_user.h"
#include "platform/base/error.h"
#include "platform/http/request.h"
#include "platform/http/response.h"
#include "platform/http/router.h"

namespace vt::core {

class RateWindow;

enum class Access {
  Visitor,        // anyone; the handler may still see who is signed in
  Member,         // someone signed in
  Administrator,  // a signed-in administrator
};

// A reply the contract layer writes in the route's own form.
using Reply = std::function<void(const http::Request& req, http::Response& res)>;

// A rate window a route counts its uses in; with `counts`, only the requests it picks.
struct WindowUse {
  std::shared_ptr<RateWindow> window;
  std::function<bool(const http::Request& req)> counts;
};

// How a route answers a caller over one of its windows, when the general 429 page would lose what
// they typed: its own form again, with what was posted and the refusal's message (a TooMany error
// with the window's language key), status 429. Retry-After is set already.
using WindowRefusal =
    std::function<void(http::Request& req, http::Response& res, const RouteContext& ctx, const Error& refusal)>;

// The id of the account a request names, from what it sent; 0 when it names none.
using AccountNamed = std::function<int64_t(const http::Request& req)>;

// How a route answers the callers its access refuses.
struct AccessReplies {
  Reply signedOut;         // nobody is signed in
  Reply notAdministrator;  // signed in, on an administrator route
  // Runs for every administrator admitted (the back office's sign-in alert); may set cookies.
  std::function<void(const http::Request& req, http::Response& res, const MemberContext& ctx)> admitted;
};

// JSON {"message": the text of the key (a text that is no key stays as it is), "success": false}.
Reply jsonRefusal(int status, std::string messageKey);
// A redirect (302) to the login page at `location` ("/login?redirect=/user/items").
Reply loginRedirect(std::string location);
// A redirect to the login page that comes back to the requested path.
Reply loginRedirectBack();

// Member JSON endpoints: 401 {"message": please_login}; on an administrator route a member gets
// 403 with the text given.
AccessReplies pleaseLoginJSON(std::string notAdministratorText = "无权访问");
// Member pages: the login page at `location`.
AccessReplies loginPage(std::string location);
// Back-office pages: a visitor is sent to the login page coming back here (AJAX: 401 JSON), a
// member gets 403 "无权访问后台" (AJAX: as JSON); an administrator passes by `admitted`.
AccessReplies backOfficePage(std::function<void(const http::Request&, http::Response&, const MemberContext&)> admitted);
// Back-office JSON endpoints: {"success", "error_code", "message"} 401 "未登录" or 403 "无权访问后台".
AccessReplies backOfficeJSON();

class RouteContract {
 public:
  static RouteContract visitor();
  static RouteContract member(AccessReplies refused = pleaseLoginJSON());
  static RouteContract administrator(AccessReplies refused);

  // The methods the route answers; any other that reaches it gets 405 "method". Without this the
  // pattern's method decides (a GET pattern also takes HEAD).
  RouteContract only(std::initializer_list<std::string_view> methods) const;
  // The largest body; the server refuses a larger one with 413 before reading it.
  RouteContract cap(uint64_t bytes) const;
  // The largest body, refused with the route's own reply: the server reads up to its default cap.
  RouteContract cap(uint64_t bytes, Reply tooLarge) const;
  // Counts the uses by one caller (the member, or the client address for a visitor) that passed
  // the other checks, or only those `counts` picks, as the window says: a use that wrote nothing is
  // taken back once the handler is done. Over the window: 429 with Retry-After and the window's
  // message, as respondError answers or as the route's own refusal. A route may count in several
  // windows.
  RouteContract limit(std::shared_ptr<RateWindow> window,
                      std::function<bool(const http::Request& req)> counts = nullptr) const;
  // Answers a caller over a window with the route's own form instead of the general 429.
  RouteContract overWindow(WindowRefusal refusal) const;
  // The account a request names (0: none), read along with the confirmation of the member's kept
  // session before the handler runs: the handler finds whether it exists in namedAccountExists
  // (core/session/named_account.h).
  RouteContract namesAccount(AccountNamed named) const;

  Access access() const { return access_; }
  const AccessReplies& refused() const { return refused_; }
  bool admitsMethod(std::string_view method) const;
  uint64_t bodyCap() const { return bodyCap_; }
  const Reply& tooLarge() const { return tooLarge_; }
  const std::vector<WindowUse>& windows() const { return windows_; }
  const WindowRefusal& windowRefusal() const { return windowRefusal_; }
  const AccountNamed& accountNamed() const { return accountNamed_; }
  // What the server is told of the body before it reads it.
  http::BodyRule bodyRule() const;

 private:
  Access access_ = Access::Visitor;
  AccessReplies refused_;
  std::vector<std::string> methods_;
  uint64_t bodyCap_ = http::kDefaultBodyLimit;
  Reply tooLarge_;
  std::vector<WindowUse> windows_;
  WindowRefusal windowRefusal_;
  AccountNamed accountNamed_;
};

}  // namespace vt::core

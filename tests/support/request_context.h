#pragma once
// The request context the middleware would attach, for tests that call handlers directly: the
// given database (null: none), locale, configuration and site work (null: none, for handlers that
// start nothing in the background), and the request's own login cookies.
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>

#include "core/route/route_handler.h"
#include "core/session/request_context.h"

namespace vt::test {

inline void attachContext(http::Request& req, std::shared_ptr<db::Database> db, std::string locale = "en",
                          std::shared_ptr<const core::Config> config = nullptr, services::SiteWork* work = nullptr) {
  core::attachRequestContext(
      req, std::make_shared<const core::RequestContext>(std::move(db), std::move(config), std::move(locale),
                                                        core::sessionCookies(req), work));
}

// The user the request's login cookies sign in on the published database, as a context attached
// to a fresh request would resolve them.
inline std::optional<core::SessionUser> signedInUser(const http::Request& req) {
  return core::RequestContext(db::GetDB(), nullptr, "en", core::sessionCookies(req)).user();
}

// The context a member route's handler gets for req (which must carry a context) with `user`
// signed in; it lives as long as req and user.
inline core::MemberContext memberContext(const http::Request& req, const core::SessionUser& user) {
  const core::RequestContext* context = core::requestContext(req);
  if (!context) throw std::logic_error("a member context asked of a request without one");
  return core::MemberContext(*context, user);
}

// A handler as the contract layer serves it on a route of the given access (a member JSON route
// unless said otherwise), for the tests that call handlers directly, with the reply settled as the
// server settles it (what counts a served reply runs). The route table's own methods, caps and
// windows are tested through the table.
inline http::Handler behindContract(core::RouteHandler handler,
                                    core::RouteContract contract = core::RouteContract::member()) {
  auto served = core::contractHandler(std::move(contract), std::move(handler));
  if (!served) throw std::logic_error(served.error().message);
  return [served = std::move(*served)](http::Request& req, http::Response& res) {
    served(req, res);
    res.settleServed();
  };
}

// Calls a handler of any shape as the contract layer does once its checks passed, with the
// context attached to req; a member's handler needs a signed-in request. For tests of what a
// handler does with the request it is given (the contract's own checks are tested through the
// route table).
inline void callHandler(const core::RouteHandler& handler, http::Request& req, http::Response& res) {
  if (const auto* old = std::get_if<http::Handler>(&handler.target())) return (*old)(req, res);
  const core::RequestContext* context = core::requestContext(req);
  if (!context) throw std::logic_error("a handler called without a request context");
  if (const auto* visitor = std::get_if<core::VisitorHandler>(&handler.target())) {
    return (*visitor)(req, res, core::RouteContext(*context));
  }
  const std::optional<core::SessionUser>& user = context->user();
  if (!user) throw std::logic_error("a member's handler called without a signed-in member");
  std::get<core::MemberHandler>(handler.target())(req, res, core::MemberContext(*context, *user));
}

}  // namespace vt::test

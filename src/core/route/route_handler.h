#pragma once
// The contract layer: every declared route's handler runs behind it. In this order it answers
//   a method the route does not take (405 "method"),
//   a caller its access refuses (the route's own replies),
//   a body over the route's cap (413, or the route's own reply),
//   text that is not valid UTF-8 or holds a NUL byte (400 in the reply's own form),
//   a caller over the route's rate window (429 with Retry-After),
// and only then calls the handler, with the context its access promises. While the server holds
// a large body unread (Request::bodyPending) it stops after the access check and admits the body.
#include <functional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/route/route_context.h"
#include "core/route/route_contract.h"
#include "platform/base/error.h"
#include "platform/http/handler.h"
#include "platform/http/router.h"

namespace vt::core {

// The handler of a visitor route, and of a member or administrator route.
using VisitorHandler = std::function<void(http::Request&, http::Response&, const RouteContext&)>;
using MemberHandler = std::function<void(http::Request&, http::Response&, const MemberContext&)>;

// A handler of any of the three shapes: the two above, or one of the old shape (request and
// response only), which still checks for itself what it needs until its feature moves over.
class RouteHandler {
 public:
  template <class F>
  RouteHandler(F handler) {  // NOLINT(google-explicit-constructor): route tables name plain functions
    if constexpr (std::is_invocable_v<F&, http::Request&, http::Response&>) {
      target_ = http::Handler(std::move(handler));
    } else if constexpr (std::is_invocable_v<F&, http::Request&, http::Response&, const RouteContext&>) {
      target_ = VisitorHandler(std::move(handler));
    } else {
      static_assert(std::is_invocable_v<F&, http::Request&, http::Response&, const MemberContext&>,
                    "a route handler takes (request, response) and optionally its route context");
      target_ = MemberHandler(std::move(handler));
    }
  }

  bool needsMember() const { return std::holds_alternative<MemberHandler>(target_); }
  bool oldShape() const { return std::holds_alternative<http::Handler>(target_); }
  const std::variant<http::Handler, VisitorHandler, MemberHandler>& target() const { return target_; }

 private:
  std::variant<http::Handler, VisitorHandler, MemberHandler> target_;
};

// The handler behind the contract layer. A member handler needs a member or administrator route.
[[nodiscard]] Result<http::Handler> contractHandler(RouteContract contract, RouteHandler handler);

// One row of a route table.
struct DeclaredRoute {
  std::string pattern;  // as the router takes it: "POST /api/user/pm/send"
  RouteContract contract;
  RouteHandler handler;
};

[[nodiscard]] Status registerDeclaredRoutes(http::Router& router, const std::vector<DeclaredRoute>& routes);

}  // namespace vt::core

#pragma once
// The back office's screens as one group of routes in the site's router: every request under
// /admin that no more specific route takes is declared for administrators (the contract layer
// admits them), each screen's method rule is applied, and every write request is recorded in the
// action log.
#include <string>
#include <vector>

#include "admin/admin_screen.h"
#include "core/route/route_contract.h"
#include "platform/base/error.h"
#include "platform/http/router.h"

namespace vt::admin {

enum class AdminMethodRule {
  Any,              // the screen decides
  GetElse405,       // GET only; other methods get 405 "method"
  ReadElse405,      // GET or HEAD; others 405 "method"
  GetPostElse405,   // GET or POST; others 405 "method"
  ReadPostElse405,  // GET, HEAD or POST; others 405 "method"
  GetElseNotFound,
  PostElseNotFound,
};

// One screen of the group. The path is below /admin ("" for the root): literal segments and
// "{id}" for a non-empty segment the screen reads as req.pathValue("id"). With restIgnored the
// path may go on below it. A trailing slash reaches the same screen. A screen whose form posts
// to its own path names the POST screen apart; every other admitted method reaches `screen`.
struct AdminRoute {
  std::string path;
  bool restIgnored = false;
  AdminMethodRule method = AdminMethodRule::Any;
  AdminRouteScreen screen;
  AdminRouteScreen post = nullptr;
};

// One admitted request of the route, as the group serves it: the method rule, then the screen.
void serveAdminRoute(const AdminRoute& route, http::Request& req, http::Response& res, const core::MemberContext& ctx);

// Registers every screen of the group for GET (and HEAD), POST, PUT, PATCH and DELETE, and the
// guarded 404 page for the rest of /admin, so a visitor learns nothing of which screens exist.
// `refused` answers the callers the group does not admit and passes administrators by its hook.
[[nodiscard]] Status registerAdminRoutes(http::Router& router, const std::vector<AdminRoute>& routes,
                                         const core::AccessReplies& refused);

}  // namespace vt::admin

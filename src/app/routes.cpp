#include "app/routes.h"

#include <utility>
#include <vector>

#include "core/i18n/locale_switch.h"

namespace vt {

namespace {

struct Route {
  const char* pattern;
  http::Handler handler;
};

Status registerAll(http::Router& router, const std::vector<Route>& routes) {
  for (const Route& r : routes) {
    if (auto st = router.handle(r.pattern, r.handler); !st) return st;
  }
  return {};
}

http::Handler redirectTo(const char* location) {
  return [location](http::Request& req, http::Response& res) { res.redirect(req, location, 302); };
}

// Nothing under the state directory is ever served; logos have their own, more specific route.
void refuseCacheTree(http::Request&, http::Response& res) { res.error(403, "forbidden"); }

}  // namespace

Status RegisterRoutes(http::Router& router) {
  return registerAll(router, {
                                 {"POST /api/locale/switch", HandleAPILocaleSwitch},
                                 {"/cache/", refuseCacheTree},
                                 {"GET /login.html", redirectTo("/login")},
                                 {"GET /register.html", redirectTo("/register")},
                                 {"GET /index.html", redirectTo("/")},
                             });
}

Status registerInstallRoutes(http::Router&) { return {}; }

}  // namespace vt

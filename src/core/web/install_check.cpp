/*
 * Wraps a handler so that a request before installation passes by its path, gets a 503 in JSON
 * under /api/, or is redirected to the wizard. The path is tried first, so isInstalled is not
 * called for a path on the list.
 */
#include "core/web/install_check.h"

#include <string_view>
#include <utility>

#include "core/web/json_reply.h"

namespace vt::core {

namespace {

bool passesWithoutInstall(std::string_view path) {
  for (std::string_view prefix :
       {"/install", "/api/install", "/static/", "/template/", "/assets/", "/language/", "/cache/logo/"}) {
    if (path.starts_with(prefix)) return true;
  }
  return path == "/favicon.ico" || path == "/robots.txt" || path == "/sitemap.xml";
}

}  // namespace

http::Handler installCheckMiddleware(http::Handler next, std::function<bool()> isInstalled) {
  return [next = std::move(next), isInstalled = std::move(isInstalled)](http::Request& req, http::Response& res) {
    if (passesWithoutInstall(req.path) || isInstalled()) {
      next(req, res);
    } else if (req.path.starts_with("/api/")) {
      // structure-allow(server-error): before installation there is no site, and no error page, to answer with
      jsonMsg(res, 503, false, "System is not installed. Please open /install");
    } else {
      // A temporary redirect, so that browsers do not keep sending visitors to the wizard after
      // installation.
      res.redirect(req, "/install", 302);
    }
  };
}

}  // namespace vt::core

#include "app/static_routes.h"

#include "core/chrome/favicon_serve.h"
#include "platform/http/static_files.h"

namespace vt {

Status registerStaticRoutes(http::Router& router, const std::string& projectRoot) {
  auto under = [&](const char* dir) { return projectRoot.empty() ? std::string(dir) : projectRoot + "/" + dir; };
  struct Tree {
    const char* prefix;
    const char* dir;
  };
  for (const Tree& tree : {Tree{"/static/", "static"}, Tree{"/template/default/assets/", "template/default/assets"},
                           Tree{"/language/", "language"}}) {
    if (auto st = router.handle(tree.prefix, http::fileServer(tree.prefix, under(tree.dir))); !st) return st;
  }
  if (auto st = router.handle("GET /favicon.ico", ServeFavicon); !st) return st;
  return router.handle("HEAD /favicon.ico", ServeFavicon);
}

}  // namespace vt

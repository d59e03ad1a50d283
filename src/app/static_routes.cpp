#include "app/static_routes.h"

#include "core/chrome/favicon_serve.h"
#include "platform/http/static_files.h"

namespace vt {

using namespace core;

namespace {

struct Tree {
  const char* prefix;
  const char* dir;
};
constexpr Tree kTrees[] = {
    {"/static/", "static"}, {"/template/default/assets/", "template/default/assets"}, {"/language/", "language"}};
constexpr std::string_view kFavicon = "/favicon.ico";

}  // namespace

Status registerStaticRoutes(http::Router& router, const std::string& projectRoot, ConfigSource config) {
  auto under = [&](const char* dir) { return projectRoot.empty() ? std::string(dir) : projectRoot + "/" + dir; };
  for (const Tree& tree : kTrees) {
    if (auto st = router.handle(tree.prefix, http::fileServer(tree.prefix, under(tree.dir))); !st) return st;
  }
  http::Handler favicon = faviconHandler(std::move(config));
  if (auto st = router.handle("GET " + std::string(kFavicon), favicon); !st) return st;
  return router.handle("HEAD " + std::string(kFavicon), favicon);
}

bool isStaticFileRequest(std::string_view method, std::string_view rawPath) {
  if (method != "GET" && method != "HEAD") return false;
  if (rawPath == kFavicon) return true;
  for (const Tree& tree : kTrees) {
    if (rawPath.starts_with(tree.prefix)) return true;
  }
  return false;
}

}  // namespace vt

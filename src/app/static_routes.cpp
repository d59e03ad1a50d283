/*
 * Serves three directory trees and the favicon through the router, and decides by method and raw
 * path which requests go past the page handler. Registration and the path tests both read kTrees,
 * so a tree added there is routed and recognised together. The two registration functions differ
 * only in where the favicon's configuration comes from: one is handed a source, the other builds
 * one that reads the page settings from the database.
 */
#include "app/static_routes.h"

#include "core/chrome/favicon_serve.h"
#include "core/settings/page_settings.h"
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

// The pages name their files with a version (?v=, the file's modification time), so a versioned
// URL always means the same bytes: browsers may keep it for a year without asking again.
http::Handler versionedKeptLong(http::Handler files) {
  return [files = std::move(files)](http::Request& req, http::Response& res) {
    files(req, res);
    // Decided after the file handler has run, because the status is known only then: a 404 under a
    // ?v= URL must not be kept for a year.
    if (req.query().has("v") && (res.status == 200 || res.status == 304)) {
      res.setHeader("Cache-Control", "public, max-age=31536000, immutable");
    }
  };
}

}  // namespace

Status registerStaticRoutes(http::Router& router, const std::string& projectRoot, ConfigSource config) {
  // With root "/srv/site" the directory "static" becomes "/srv/site/static"; with an empty root it
  // stays "static", relative to the working directory.
  auto under = [&](const char* dir) { return projectRoot.empty() ? std::string(dir) : projectRoot + "/" + dir; };
  for (const Tree& tree : kTrees) {
    if (auto st = router.handle(tree.prefix, versionedKeptLong(http::fileServer(tree.prefix, under(tree.dir)))); !st)
      return st;
  }
  http::Handler favicon = faviconHandler(std::move(config));
  if (auto st = router.handle("GET " + std::string(kFavicon), favicon); !st) return st;
  return router.handle("HEAD " + std::string(kFavicon), favicon);
}

Status registerSiteStaticRoutes(http::Router& router, const std::string& projectRoot,
                                std::shared_ptr<db::Database> db) {
  // The lambda owns a share of the database, so the favicon's source stays usable after the caller
  // drops its own pointer.
  return registerStaticRoutes(router, projectRoot, [db = std::move(db)] { return withPageSettings(*db, GetConfig()); });
}

bool isFileOnDiskRequest(std::string_view method, std::string_view rawPath) {
  if (method != "GET" && method != "HEAD") return false;
  for (const Tree& tree : kTrees) {
    // The prefixes end in a slash, so "/static/a.css" matches while "/static" and "/staticfile" go
    // to the pages.
    if (rawPath.starts_with(tree.prefix)) return true;
  }
  return false;
}

bool isStaticFileRequest(std::string_view method, std::string_view rawPath) {
  return isFileOnDiskRequest(method, rawPath) || ((method == "GET" || method == "HEAD") && rawPath == kFavicon);
}

http::Handler filesBesidePages(http::Handler files, http::Handler pages) {
  return [files = std::move(files), pages = std::move(pages)](http::Request& req, http::Response& res) {
    // structure-allow(method-test): files are read with GET or HEAD before any route is asked
    if (isStaticFileRequest(req.method, req.rawPath)) {
      files(req, res);
    } else {
      pages(req, res);
    }
  };
}

}  // namespace vt

/*
 * Runs the install check middleware directly, with no server behind it, to pin which paths get
 * through before the site is installed. serveInstallCheck sends one GET through a fresh handler
 * and reports both whether the inner handler ran and what response was left. Before installation a
 * path is passed on, refused with a 503 JSON body under /api/, or redirected to /install;
 * afterwards the paths tried here all pass.
 */
#include <gtest/gtest.h>

#include "core/web/install_check.h"

namespace vt::core {
namespace {

struct InstallOutcome {
  bool passed = false;
  http::Response res;
};

InstallOutcome serveInstallCheck(std::string path, bool installed) {
  InstallOutcome out;
  http::Request req;
  req.method = "GET";
  req.path = path;
  req.target = path;
  auto handler = installCheckMiddleware([&](http::Request&, http::Response&) { out.passed = true; },
                                        [installed] { return installed; });
  handler(req, out.res);
  return out;
}

TEST(InstallCheckTest, WizardAndStaticPathsPassWhileNotInstalled) {
  for (const char* path : {"/install", "/install/step2", "/api/install", "/api/install/check", "/static/app.js",
                           "/template/default/assets/a.css", "/assets/x.png", "/language/en/install.json",
                           "/cache/logo/logo.png", "/favicon.ico", "/robots.txt", "/sitemap.xml"}) {
    InstallOutcome out = serveInstallCheck(path, false);
    EXPECT_TRUE(out.passed) << path;
  }
}

TEST(InstallCheckTest, ApiAnswers503JSONWhileNotInstalled) {
  for (const char* path : {"/api/x", "/api/", "/api/locale/switch"}) {
    InstallOutcome out = serveInstallCheck(path, false);
    EXPECT_FALSE(out.passed) << path;
    EXPECT_EQ(out.res.status, 503) << path;
    EXPECT_EQ(out.res.headers.get("Content-Type"), "application/json; charset=utf-8") << path;
    EXPECT_EQ(out.res.body, "{\"message\":\"System is not installed. Please open /install\",\"success\":false}\n")
        << path;
  }
}

TEST(InstallCheckTest, OtherPathsRedirectToInstallWhileNotInstalled) {
  // These are near misses of the passing paths: "/static" and "/api" lack the trailing slash, and
  // "/favicon.ico.bak" and "/robots.txt/x" merely begin with a file name that passes.
  for (const char* path : {"/", "/user", "/favicon.ico.bak", "/static", "/robots.txt/x", "/api", "/cache/other"}) {
    InstallOutcome out = serveInstallCheck(path, false);
    EXPECT_FALSE(out.passed) << path;
    EXPECT_EQ(out.res.status, 302) << path;
    EXPECT_EQ(out.res.headers.get("Location"), "/install") << path;
  }
}

TEST(InstallCheckTest, EverythingPassesOnceInstalled) {
  for (const char* path : {"/", "/user", "/api/x", "/install"}) {
    InstallOutcome out = serveInstallCheck(path, true);
    EXPECT_TRUE(out.passed) << path;
    // The inner handler only sets a flag, so 200 means the middleware left no 503 or 302 behind.
    EXPECT_EQ(out.res.status, 200) << path;
  }
}

TEST(InstallCheckTest, AsksOnEveryRequest) {
  bool installed = false;
  // The flag is captured by reference and the handler is built once, so an answer remembered from
  // construction or from the first request would fail the second check.
  auto handler = installCheckMiddleware([](http::Request&, http::Response&) {}, [&] { return installed; });
  http::Request req;
  req.path = "/user";
  http::Response before;
  handler(req, before);
  installed = true;
  http::Response after;
  handler(req, after);
  EXPECT_EQ(before.status, 302);
  EXPECT_EQ(after.status, 200);
}

}  // namespace
}  // namespace vt::core

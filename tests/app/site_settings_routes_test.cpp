/*
 * Runs requests in-process through the locale layer, the request context and the site's routes to
 * check announcements, logo files, the favicon and the settings screens. Tests prepare their state
 * as rows in the database or files under the relative path cache/, which the routes registered
 * with the root "." then serve or refuse. Uploads are hand-built multipart bodies, and their
 * effect is read back by later requests through the same router.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <utility>

#include "admin/admin_fixture.h"
#include "app/routes.h"
#include "app/static_routes.h"
#include "core/config/config_store.h"
#include "core/session/request_context.h"
#include "core/session/request_locale.h"
#include "platform/image/png_raster.h"

namespace vt {

using namespace core;
using namespace image;

namespace {

// The announcement page, the logo files and the settings screens through the site's route table.
class SiteSettingsRoutesTest : public test::AdminTest {
 protected:
  void SetUp() override {
    test::AdminTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(RegisterRoutes(router, "."));
    // The announcement test inserts fixed ids and searches the rendered list, so rows left by an
    // earlier test could collide with its own or show up in its pages.
    exec("DELETE FROM vt_announcements");
  }

  http::Response serve(http::Request req) {
    http::Response res;
    LocaleMiddleware(requestContextMiddleware(router.handler(), *siteWork))(req, res);
    return res;
  }

  http::Router router;
};

TEST_F(SiteSettingsRoutesTest, LogosAreServedWhileTheRestOfTheCacheTreeStaysForbidden) {
  RgbaImage image(3, 3);
  image.fill({200, 10, 10, 255});
  std::filesystem::create_directories("cache/logo");
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the first request asks for it.
  std::ofstream("cache/logo/site_logo.1.png", std::ios::binary) << *encodePng(image);
  std::ofstream("cache/install.lock") << "x";
  struct Case {
    const char* method;
    const char* target;
    int status;
  };
  // install.lock exists and favicon/x.png is not created here, yet both expect 403: outside the
  // logo directory the answer does not tell whether a file is there. Inside it a missing file is a
  // plain 404, and a POST to an existing logo falls under the same 403.
  const Case cases[] = {
      {"GET", "/cache/logo/site_logo.1.png", 200},  {"HEAD", "/cache/logo/site_logo.1.png", 200},
      {"GET", "/cache/logo/missing.png", 404},      {"GET", "/cache/logo/", 404},
      {"POST", "/cache/logo/site_logo.1.png", 403}, {"GET", "/cache/install.lock", 403},
      {"GET", "/cache/favicon/x.png", 403},
  };
  for (const Case& c : cases) {
    http::Response res = serve(request(c.method, c.target));
    EXPECT_EQ(res.status, c.status) << c.method << " " << c.target;
    if (c.status == 403) {
      EXPECT_EQ(res.body, "forbidden\n");
    }
  }
}

TEST_F(SiteSettingsRoutesTest, PublishedAnnouncementsReachThePageAndTheHeader) {
  // Row 4 keeps show_in_nav at 1 but has status 0 and no publishing time, so the navigation flag
  // alone must not bring a draft onto the list.
  exec(
      "INSERT INTO vt_announcements (id, title, body, status, show_in_nav, published_at) VALUES "
      "(3, 'Fresh release', '<p>New</p>', 1, 1, 100), (4, 'Hidden draft', '<p>x</p>', 0, 1, 0)");
  http::Response list = serve(request("GET", "/announcements"));
  ASSERT_EQ(list.status, 200);
  EXPECT_NE(list.body.find("href=\"/announcements?id=3\""), std::string::npos);
  EXPECT_EQ(list.body.find("Hidden draft"), std::string::npos);
  http::Response home = serve(request("GET", "/"));
  EXPECT_NE(home.body.find("class=\"announce-link\" href=\"/announcements?id=3\""), std::string::npos);
  EXPECT_EQ(serve(request("HEAD", "/announcements?id=3")).status, 200);
}

TEST_F(SiteSettingsRoutesTest, TheSettingsScreensAreOnTheBackOfficeTable) {
  // The address with a trailing slash must answer 200 itself, not redirect to the one without.
  for (const char* target : {"/admin/config", "/admin/config/", "/admin/announcements"}) {
    http::Response res = serve(request("GET", target, "boss"));
    EXPECT_EQ(res.status, 200) << target;
    EXPECT_NE(res.body.find("href=\"/admin/config\""), std::string::npos) << "the navigation links the screen";
  }
}

// Only an administrator may change the logo or the favicon; the others get the back office's JSON
// refusals and nothing is stored.
TEST_F(SiteSettingsRoutesTest, OnlyAdministratorsChangeTheLogoAndTheFavicon) {
  RgbaImage image(4, 4);
  image.fill({0, 47, 167, 255});
  const std::string png = *encodePng(image);
  // The field name is a parameter because the logo route is sent "logo" and the favicon route
  // "favicon". The image is joined as a std::string, which keeps any NUL bytes a PNG holds.
  auto upload = [&](const std::string& target, const std::string& field, const std::string& user) {
    http::Request req = request("POST", target, user);
    req.headers.set("Content-Type", "multipart/form-data; boundary=b");
    req.body = "--b\r\nContent-Disposition: form-data; name=\"" + field +
               "\"; filename=\"a.png\"\r\nContent-Type: image/png\r\n\r\n" + png + "\r\n--b--\r\n";
    return serve(std::move(req));
  };
  // The messages say "not signed in" and "no right to enter the back office". Bodies are compared
  // whole, so the member order and the final newline count too.
  const std::string signedOut = "{\"success\":false,\"error_code\":401,\"message\":\"未登录\"}\n";
  const std::string notAdministrator = "{\"success\":false,\"error_code\":403,\"message\":\"无权访问后台\"}\n";
  for (const auto& [user, status, body] : {std::tuple{"", 401, signedOut}, {"member", 403, notAdministrator}}) {
    // All three requests are served while this list is built, before the first check runs.
    for (http::Response res :
         {upload("/api/admin/logo-upload", "logo", user), upload("/api/admin/favicon", "favicon", user),
          serve(request("POST", "/api/admin/favicon/clear", user))}) {
      EXPECT_EQ(res.status, status) << user;
      EXPECT_EQ(res.body, body) << user;
    }
  }
  // The logo test creates this same directory, so this check needs a working directory that test
  // has not written to.
  EXPECT_FALSE(std::filesystem::exists("cache/logo"));
  EXPECT_EQ(GetConfig()->app.faviconURL, "");
}

// The favicon route serves what the last upload (or clear) stored, from the very next request:
// the write renews the page settings the route reads, with no page viewed in between.
TEST_F(SiteSettingsRoutesTest, TheFaviconChangesOnTheNextRequestAfterAnUploadOrAClear) {
  ASSERT_TRUE(registerSiteStaticRoutes(router, ".", db));
  // A file that cannot be opened yields an empty string, not an error, which is why both results
  // are asserted non-empty before use.
  auto fixture = [](const char* name) {
    std::ifstream in(test::sourceDir() / "tests/fixtures/images" / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // Both icons are sent as application/octet-stream, so the declared type gives no hint whether
  // the upload is an ICO or a PNG.
  auto upload = [&](const std::string& bytes, const char* name) {
    http::Request req = request("POST", "/api/admin/favicon", "boss");
    req.headers.set("Content-Type", "multipart/form-data; boundary=b");
    req.body = std::string("--b\r\nContent-Disposition: form-data; name=\"favicon\"; filename=\"") + name +
               "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + bytes + "\r\n--b--\r\n";
    return serve(std::move(req));
  };
  // Taken before any upload, as the reference for what must come back after the clear.
  const std::string builtin = serve(request("GET", "/favicon.ico")).body;
  const std::string first = fixture("favicon_48x48.ico");
  const std::string second = fixture("favicon_32x32.png");
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  // The second icon is uploaded with no clear in between, so it must replace the first, although
  // the format changes from ICO to PNG.
  for (const auto& [bytes, name] : {std::pair{first, "icon.ico"}, std::pair{second, "icon.png"}}) {
    SCOPED_TRACE(name);
    http::Response uploaded = upload(bytes, name);
    ASSERT_EQ(uploaded.status, 200) << uploaded.body;
    http::Response icon = serve(request("GET", "/favicon.ico"));
    EXPECT_EQ(icon.status, 200);
    // A plain comparison, so that a failure prints the size and not the binary content.
    EXPECT_TRUE(icon.body == bytes) << "served " << icon.body.size() << " bytes";
  }
  ASSERT_EQ(serve(request("POST", "/api/admin/favicon/clear", "boss")).status, 200);
  EXPECT_TRUE(serve(request("GET", "/favicon.ico")).body == builtin);
}

}  // namespace
}  // namespace vt

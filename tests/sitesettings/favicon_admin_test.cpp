/*
 * Exercises the favicon from upload to delivery. An accepted upload is written under a new name,
 * the settings are pointed at it with a new revision, and the file used before is removed; a clear
 * goes back to the built-in image. The tests follow this through the JSON reply, the settings, the
 * files on disk and what /favicon.ico then serves. Refused uploads must answer with their own
 * message and leave the settings as they were.
 */
#include "sitesettings/favicon_admin.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/chrome/favicon_check.h"
#include "core/chrome/favicon_serve.h"
#include "core/chrome/favicon_store.h"
#include "core/chrome_test_support.h"
#include "platform/base/json_encode.h"
#include "sitesettings_fixture.h"

namespace vt::sitesettings {

using namespace vt::core;

namespace {

using namespace std::string_literals;

// Sends uploads and clears through the administrator contract of the route rather than straight to
// the handlers, and reads the icon back through the public handler.
class FaviconAdminTest : public test::SiteSettingsTest {
 protected:
  void TearDown() override {
    // The file's address comes from the current settings, so it has to be removed before the base
    // class tears down.
    RemoveFaviconFile(EffectiveFaviconURL(config().get()));
    test::SiteSettingsTest::TearDown();
  }

  http::Response post(const std::vector<test::UploadPart>& parts, const std::string& user = "boss") {
    http::Request req = upload("/api/admin/favicon", user, parts);
    http::Response res;
    test::behindContract(HandleAdminFaviconUpload, RouteContract::administrator(backOfficeJSON()))(req, res);
    return res;
  }
  http::Response clear(const std::string& user = "boss") {
    http::Request req = request("POST", "/api/admin/favicon/clear", user);
    http::Response res;
    test::behindContract(HandleAdminFaviconClear, RouteContract::administrator(backOfficeJSON()))(req, res);
    return res;
  }
  static std::string refusal(int status, const std::string& message) {
    return "{\"success\":false,\"error_code\":" + std::to_string(status) +
           ",\"message\":" + encodeJSON(Value(message)) + "}\n";
  }
  // Builds the 13 bytes that open a GIF: the signature, width and height with the low byte first,
  // and three zero bytes. 300 is 1 * 256 + 44, so it is written as 44, 1. There is no picture
  // data, which is enough for a size check that reads the header.
  static std::string gifOfSize(int w, int h) {
    std::string d = "GIF89a";
    for (int v : {w, h}) {
      d += static_cast<char>(v & 0xFF);
      d += static_cast<char>(v >> 8);
    }
    // The s suffix keeps the three zero bytes. A plain literal would be read as a C string and end
    // at the first one, adding nothing.
    return d + "\0\0\0"s;
  }
  http::Response favicon() {
    http::Request req = request("GET", "/favicon.ico");
    http::Response res;
    // Served with the page settings as the site serves it.
    faviconHandler([] { return config(); })(req, res);
    return res;
  }
};

TEST_F(FaviconAdminTest, AnUploadReplacesTheFaviconAndAClearReturnsToTheDefault) {
  const std::string ico = test::imageFixture("favicon_48x48.ico");
  ASSERT_FALSE(ico.empty());
  const int64_t before = std::time(nullptr);
  http::Response res = post({{"favicon", "site.ico", ico}});
  ASSERT_EQ(res.status, 200) << res.body;
  const std::string first = EffectiveFaviconURL(config().get());
  ASSERT_TRUE(first.starts_with("/cache/favicon/favicon_") && first.ends_with(".ico")) << first;
  const int64_t revision = config()->app.faviconRevision;
  // The revision is at least the time of the upload in Unix seconds. It goes into the href as v,
  // so the address changes with the icon.
  EXPECT_GE(revision, before);
  EXPECT_EQ(res.body,
            "{\"success\":true,\"data\":{\"custom\":true,\"href\":\"/favicon.ico?v=" + std::to_string(revision) +
                "\",\"revision\":" + std::to_string(revision) + ",\"type\":\"image/x-icon\",\"url\":\"" + first +
                "\"},\"message\":" + encodeJSON(Value(T("admin.favicon.uploaded"))) + "}\n");
  EXPECT_EQ(favicon().body, ico);

  const std::string png = test::imageFixture("favicon_32x32.png");
  ASSERT_EQ(post({{"favicon_file", "x.png", png}}).status, 200) << "the second field name is accepted";
  const std::string second = EffectiveFaviconURL(config().get());
  EXPECT_NE(second, first);
  EXPECT_FALSE(std::filesystem::exists(FaviconAbsPath(first))) << "the old file goes once the settings point away";
  EXPECT_EQ(favicon().headers.get("Content-Type"), "image/png");

  http::Response cleared = clear();
  ASSERT_EQ(cleared.status, 200) << cleared.body;
  EXPECT_NE(cleared.body.find("\"custom\":false"), std::string::npos);
  EXPECT_NE(cleared.body.find("\"url\":\"\""), std::string::npos);
  EXPECT_NE(cleared.body.find(encodeJSON(Value(T("admin.favicon.cleared")))), std::string::npos);
  EXPECT_EQ(config()->app.faviconURL, "");
  // Equality is allowed because the upload and the clear can fall within the same second.
  EXPECT_GE(config()->app.faviconRevision, revision);
  EXPECT_FALSE(std::filesystem::exists(FaviconAbsPath(second)));
  EXPECT_EQ(favicon().headers.get("Cache-Control"), "public, max-age=86400") << "the built-in image again";
}

TEST_F(FaviconAdminTest, BadUploadsAreRefusedWithTheirMessageAndChangeNothing) {
  std::string exact = test::imageFixture("favicon_32x32.png");
  // Zero bytes after the end of the PNG bring it to exactly the size limit without touching the
  // image, so size is the one thing that separates this upload from the version one byte longer.
  exact.resize(kFaviconMaxBytes, '\0');
  struct Case {
    const char* name;
    std::vector<test::UploadPart> parts;
    std::string message;
  };
  // The messages follow the content, not the file name: the SVG and the text both carry an image
  // extension. In the last case the data alone fills the body cap and the multipart framing takes
  // it over; the reply names the 128 KiB file limit all the same.
  const Case cases[] = {
      {"no file", {{"other", "a.ico", "x"}}, T("admin.favicon.err_select")},
      {"svg", {{"favicon", "a.png", test::imageFixture("svg_named_as.png")}}, T("admin.favicon.err_svg")},
      {"empty", {{"favicon", "a.ico", ""}}, T("admin.favicon.err_empty")},
      {"text", {{"favicon", "a.ico", "hello favicon"}}, T("admin.favicon.err_format")},
      {"8 by 8 png", {{"favicon", "a.png", png(8, 8)}}, Tf("admin.favicon.err_too_small", 16, 16, 8, 8)},
      {"300 by 300 gif",
       {{"favicon", "a.gif", gifOfSize(300, 300)}},
       Tf("admin.favicon.err_too_large_dim", 256, 256, 300, 300)},
      {"one byte over 128 KiB", {{"favicon", "a.png", exact + '\0'}}, Tf("admin.favicon.err_too_large", 128)},
      {"body over 192 KiB",
       {{"favicon", "a.png", std::string(kFaviconUploadBodyCap, 'x')}},
       Tf("admin.favicon.err_too_large", 128)},
  };
  const Config before = *config();
  for (const Case& c : cases) {
    http::Response res = post(c.parts);
    EXPECT_EQ(res.status, 400) << c.name;
    EXPECT_EQ(res.body, refusal(400, c.message)) << c.name;
  }
  EXPECT_EQ(*config(), before);
  EXPECT_EQ(post({{"favicon", "a.png", exact}}).status, 200) << "exactly 128 KiB passes";
  // The cases above build both sides from the same template, so they would agree even if the text
  // dropped its numbers. This checks that the measured size appears in it.
  EXPECT_NE(Tf("admin.favicon.err_too_small", 16, 16, 8, 8).find("8"), std::string::npos);
}

}  // namespace
}  // namespace vt::sitesettings

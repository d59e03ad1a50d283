/*
 * Covers logo images in two separate steps. An upload checks the file and stores it under
 * cache/logo with a prefix for its surface, but changes no setting; saving the form then points
 * the settings at a file and removes the images that nothing uses any more. Between the two, the
 * tests check which paths are served, and with what type. A refused upload or save must leave
 * files and settings as they were.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/chrome_test_support.h"
#include "core/config/site_texts.h"
#include "platform/base/json_encode.h"
#include "sitesettings/logo_files.h"
#include "sitesettings/logo_settings.h"
#include "sitesettings/logo_upload.h"
#include "sitesettings_fixture.h"

namespace vt::sitesettings {

using namespace vt::core;

namespace {

namespace fs = std::filesystem;

// Calls the upload and serving handlers directly, without a route around them. The tests use paths
// relative to the working directory, such as cache/logo.
class LogoTest : public test::SiteSettingsTest {
 protected:
  http::Response uploadLogo(const std::string& filename, const std::string& data, const std::string& surface = "",
                            const std::string& user = "boss") {
    std::vector<test::UploadPart> parts{{"logo", filename, data}};
    // Without a surface the part is left out of the form altogether, and the upload counts as one
    // for the public site.
    if (!surface.empty()) parts.push_back({"surface", "", surface});
    http::Request req = upload("/api/admin/logo-upload", user, parts);
    http::Response res;
    HandleAdminLogoUpload(req, res);
    return res;
  }
  // The URL a successful upload answered.
  std::string uploadedURL(const std::string& filename, const std::string& data, const std::string& surface = "") {
    http::Response res = uploadLogo(filename, data, surface);
    EXPECT_EQ(res.status, 200) << res.body;
    const std::string marker = "\"url\":\"";
    const std::size_t at = res.body.find(marker);
    if (at == std::string::npos) return "";
    // Takes the text between the marker and the next quote. The second argument of substr is a
    // length, so the start, at plus the marker's size, is subtracted from the position of that
    // quote.
    return res.body.substr(at + marker.size(), res.body.find('"', at + marker.size()) - at - marker.size());
  }
  static std::string refusal(int status, const std::string& key) {
    return "{\"success\":false,\"error_code\":" + std::to_string(status) + ",\"message\":" + encodeJSON(Value(T(key))) +
           "}\n";
  }

  http::Response serve(const std::string& target, const std::string& method = "GET",
                       const std::string& ifModifiedSince = "") {
    http::Request req = request(method, target);
    if (!ifModifiedSince.empty()) req.headers.set("If-Modified-Since", ifModifiedSince);
    http::Response res;
    ServeSiteLogo(req, res);
    return res;
  }

  // The settings screen's logo step: the form read, then stored over what the pages show now.
  Status saveLogos(const std::string& fields) {
    auto input = parseLogoFieldsFromRequest(request("POST", "/admin/config", "boss", fields));
    if (!input) return std::unexpected(input.error());
    // A copy taken before the store, because the clean-up needs to know which images were shown
    // until now. Reading the settings afterwards would give the new ones.
    const AppConfig shown = config()->app;
    // The files are dropped only after the store has succeeded. In the other order a failed store
    // would leave the settings pointing at images that are gone.
    if (Status stored = storeLogoFields(*db, shown, *input); !stored) return stored;
    dropReplacedLogos(shown, *input);
    return {};
  }
};

TEST_F(LogoTest, EachRasterFormatIsStoredUnderANewNameAndServedWithItsOwnType) {
  struct Case {
    const char* filename;
    std::string data;
    const char* ext;
    const char* type;
  };
  const Case cases[] = {
      {"brand.PNG", png(40, 20), ".png", "image/png"},
      {"brand.jpeg", test::imageFixture("favicon_48x40.jpg"), ".jpeg", "image/jpeg"},
      {"brand.gif", test::imageFixture("favicon_16x16.gif"), ".gif", "image/gif"},
      {"brand.webp", test::imageFixture("simple_lossy_24.webp"), ".webp", "image/webp"},
      {"brand.png", test::imageFixture("gif_named_as.png"), ".png", "image/gif"},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.data.empty()) << c.filename;
    http::Response res = uploadLogo(c.filename, c.data);
    ASSERT_EQ(res.status, 200) << c.filename << " " << res.body;
    EXPECT_NE(res.body.find("\"surface\":\"public\""), std::string::npos);
    EXPECT_NE(res.body.find(encodeJSON(Value(T("admin.logo.uploaded")))), std::string::npos);
    // Uploads the same bytes a second time, so the checks below look at the second file, not the
    // one from the reply above.
    const std::string url = uploadedURL(c.filename, c.data);
    ASSERT_TRUE(url.starts_with("/cache/logo/site_logo.") && url.ends_with(c.ext)) << url;
    // The prefix /cache/logo/ is 12 characters long, so substr(12) leaves the bare file name.
    EXPECT_EQ(test::readFileBytes(fs::path("cache/logo") / url.substr(12)), c.data);
    EXPECT_EQ(test::fileMode(fs::path("cache/logo") / url.substr(12)), fs::perms(0644));

    http::Response served = serve(url);
    EXPECT_EQ(served.status, 200) << url;
    EXPECT_EQ(served.headers.get("Content-Type"), c.type) << "the type comes from the bytes, not the name";
    EXPECT_EQ(served.headers.get("X-Content-Type-Options"), "nosniff");
    EXPECT_FALSE(served.headers.get("Last-Modified").empty());
    EXPECT_EQ(serve(url, "HEAD").status, 200);
    // Sending the file's own Last-Modified back means it hasn't changed since, so the answer is
    // 304 instead of 200.
    EXPECT_EQ(serve(url, "GET", served.headers.get("Last-Modified")).status, 304) << "conditional requests";
  }
  // The surface is trimmed and compared without regard to case, and it decides the prefix of the
  // file name.
  EXPECT_TRUE(uploadedURL("me.png", png(8, 8), " USER ").starts_with("/cache/logo/user_logo."));
  EXPECT_EQ(config()->app.logo, "") << "an upload changes no setting";
}

TEST_F(LogoTest, UploadsOfTheWrongKindOrSizeAreRefused) {
  std::string exact = png(4, 4);
  // Padded with zero bytes to exactly the limit. The image at the front stays intact, so the
  // accepted and the refused upload differ by a single byte.
  exact.resize(kLogoMaxBytes, '\0');
  std::string over = exact + '\0';
  struct Case {
    const char* name;
    http::Response res;
    int status;
    const char* key;
  };
  // The uploads run while this array is being built; the loop below only compares the replies. The
  // file name and the content are checked separately: a valid PNG fails with a wrong extension,
  // and an allowed extension doesn't help bytes that aren't an accepted image.
  const Case cases[] = {
      {"svg named as png", uploadLogo("a.png", test::imageFixture("svg_named_as.png")), 400, "admin.logo.err_ext"},
      {"text named as webp", uploadLogo("a.webp", "just some text, not an image"), 400, "admin.logo.err_ext"},
      {"svg extension", uploadLogo("a.svg", png(4, 4)), 400, "admin.logo.err_ext"},
      {"ico extension", uploadLogo("a.ico", test::imageFixture("favicon_48x48.ico")), 400, "admin.logo.err_ext"},
      {"no extension", uploadLogo("png", png(4, 4)), 400, "admin.logo.err_ext"},
      {"empty", uploadLogo("a.png", ""), 400, "admin.logo.err_empty"},
      {"one byte over 2 MiB", uploadLogo("a.png", over), 400, "admin.logo.err_too_large"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.res.status, c.status) << c.name;
    EXPECT_EQ(c.res.body, refusal(c.status, c.key)) << c.name;
  }
  EXPECT_EQ(uploadLogo("a.png", exact).status, 200) << "exactly 2 MiB passes";

  http::Request otherField = upload("/api/admin/logo-upload", "boss", {{"other", "a.png", png(4, 4)}});
  http::Response res;
  HandleAdminLogoUpload(otherField, res);
  EXPECT_EQ(res.body, refusal(400, "admin.logo.err_select"));
  http::Request notMultipart = request("POST", "/api/admin/logo-upload", "boss", "logo=x");
  // The assignment empties the response and then passes that same object on, so nothing from the
  // previous call can satisfy the next check.
  HandleAdminLogoUpload(notMultipart, res = {});
  // A body that can't be read as multipart gets the same message as one over the cap, although
  // this one is tiny.
  EXPECT_EQ(res.body, refusal(400, "admin.logo.err_too_large"));
  // The file data alone is as long as the cap, so the multipart framing around it takes the body
  // over.
  http::Request huge =
      upload("/api/admin/logo-upload", "boss", {{"logo", "a.png", std::string(kLogoUploadBodyCap, 'x')}});
  HandleAdminLogoUpload(huge, res = {});
  EXPECT_EQ(res.body, refusal(400, "admin.logo.err_too_large")) << "the body cap of the route";

  EXPECT_EQ(logoFiles().size(), 1u) << "only the accepted upload left a file";
}

TEST_F(LogoTest, OnlyUploadedLogoFilesAreServed) {
  const std::string name = uploadedURL("a.png", png(6, 6)).substr(12);
  // Each of these differs from a real upload in one respect: a directory with a logo name, SVG
  // text behind a .png name, an image without the logo prefix, and an image outside the folder.
  // The fourth file, with its extension in capitals, is one that should be served.
  fs::create_directories("cache/logo/site_logo.dir.png");
  // Each stream is a temporary that closes at the end of its statement, so the content is on disk
  // before the first request.
  std::ofstream("cache/logo/site_logo.fake.png") << "<svg xmlns='http://www.w3.org/2000/svg'/>";
  std::ofstream("cache/logo/other.png") << test::readFileBytes(fs::path("cache/logo") / name);
  std::ofstream("cache/secret.png") << test::readFileBytes(fs::path("cache/logo") / name);
  std::ofstream("cache/logo/site_logo.PNG") << test::readFileBytes(fs::path("cache/logo") / name);
  const char* refused[] = {
      "/cache/logo/",
      "/cache/logo/other.png",
      "/cache/logo/SITE_LOGO.png",
      "/cache/logo/site_logo.missing.png",
      "/cache/logo/site_logo.dir.png",
      "/cache/logo/site_logo.fake.png",
      "/cache/logo/site_logo.txt",
      "/cache/logo/../secret.png",
      "/cache/logo/x/../../secret.png",
  };
  // A wrong name, a missing file and a file with the wrong content answer alike, with the same
  // status and body.
  for (const char* target : refused) {
    http::Response res = serve(target);
    EXPECT_EQ(res.status, 404) << target;
    EXPECT_EQ(res.body, "404 page not found\n") << target;
  }
  EXPECT_EQ(serve("/cache/logo/site_logo.PNG").status, 200) << "the extension compares in any case";
  // No nested directory exists; the handler drops it and looks the name up in the logo folder. For
  // the same reason the paths with .. above come down to secret.png, which isn't a logo name.
  EXPECT_EQ(serve("/cache/logo/nested/" + name).status, 200) << "only the last path element names the file";
}

TEST_F(LogoTest, SavingTheLogoFieldsNormalisesAndRemovesUnusedImagesAfterTheSave) {
  const std::string first = uploadedURL("a.png", png(6, 6));
  uploadedURL("b.jpg", test::imageFixture("favicon_48x40.jpg"));  // uploaded, never saved
  const std::string user = uploadedURL("u.gif", test::imageFixture("favicon_16x16.gif"), "user");
  ASSERT_EQ(logoFiles().size(), 3u);

  // Nearly every field is posted in a form that needs correcting, so the checks below show the
  // rules applied on the way in. The second upload is left out on purpose, to be found unused by
  // the clean-up.
  ASSERT_TRUE(saveLogos("logo_type=image&logo=" + http::queryEscape(first) +
                        "&logo_icon=bx+bx-code&logo_icon_color=ABC&logo_icon_shape=CIRCLE&logo_icon_size=8"
                        "&logo_font_size=40&logo_text_color=auto&user_logo_type=image&user_logo=" +
                        http::queryEscape(user) + "&user_logo_icon_size=x&user_logo_font_size=5"));
  const AppConfig& app = config()->app;
  EXPECT_EQ(app.logoType, "image");
  EXPECT_EQ(app.logo, first);
  // The plus signs decode to spaces, so the icon arrives as "bx bx-code" and is reduced to the
  // name of the icon itself.
  EXPECT_EQ(app.logoIcon, "bx-code");
  // The short form doubles each digit, so ABC becomes #aabbcc.
  EXPECT_EQ(app.logoIconColor, "#aabbcc");
  EXPECT_EQ(app.logoIconShape, "circle");
  // Numbers out of range move to the nearest limit: an icon size of 8 becomes 16, a font size of
  // 40 becomes 36 and, further down, 5 becomes 12. The user icon size of x isn't a number and gets
  // 28 instead.
  EXPECT_EQ(app.logoIconSize, 16);
  EXPECT_EQ(app.logoFontSize, 36);
  EXPECT_EQ(app.logoTextColor, "");
  EXPECT_EQ(config()->app.userLogo, user);
  EXPECT_EQ(config()->app.userLogoIconSize, 28);
  EXPECT_EQ(config()->app.userLogoFontSize, 12);
  EXPECT_EQ(logoFiles(), (std::set<std::string>{first.substr(12), user.substr(12)})) << "the unused upload is gone";

  // The user panel may show the site logo's file; switching the site logo to text keeps it.
  ASSERT_TRUE(saveLogos("logo_type=image&logo=" + http::queryEscape(first) +
                        "&user_logo_type=image&user_logo=" + http::queryEscape(first)));
  // Both logos now name the same file, so the user panel's former image has no use left and is
  // removed.
  EXPECT_EQ(logoFiles(), (std::set<std::string>{first.substr(12)}));
  // The site logo lets go of the file here, but the user panel still names it. The clean-up has to
  // look at both settings before it deletes. A blank text logo is filled with the default site
  // name.
  ASSERT_TRUE(saveLogos("logo_type=text&logo=&user_logo_type=image&user_logo=" + http::queryEscape(first)));
  EXPECT_EQ(config()->app.logo, DefaultSiteDisplayName());
  EXPECT_EQ(logoFiles(), (std::set<std::string>{first.substr(12)})) << "still shown in the user panel";
  ASSERT_TRUE(saveLogos("logo_type=text&logo=" + std::string(70, 'L') + "&user_logo_type=text&user_logo="));
  // 70 characters are cut to 64 rather than refused. A blank user logo stays blank, unlike the
  // site logo above.
  EXPECT_EQ(config()->app.logo, std::string(64, 'L'));
  EXPECT_EQ(config()->app.userLogo, "");
}

TEST_F(LogoTest, ARefusedLogoSaveChangesAndRemovesNothing) {
  const std::string site = uploadedURL("a.png", png(6, 6));
  const std::string user = uploadedURL("u.png", png(6, 6), "user");
  ASSERT_TRUE(saveLogos("logo_type=image&logo=" + http::queryEscape(site) + "&user_logo_type=text&user_logo=Me"));
  const Config before = *config();
  const auto files = logoFiles();
  // The site logo can't take an image uploaded for the user panel, although the reverse is
  // allowed. An outside address, an extension that uploads don't accept and a path with .. in it
  // are refused as well, each with the message of the logo it was meant for.
  const std::pair<std::string, std::string> refused[] = {
      {"logo_type=image&logo=" + http::queryEscape(user), "admin.logo.err_image_required"},
      {"logo_type=image&logo=https%3A%2F%2Fcdn.example%2Fa.png", "admin.logo.err_image_required"},
      {"logo_type=image&logo=%2Fcache%2Flogo%2Fsite_logo.svg", "admin.logo.err_image_required"},
      {"logo_type=text&user_logo_type=image&user_logo=%2Fcache%2Flogo%2F..%2Fx.png",
       "admin.logo.err_user_image_required"},
  };
  for (const auto& [fields, key] : refused) {
    // The form is refused while it is being read, so saveLogos returns before it stores or deletes
    // anything.
    Status st = saveLogos(fields);
    ASSERT_FALSE(st) << fields;
    EXPECT_EQ(st.error().message, T(key)) << fields;
  }
  EXPECT_EQ(*config(), before);
  // The earlier save named only the site image, yet the user upload is still there, so that image
  // can be used in the last save.
  EXPECT_EQ(logoFiles(), files);
  ASSERT_TRUE(saveLogos("logo_type=text&user_logo_type=image&user_logo=" + http::queryEscape(user)))
      << "the user panel may use its own upload";
}

}  // namespace
}  // namespace vt::sitesettings

#pragma once
// The administrator fixture with helpers for the settings screens: multipart uploads, the
// current configuration and the files of the logo folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "admin/admin_fixture.h"
#include "core/config/config_store.h"
#include "core/i18n/translate.h"
#include "core/settings/page_settings.h"
#include "platform/image/png_raster.h"

namespace vt::test {

struct UploadPart {
  std::string field;
  std::string filename;  // empty: a plain form value
  std::string data;
};

class SiteSettingsTest : public AdminTest {
 protected:
  // The page settings live in the database: each test starts without those an earlier one saved.
  void SetUp() override {
    AdminTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    for (core::PageSettings which :
         {core::PageSettings::Texts, core::PageSettings::Logos, core::PageSettings::Favicon}) {
      for (const core::PageSettingRow& row : core::pageSettingRows(core::AppConfig{}, which)) {
        exec("DELETE FROM vt_config WHERE config_key = ?", {row.key});
      }
    }
  }

  static http::Request upload(const std::string& target, const std::string& user,
                              const std::vector<UploadPart>& parts) {
    http::Request req = request("POST", target, user);
    const std::string boundary = "vt-test-boundary-7MA4YWxk";
    std::string body;
    for (const UploadPart& p : parts) {
      body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + p.field + "\"";
      if (!p.filename.empty()) body += "; filename=\"" + p.filename + "\"\r\nContent-Type: application/octet-stream";
      body += "\r\n\r\n" + p.data + "\r\n";
    }
    body += "--" + boundary + "--\r\n";
    req.body = std::move(body);
    req.headers.set("Content-Type", "multipart/form-data; boundary=" + boundary);
    return req;
  }

  // The configuration as pages see it: the file's, with the page settings the database stores.
  static std::shared_ptr<const core::Config> config() {
    return core::withPageSettings(*db::GetDB(), core::GetConfig());
  }

  // File names in cache/logo of the scratch project root.
  static std::set<std::string> logoFiles() {
    std::set<std::string> out;
    std::error_code ec;
    for (std::filesystem::directory_iterator it("cache/logo", ec), end; !ec && it != end; it.increment(ec))
      out.insert(it->path().filename().string());
    return out;
  }

  static std::string png(int width, int height) {
    image::RgbaImage image(width, height);
    image.fill({0, 47, 167, 255});
    auto bytes = image::encodePng(image);
    EXPECT_TRUE(bytes);
    return bytes ? *bytes : std::string();
  }

  static bool has(const http::Response& res, const std::string& text) {
    return res.body.find(text) != std::string::npos;
  }
};

}  // namespace vt::test

#pragma once
// A configuration made current for one test, and the plain GET requests that the page tests send.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

#include "core/config/config_store.h"
#include "platform/http/request.h"

namespace vt::test {

// Makes a configuration current for one test; a plain one is left behind.
class ScopedSiteConfig {
 public:
  explicit ScopedSiteConfig(const core::Config& config) {
    char pattern[] = "/tmp/vt_site_cfg_XXXXXX";
    if (!mkdtemp(pattern)) ADD_FAILURE() << "mkdtemp failed";
    dir_ = pattern;
    EXPECT_TRUE(core::SaveConfig((dir_ / "config.json").string(), &config));
  }
  ~ScopedSiteConfig() {
    core::Config plain;
    (void)core::SaveConfig((dir_ / "config.json").string(), &plain);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  ScopedSiteConfig(const ScopedSiteConfig&) = delete;
  ScopedSiteConfig& operator=(const ScopedSiteConfig&) = delete;

 private:
  std::filesystem::path dir_;
};

inline core::Config siteConfig() {
  core::Config c;
  c.app.name = "Test Site";
  c.app.description = "A site for tests.";
  c.app.keywords = "code, software";
  c.app.itemURLSecret = "vantrel_test_secret_for_catalogue_cards_0123456789";
  return c;
}

inline http::Request getRequest(std::string target, std::string host = "example.test") {
  http::Request req;
  req.method = "GET";
  req.target = target;
  size_t q = target.find('?');
  req.path = target.substr(0, q);
  req.rawPath = req.path;
  req.rawQuery = q == std::string::npos ? "" : target.substr(q + 1);
  req.host = std::move(host);
  req.remoteAddr = "198.51.100.7:50123";
  return req;
}

}  // namespace vt::test

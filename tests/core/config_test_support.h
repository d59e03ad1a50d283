/*
 * Gives the configuration tests a directory that removes itself, helpers that write and read whole
 * files, and a sample record with its fields filled in. Tests build paths from the directory,
 * write a body there, run the code under test and compare what the file then holds.
 */
#pragma once
// Scratch directories, whole-file helpers and a fully filled record for the configuration tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/config/config.h"

namespace vt::testing_support {

// Owns its directory and deletes it with its contents, so it can't be copied: the first copy to go
// would remove the files of the other.
class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the X's in place, so it needs a writable string, and path_ is taken only
    // after the call.
    std::string pattern = (std::filesystem::temp_directory_path() / "vt-config-XXXXXX").string();
    if (!mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    // The error code form doesn't throw, which a destructor needs, and a test may have removed the
    // directory already.
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string file(const std::string& name) const { return (path_ / name).string(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline void writeFile(const std::string& path, const std::string& text) {
  // Replaces old content, and the temporary stream closes at the end of the statement, so a reader
  // sees the full text. Failures to open or write are not reported.
  std::ofstream(path, std::ios::binary) << text;
}

// A missing file reads as empty text, the same as an empty one.
inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A record with every field set to a non-empty value.
inline core::Config fullConfig() {
  core::Config c;
  // The values in braces follow the member order of their structs, so a reordered member shifts
  // them, often without a compile error.
  c.server = {"127.0.0.1", 9000, 25};
  // The quote and backslash need escaping in JSON, as do the newline and tab in the description
  // below.
  c.database = {"db", "3307", "u", "p\"w\\", "schema", "utf8mb4", "utf8mb4_bin", 40, 12};
  core::AppConfig& a = c.app;
  a.name = "Site <&> 站点";
  a.logoType = "image";
  a.logo = "/cache/logo/site_logo.png";
  a.logoIcon = "bx-code";
  a.logoIconColor = "#112233";
  a.logoIconShape = "circle";
  a.logoIconSize = 30;
  a.logoFontSize = 20;
  a.logoTextColor = "#445566";
  a.userLogoType = "text";
  a.userLogo = "User";
  a.userLogoIcon = "bxs-user";
  a.userLogoIconColor = "#778899";
  a.userLogoIconShape = "square";
  a.userLogoIconSize = 18;
  a.userLogoFontSize = 14;
  a.userLogoTextColor = "#aabbcc";
  a.faviconURL = "/cache/favicon/favicon_1.png";
  a.faviconRevision = 1700000000;
  a.keywords = "k1,k2";
  a.description = "line1\nline2\ttab";
  a.debug = true;
  // False rather than unset, which would count as enabled.
  a.registerEnabled = false;
  a.itemURLSecret = "vantrel_secret";
  a.trustForwardedHost = true;
  a.trustedProxies = {"10.0.0.0/8"};
  a.showPublicBrowseFilters = false;
  a.otaExtraAllowedHosts = {"https://mirror.example", "https://other.example"};
  a.officialHubURL = "https://hub.example";
  a.captchaAnswerLog = true;
  c.admin = {"admin", true, "sec@example.com", "https://site.example/"};
  c.mail = {
      true, true, true, true, "smtp.example", 587, "user", "pass", "from@example.com", "From", "alert@example.com", 7};
  core::OAuth2Config o;
  o.enabled = true;
  o.provider = "custom";
  o.clientID = "id";
  o.clientSecret = "secret";
  o.authorizeURL = "https://sso.example/authorize";
  o.tokenURL = "https://sso.example/token";
  o.userinfoURL = "https://sso.example/userinfo";
  o.redirectURI = "https://site.example/cb";
  o.scopes = "openid";
  o.logoutURL = "https://sso.example/logout";
  o.disableLocalLogin = false;
  o.enableLocalLogin = true;
  o.disableLocalRegister = true;
  o.enableLocalRegister = false;
  o.cookieSecure = true;
  o.trustEmailLink = true;
  o.sessionEmbedURL = "https://sso.example/embed";
  c.oauth2 = o;
  c.r2 = core::R2Config{"acct", "ak", "sk", "bucket", "https://r2.example", "auto", "https://cdn.example", "pre/",
                        900,    15,   500,  600};
  c.ipgeo = {"v4.xdb", "v6.xdb"};
  return c;
}

}  // namespace vt::testing_support

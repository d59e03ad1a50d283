#pragma once
// A site with the repository's templates and language packs, the install schema published as
// its database, a configuration of the test's choosing and a browser to drive it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/config/config_store.h"
#include "core/i18n/catalog.h"
#include "core/i18n/locale_code.h"
#include "core/i18n/translate.h"
#include "core/session_fixture.h"
#include "core/view/template_set.h"
#include "db/convert.h"
#include "db/database.h"
#include "services/captcha/captcha.h"
#include "services/passwords/password_hash.h"
#include "services/site_work/site_work.h"
#include "support/request_context.h"
#include "support/schema_loader.h"
#include "support/scoped_workdir.h"

namespace vt::test {

inline std::filesystem::path sourceDir() {
  const char* dir = std::getenv("VANTREL_SOURCE_DIR");
  return dir ? std::filesystem::path(dir) : std::filesystem::path();
}

// The template, language and static trees of the repository under a throw-away project root.
class SiteTrees {
 public:
  SiteTrees() {
    for (const char* tree : {"template", "language", "static"}) {
      std::filesystem::create_directory_symlink(sourceDir() / tree, workdir_.root() / tree);
    }
    previousLanguageDir_ = core::LanguageDir();
    core::SetLanguageDir(workdir_.root() / "language");
  }
  ~SiteTrees() { core::SetLanguageDir(previousLanguageDir_); }

 private:
  ScopedWorkdir workdir_;
  std::filesystem::path previousLanguageDir_;
};

// A complete, enabled provider section at base ("https://idp.test"): local forms off by default.
inline core::OAuth2Config readyOAuth2(const std::string& base) {
  core::OAuth2Config o;
  o.enabled = true;
  o.clientID = "client-1";
  o.clientSecret = "secret";
  o.authorizeURL = base + "/authorize";
  o.tokenURL = base + "/token";
  o.userinfoURL = base + "/userinfo";
  o.redirectURI = "http://example.test/oauth/callback";
  return o;
}

// A form body or query string.
inline std::string encodeForm(std::initializer_list<std::pair<std::string, std::string>> pairs) {
  http::Values values;
  for (const auto& [k, v] : pairs) values.add(k, v);
  return values.encode();
}

class AccountsTest : public InstallSchemaTest {
 protected:
  void SetUp() override {
    InstallSchemaTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (sourceDir().empty()) GTEST_SKIP() << "VANTREL_SOURCE_DIR is not set";
    trees_.emplace();
    ASSERT_TRUE(core::InitLocales());
    auto loaded = core::ReloadTemplates();
    ASSERT_TRUE(loaded) << loaded.error().message;
    auto opened = db::InitDB(*suiteConfig_);
    ASSERT_TRUE(opened) << opened.error().message;
    db = *opened;
    for (const char* sql :
         {"DROP TRIGGER IF EXISTS vt_test_refuse_token", "DELETE FROM vt_oauth_identities", "DELETE FROM vt_users"}) {
      ASSERT_TRUE(db->UpdatePrepared(sql)) << sql;
    }
    useConfig(core::Config{});
    work = std::make_unique<services::SiteWork>(db, core::GetConfig);
    // Each test signs in from its own address so the per-address throttle of one test never
    // reaches another.
    static std::atomic<int> nextAddress{1};
    const int n = nextAddress++;
    clientAddr = "203.0." + std::to_string(113 + n / 250) + "." + std::to_string(1 + n % 250) + ":40000";
  }
  void TearDown() override {
    work.reset();
    config_.reset();
    db.reset();
    EXPECT_TRUE(db::CloseDB());
    trees_.reset();
  }

  void useConfig(const core::Config& config) {
    config_.reset();
    config_.emplace(config);
  }

  int64_t addUser(const std::string& username, const std::string& password, int64_t role = 0, int64_t status = 1,
                  const std::string& email = "") {
    auto hash = services::HashPassword(password);
    EXPECT_TRUE(hash) << (hash ? "" : hash.error().message);
    auto id = db->InsertPrepared(
        "INSERT INTO vt_users (group_id, username, email, nickname, password, role, status) VALUES (2, ?, ?, ?, ?, ?, "
        "?)",
        {username, email.empty() ? username + "@example.org" : email, "Nick", hash.value_or(""), role, status});
    EXPECT_TRUE(id) << id.error().message;
    return id.value_or(0);
  }

  Row user(std::string_view username) {
    auto row = db->GetRowPrepared("SELECT * FROM vt_users WHERE username = ?", {std::string(username)});
    return row && *row ? **row : Row{};
  }

  int64_t count(std::string_view sql, const db::SqlArgs& args = {}) {
    auto v = db->GetOnePrepared(sql, args);
    return v ? db::toInt64(*v) : -1;
  }

  // A captcha the browser has "read": its key, with the answer given.
  static std::string openCaptcha(std::string_view code = "AB7K") {
    static std::atomic<int> next{0};
    std::string key = "testcaptcha" + std::to_string(next++);
    services::processCaptchaStore().put(key, code);
    return key;
  }

  http::Request request(const std::string& method, const std::string& target, const std::string& body = "") {
    return requestFrom(browser, method, target, body);
  }
  // The same from another browser, as a concurrent visitor sends it.
  http::Request requestFrom(const Browser& from, const std::string& method, const std::string& target,
                            const std::string& body = "") const {
    http::Request req = from.request();
    req.method = method;
    req.target = target;
    size_t q = target.find('?');
    req.path = target.substr(0, q);
    req.rawPath = req.path;
    req.rawQuery = q == std::string::npos ? "" : target.substr(q + 1);
    req.host = "example.test";
    req.remoteAddr = clientAddr;
    if (!body.empty()) {
      req.body = body;
      req.headers.set("Content-Type", "application/x-www-form-urlencoded");
    }
    return req;
  }
  // The request with the context the site would attach: the site's database, the current
  // configuration, the locale bound now, the request's cookies as they are at this call and the
  // test's site work.
  http::Request withContext(http::Request req) const {
    attachContext(req, db, core::CurrentLocale(), core::GetConfig(), work.get());
    return req;
  }

  // Runs a handler as the browser (a member's handler signed in): the reply's cookies stay in the
  // jar. Methods, caps and the routes' own refusals are tested through the route table.
  http::Response send(const core::RouteHandler& handler, http::Request req) {
    core::LocaleBinding bound("en");
    req = withContext(std::move(req));
    http::Response res;
    callHandler(handler, req, res);
    browser.take(res);
    return res;
  }

  std::shared_ptr<db::Database> db;
  std::unique_ptr<services::SiteWork> work;  // the background work and outside-call places of the test's site
  Browser browser;
  std::string clientAddr;

 private:
  std::optional<SiteTrees> trees_;
  std::optional<ScopedSiteConfig> config_;
};

}  // namespace vt::test

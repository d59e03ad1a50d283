/*
 * Covers the last wizard step, which checks the request, creates the administrator in vt_users,
 * stores the settings and the site secret in config.json and writes the install lock. Small table
 * tests first fix how the site URL and the secret are treated, then the fixture runs the whole
 * handler against a real schema and a scratch working directory. Tests read results back from
 * three places: the JSON reply, the users table and the files on disk. Refused requests are
 * checked for what they must leave untouched, since a half-finished install is hard to repeat.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "core/i18n/locale_code.h"
#include "db/database.h"
#include "services/passwords/password_hash.h"
#include "setup/install_final.h"
#include "setup/install_state.h"
#include "setup/install_wizard_support.h"

namespace vt::setup {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;

namespace {

TEST(InstallSiteURL, Normalises) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"HTTPS://Example.COM:8443/forum//?q=1#top", "https://Example.COM:8443/forum/"},
      {" http://example.com ", "http://example.com/"},
      {"http://user:pw@example.com/a/b/", "http://example.com/a/b/"},
      {"http://[::1]:8002/", "http://[::1]:8002/"},
      {"http://example.com/a%20b/", "http://example.com/a%20b/"},
      {"ftp://example.com/", ""},
      {"http:///path", ""},
      {"example.com", ""},
      {"", ""},
      {"http://exa mple.com/", ""},
  };
  // The first row shows most of the rules at once: the scheme is lower-cased, the host keeps its
  // case, the doubled trailing slash becomes one, and query and fragment are dropped. User info is
  // removed too, while percent escapes stay encoded. An empty result means the input is not a
  // usable http or https URL.
  for (const Case& c : cases) EXPECT_EQ(NormalizeInstallSiteURL(c.in), c.out) << c.in;
}

TEST(InstallSiteURL, ResolvesFromTheRequestWhenNotGiven) {
  using Headers = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* name;
    std::string given;
    Headers headers;
    bool trust;
    const char* out;
  } cases[] = {
      {"given wins", "https://site.example/x/", {{"Origin", "http://o.example"}}, false, "https://site.example/x/"},
      {"bad scheme falls through",
       "ftp://site.example/",
       {{"Origin", "http://o.example:81"}},
       false,
       "http://o.example:81/"},
      {"referer origin only",
       "",
       {{"Referer", "https://r.example:9/install?lang=en#x"}},
       false,
       "https://r.example:9/"},
      {"host", "", {}, false, "http://wizard.test:8002/"},
      {"forwarded ignored untrusted",
       "",
       {{"X-Forwarded-Host", "evil.example"}, {"X-Forwarded-Proto", "https"}},
       false,
       "http://wizard.test:8002/"},
      {"forwarded trusted",
       "",
       {{"X-Forwarded-Host", " a.example , b.example"}, {"X-Forwarded-Proto", "HTTPS"}},
       true,
       "https://a.example/"},
  };
  // The sources are tried in order until one gives a usable URL: the given value, Origin, Referer,
  // then the host. An ftp URL normalises to nothing, so Origin is used in its place, and a Referer
  // contributes its scheme, host and port but not its path.
  for (const Case& c : cases) {
    http::Request req = test::wizardRequest("POST", "/api/install", "", c.headers);
    req.viaTrustedProxy = c.trust;
    EXPECT_EQ(ResolveInstallSiteURL(req, c.given), c.out) << c.name;
  }
}

TEST(InstallSecret, PlaceholdersNeedGenerating) {
  for (const char* value : {"", "   ", "CHANGE_ME", "xx-Please-Change-xx", "changeme123", "your_token",
                            "default_secret", "orvanide_change_me", "change-me"}) {
    // Blank text and placeholder wordings call for a new secret whatever their case, even inside a
    // longer value such as xx-Please-Change-xx.
    EXPECT_TRUE(siteSecretNeedsGenerate(value)) << value;
  }
  // Length is not judged, so a single x is kept as the operator's choice, and "change me" with a
  // space is not one of the placeholder spellings.
  for (const char* value : {"x", "vantrel_abc", "change me"}) EXPECT_FALSE(siteSecretNeedsGenerate(value)) << value;
}

// Gives each test an empty users table, an open connection for looking at the results, and a
// scratch directory whose config.json points at the suite's schema.
class InstallFinalTest : public test::InstallSchemaTest {
 protected:
  void SetUp() override {
    test::InstallSchemaTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    auto opened = OpenMySQL(*suiteConfig_);
    ASSERT_TRUE(opened) << opened.error().message;
    db = *opened;
    // The handler refuses once accounts exist, and several tests expect a count of zero, so rows
    // left in the schema must go first.
    ASSERT_TRUE(db->DeletePrepared("DELETE FROM vt_users"));
    dir = std::make_unique<test::ScopedWorkdir>();
    config.database = *suiteConfig_;
    // Stored as a placeholder on purpose, so that a successful install has to generate a secret.
    config.app.itemURLSecret = "Please-CHANGE_ME";
    test::writeConfig(*dir, config);
  }
  void TearDown() override {
    // Runs even when SetUp returned early: the flag is global, and db is checked because it may
    // never have been opened.
    SetStartedInstalled(false);
    if (db) (void)db->Close();
    dir.reset();
  }

  // Posts a body to the handler and insists on status 200, since this step reports ordinary
  // failures inside the JSON with success set to false. A test that expects a 403 has to call
  // HandleInstall itself.
  http::Response install(const std::string& body, std::vector<std::pair<std::string, std::string>> headers = {}) {
    http::Request req = test::jsonPost("/api/install", body, std::move(headers));
    http::Response res;
    HandleInstall(req, res);
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.headers.get("Content-Type"), "application/json");
    return res;
  }
  boost::json::object installReply(const std::string& body) { return test::replyObject(install(body)); }
  // Answers -1 when the query fails, which no expected count can match.
  int64_t userCount() {
    auto n = db->GetOnePrepared("SELECT COUNT(*) FROM vt_users");
    EXPECT_TRUE(n);
    return n ? n->asInt() : -1;
  }
  Config stored() {
    std::ifstream in("config.json");
    std::string json((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto parsed = parseConfigJson(json);
    EXPECT_TRUE(parsed);
    return parsed ? *parsed : Config{};
  }

  std::shared_ptr<Database> db;
  std::unique_ptr<test::ScopedWorkdir> dir;
  Config config;
};

// Every value here needs or resists clean-up: the name has spaces to trim, the e-mail has capitals
// that must survive, and the site URL has an upper-case scheme, a doubled slash, a query and a
// fragment to remove.
constexpr const char* kGoodBody =
    R"({"admin_username": "  chief  ", "admin_password": "Tr1cky-Passw0rd", "admin_email": "Chief@Example", "site_url": "HTTP://Site.Example:8080/forum//?x=1#y"})";

TEST_F(InstallFinalTest, CreatesAdministratorSettingsAndLock) {
  http::Response res = install(kGoodBody);
  auto reply = test::replyObject(res);
  ASSERT_TRUE(reply.at("success").as_bool()) << res.body;
  // The password must not be echoed anywhere in the reply, so the raw body is searched instead of
  // single members.
  EXPECT_EQ(res.body.find("Tr1cky-Passw0rd"), std::string::npos);
  // A test binary never restarts itself, so the reply is the manual-restart one.
  EXPECT_EQ(test::text(reply, "message"), "Installation completed successfully.");
  auto data = reply.at("data").as_object();
  EXPECT_FALSE(data.at("auto_restart").as_bool());
  EXPECT_EQ(data.at("username").as_string(), "chief");
  EXPECT_EQ(data.at("email").as_string(), "Chief@Example");
  EXPECT_EQ(data.at("site_url").as_string(), "http://Site.Example:8080/forum/");
  EXPECT_EQ(data.at("database_name").as_string(), suiteConfig_->database);
  EXPECT_EQ(data.at("database_type").as_string(), "MySQL");
  EXPECT_TRUE(data.at("storage").is_null());  // no r2 section: the summary says uploads are off

  auto row = db->GetRowPrepared(
      "SELECT id, group_id, username, email, password, role, status, reg_ip, last_ip, reg_time, created_at FROM "
      "vt_users");
  ASSERT_TRUE(row && *row);
  const Row& user = **row;
  // Ties the reply to the row: the reported user_id must be the key the database handed out.
  EXPECT_EQ(user.at("id").asInt(), data.at("user_id").as_int64());
  EXPECT_EQ(user.at("group_id").asInt(), 1);
  EXPECT_EQ(user.at("username").asString(), "chief");
  EXPECT_EQ(user.at("role").asInt(), 1);
  EXPECT_EQ(user.at("status").asInt(), 1);
  // The request body carries no address, so both columns have to be filled from the request
  // itself.
  EXPECT_EQ(user.at("reg_ip").asString(), "192.0.2.7");
  EXPECT_EQ(user.at("last_ip").asString(), "192.0.2.7");
  EXPECT_EQ(user.at("reg_time").asInt(), user.at("created_at").asInt());
  // Compared through the password check because the column holds a hash, not the text that was
  // posted.
  EXPECT_TRUE(CheckPasswordHash("Tr1cky-Passw0rd", user.at("password").asString()));

  Config saved = stored();
  EXPECT_EQ(saved.admin.username, "chief");
  EXPECT_EQ(saved.admin.siteURL, "http://Site.Example:8080/forum/");
  EXPECT_TRUE(saved.app.itemURLSecret.starts_with("vantrel_"));
  // The prefix vantrel_ takes 8 characters, which leaves 48 generated ones to make 56.
  EXPECT_EQ(saved.app.itemURLSecret.size(), 56u);
  EXPECT_TRUE(std::filesystem::exists("cache/install.lock"));
  EXPECT_TRUE(std::filesystem::exists("cache/need_restart"));

  // The repeat is answered with status 200, as install() demands, and with a message that names
  // the lock file, unlike the 403 given when accounts exist without a lock.
  auto again = installReply(kGoodBody);
  EXPECT_EQ(test::text(again, "message"),
            "System is already installed. To reinstall, remove ./cache/install.lock first.");
}

TEST_F(InstallFinalTest, KeepsARealSecret) {
  // Replaces the placeholder written by SetUp; a value that is not a placeholder must come through
  // the install unchanged.
  config.app.itemURLSecret = "vantrel_existing";
  test::writeConfig(*dir, config);
  ASSERT_TRUE(installReply(kGoodBody).at("success").as_bool());
  EXPECT_EQ(stored().app.itemURLSecret, "vantrel_existing");
}

TEST_F(InstallFinalTest, SummaryNamesTheConfiguredStoreButNoKey) {
  // Creates the optional section, which is absent by default and makes the summary's storage
  // member null. Endpoint, bucket and public URL may be shown, the two access values may not.
  config.r2 = R2Config{};
  config.r2->endpoint = "http://127.0.0.1:33307";
  config.r2->bucket = "vantrel";
  config.r2->accessKeyID = "ACCESS-ID";
  config.r2->secretAccessKey = "SECRET-KEY";
  config.r2->publicURL = "http://127.0.0.1:33307/vantrel";
  test::writeConfig(*dir, config);
  http::Response res = install(kGoodBody);
  auto reply = test::replyObject(res);
  ASSERT_TRUE(reply.at("success").as_bool()) << res.body;
  auto storage = reply.at("data").at("storage").as_object();
  EXPECT_EQ(storage.at("endpoint").as_string(), "http://127.0.0.1:33307");
  EXPECT_EQ(storage.at("bucket").as_string(), "vantrel");
  EXPECT_EQ(storage.at("public_url").as_string(), "http://127.0.0.1:33307/vantrel");
  EXPECT_EQ(res.body.find("ACCESS-ID"), std::string::npos);
  EXPECT_EQ(res.body.find("SECRET-KEY"), std::string::npos);
  EXPECT_EQ(stored().r2.value().secretAccessKey, "SECRET-KEY");  // the wizard keeps the section
}

TEST_F(InstallFinalTest, PasswordPolicyLeavesEverythingUntouched) {
  struct Case {
    const char* password;
    const char* error;
  } cases[] = {
      {"12345", "密码至少 6 位"},
      {"Password", "密码过于简单，请换一个更安全的密码"},
  };
  for (const Case& c : cases) {
    // The rest of the request is complete, so the refusal can only be about the password: 12345
    // has five characters, one under the minimum of six, and Password is long enough but too
    // common.
    auto reply = installReply(R"({"admin_username": "chief", "admin_email": "a@b", "admin_password": ")" +
                              std::string(c.password) + "\"}");
    EXPECT_EQ(test::text(reply, "message"), "加密密码失败") << c.password;
    EXPECT_EQ(test::text(reply, "error"), c.error) << c.password;
  }
  // Refusal has to come before the first write, so the table, the lock and the stored admin name
  // are all looked at.
  EXPECT_EQ(userCount(), 0);
  EXPECT_FALSE(std::filesystem::exists("cache/install.lock"));
  EXPECT_EQ(stored().admin.username, "");
}

// The policy words its refusals in Chinese; the wizard shows them in its own language.
TEST_F(InstallFinalTest, PasswordRefusalsSpeakTheWizardsLanguage) {
  const char* source = std::getenv("VANTREL_SOURCE_DIR");
  // The real language files are needed for this test, and they can be found only through the
  // source directory.
  if (!source) GTEST_SKIP() << "VANTREL_SOURCE_DIR not set";
  const auto previous = LanguageDir();
  SetLanguageDir(std::filesystem::path(source) / "language");
  struct Case {
    const char* lang;
    const char* password;
    const char* message;
    const char* error;
  } cases[] = {
      {"en", "12345", "The password was refused", "The password needs at least 6 characters."},
      {"en", "Password", "The password was refused", "This password is too common; please choose a safer one."},
      {"zh-cn", "12345", "加密密码失败", "密码至少 6 位"},
  };
  for (const Case& c : cases) {
    // The language is sent as the wizard's cookie, so this also shows that the install handler
    // picks it up from the request.
    auto reply = test::replyObject(install(
        R"({"admin_username": "chief", "admin_email": "a@b", "admin_password": ")" + std::string(c.password) + "\"}",
        {{"Cookie", std::string("vt_install_lang=") + c.lang}}));
    EXPECT_EQ(test::text(reply, "message"), c.message) << c.lang << " " << c.password;
    EXPECT_EQ(test::text(reply, "error"), c.error) << c.lang << " " << c.password;
  }
  // This fixture does not manage the language directory, so the test has to put the global value
  // back itself.
  SetLanguageDir(previous);
  EXPECT_EQ(userCount(), 0);
}

TEST_F(InstallFinalTest, RefusesIncompleteOrInvalidRequests) {
  struct Case {
    const char* body;
    const char* message;
    bool hasError;
  } cases[] = {
      {"{not json", "Invalid request parameters", true},
      {R"({"admin_username": 7})", "Invalid request parameters", true},
      {R"({"admin_password": "Tr1cky-Passw0rd", "admin_email": "a@b"})", "Admin information is incomplete", false},
      {R"({"admin_username": "x", "admin_email": "a@b"})", "Admin information is incomplete", false},
      {R"({"admin_username": "x", "admin_password": "Tr1cky-Passw0rd", "admin_email": ""})",
       "Admin information is incomplete", false},
  };
  // Two kinds of refusal are told apart: a body that cannot be read, including a number in place
  // of the name, carries an error text, while a missing or empty field gives the message alone.
  for (const Case& c : cases) {
    auto reply = installReply(c.body);
    EXPECT_FALSE(reply.at("success").as_bool()) << c.body;
    EXPECT_EQ(test::text(reply, "message"), c.message) << c.body;
    EXPECT_EQ(reply.contains("error"), c.hasError) << c.body;
  }
  EXPECT_EQ(userCount(), 0);
}

TEST_F(InstallFinalTest, ConfigurationProblems) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* message;
  } cases[] = {
      {"missing", [] { std::filesystem::remove("config.json"); },
       "Failed to read config file. Please configure config.json first."},
      {"unparsable", [&] { dir->write("config.json", "{"); }, "Failed to parse config file"},
      {"blank user",
       [&] {
         // Works on a copy, so the fixture's config stays valid for the next case. A blank user is
         // refused here, whereas the check-config step connects as root in that case.
         Config c = config;
         c.database.user = " ";
         test::writeConfig(*dir, c);
       },
       "Database user not configured. Please configure config.json first."},
      {"wrong password",
       [&] {
         Config c = config;
         c.database.password = "wrong";
         test::writeConfig(*dir, c);
       },
       "Database connection failed"},
  };
  for (const Case& c : cases) {
    // Each step overwrites or removes config.json completely, so no case depends on the one before
    // it. In each the request body is good, which leaves the config as the reason for the message.
    c.arrange();
    EXPECT_EQ(test::text(installReply(kGoodBody), "message"), c.message) << c.name;
  }
  EXPECT_EQ(userCount(), 0);
}

TEST_F(InstallFinalTest, NameOfSpacesCreatesTheRowButFailsTheSettings) {
  // Three spaces pass the completeness check that stops a missing name, but trim to nothing when
  // the settings are stored. By then the account step is over, so the message tells the operator
  // which value to set in the config before logging in.
  auto reply = installReply(R"({"admin_username": "   ", "admin_password": "Tr1cky-Passw0rd", "admin_email": "a@b"})");
  EXPECT_FALSE(reply.at("success").as_bool());
  EXPECT_EQ(test::text(reply, "error"), "empty admin username");
  EXPECT_NE(test::text(reply, "message").find("「(install username)」"), std::string::npos);
  EXPECT_NE(test::text(reply, "message").find("admin.username to \"(install username)\" before admin login."),
            std::string::npos);
  // The install is not finished, so it must not be marked as such.
  EXPECT_FALSE(std::filesystem::exists("cache/install.lock"));
}

TEST_F(InstallFinalTest, ExistingAccountsCloseTheStep) {
  ASSERT_TRUE(db->InsertPrepared("INSERT INTO vt_users (username, password) VALUES ('chief', 'x')"));
  // The trimmed name equals the existing row, and that clash gets its own message with status 200.
  EXPECT_EQ(test::text(installReply(kGoodBody), "message"), "Admin username already exists");

  // A different name has no clash to report, yet the account in the table still closes the step,
  // now with a 403; that is why install() is not used here.
  http::Request req = test::jsonPost(
      "/api/install", R"({"admin_username": "other", "admin_password": "Tr1cky-Passw0rd", "admin_email": "a@b"})");
  http::Response res;
  HandleInstall(req, res);
  EXPECT_EQ(res.status, 403);
  EXPECT_EQ(test::text(test::replyObject(res), "message"), "System is already installed. Install APIs are disabled.");
  EXPECT_EQ(userCount(), 1);
  // Neither attempt may touch the settings, even though both requests were complete.
  EXPECT_EQ(stored().admin.username, "");
}

TEST_F(InstallFinalTest, ProcessThatStartedInstalledRefuses) {
  SetStartedInstalled(true);
  // No lock exists in the scratch directory, so the start-up flag alone causes this refusal, with
  // the same message as a present lock.
  EXPECT_EQ(test::text(installReply(kGoodBody), "message"),
            "System is already installed. To reinstall, remove ./cache/install.lock first.");
  EXPECT_EQ(userCount(), 0);
}

}  // namespace
}  // namespace vt::setup

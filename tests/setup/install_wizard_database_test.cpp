/*
 * Drives the wizard's database step through its handlers: showing the current options, saving a
 * choice to config.json, and testing the connection. A POST merges the posted members over the
 * stored or default settings, writes the file and then probes the server, while a GET probes what
 * is stored without writing. The handlers and the helpers meet in config.json in the scratch
 * working directory, so a test stores a config, calls a handler and reads the file back. The real
 * test database supplies working credentials.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/config/config_store.h"
#include "setup/install_config.h"
#include "setup/install_state.h"
#include "setup/install_wizard.h"
#include "setup/install_wizard_support.h"
#include "support/test_db.h"

namespace vt::setup {

using namespace vt::db;
using namespace vt::core;

namespace {

// Returns the text as a quoted, escaped JSON literal, so credentials containing quotes or
// backslashes still give a valid request body.
std::string jsonStringText(const std::string& s) { return boost::json::serialize(boost::json::value(s)); }

class InstallDatabaseStepTest : public test::DatabaseTest {
 protected:
  void SetUp() override {
    test::DatabaseTest::SetUp();
    // The base fixture may skip or fail, and its early return does not stop this function; without
    // the check the setup would go on without a usable database.
    if (IsSkipped() || HasFatalFailure()) return;
    dir = std::make_unique<test::ScopedWorkdir>();
  }
  void TearDown() override {
    // The flag is process-wide, so leaving it set would make the install handlers refuse in later
    // tests.
    SetStartedInstalled(false);
    dir.reset();
  }

  // Reads config.json from the working directory, which is the scratch one. A file that does not
  // parse records a failure and yields a default Config, so the test goes on and its later
  // comparisons may fail too.
  Config storedConfig() {
    auto text = std::ifstream("config.json");
    std::string json((std::istreambuf_iterator<char>(text)), std::istreambuf_iterator<char>());
    auto parsed = parseConfigJson(json);
    EXPECT_TRUE(parsed) << json;
    return parsed ? *parsed : Config{};
  }
  void store(const DatabaseConfig& db) {
    Config config;
    config.database = db;
    test::writeConfig(*dir, config);
  }
  // Takes the password separately so a test can send a wrong one while the other members still
  // point at the real test server.
  std::string choiceBody(const std::string& password) const {
    return "{\"db_host\":" + jsonStringText(dbConfig.host) + ",\"db_port\":" + jsonStringText(dbConfig.port) +
           ",\"db_user\":" + jsonStringText(dbConfig.user) + ",\"db_pass\":" + jsonStringText(password) +
           ",\"db_name\":" + jsonStringText(dbConfig.database) + "}";
  }
  // The check as its route answers the request's method.
  http::Response checkConfig(http::Request req) {
    http::Response res;
    (req.method == "POST" ? HandleSaveConfig : HandleCheckConfig)(req, res);
    return res;
  }
  http::Response options() {
    http::Request req = test::wizardRequest("GET", "/api/install/database-options");
    http::Response res;
    HandleInstallDatabaseOptions(req, res);
    return res;
  }

  std::unique_ptr<test::ScopedWorkdir> dir;
};

TEST_F(InstallDatabaseStepTest, OptionsShowDefaultsOrStoredSettingsButNeverThePassword) {
  // No config.json exists yet, so this reply consists of the built-in defaults.
  http::Response defaults = options();
  EXPECT_EQ(defaults.headers.get("Content-Type"), "application/json");
  EXPECT_EQ(defaults.body,
            "{\"database_type\":\"mysql\",\"mysql\":{\"database\":\"vantrel\",\"has_password\":false,"
            "\"host\":\"127.0.0.1\",\"port\":\"3306\",\"user\":\"root\"},\"success\":true}\n");

  DatabaseConfig db = dbConfig;
  db.password = "s3cret-pass";
  // A user of spaces counts as not set and must be shown as the default root, not as blanks.
  db.user = "   ";
  store(db);
  http::Response stored = options();
  // Searches the whole body and not just the mysql object, so the password may not leak through
  // any other member; has_password is the one hint that it exists.
  EXPECT_EQ(stored.body.find("s3cret-pass"), std::string::npos);
  auto mysql = test::replyObject(stored).at("mysql").as_object();
  EXPECT_TRUE(mysql.at("has_password").as_bool());
  EXPECT_EQ(mysql.at("user").as_string(), "root");
  EXPECT_EQ(mysql.at("database").as_string(), dbConfig.database);
}

TEST_F(InstallDatabaseStepTest, GetWithoutConfigReportsItMissingAndTestsNothing) {
  http::Response res = checkConfig(test::wizardRequest("GET", "/api/install/check-config"));
  auto reply = test::replyObject(res);
  EXPECT_TRUE(reply.at("config_missing").as_bool());
  EXPECT_EQ(test::text(reply, "message"), "Failed to read config file");
  EXPECT_FALSE(test::text(reply, "error").empty());
  // Looking at a missing config must not create one as a side effect.
  EXPECT_FALSE(std::filesystem::exists("config.json"));
}

TEST_F(InstallDatabaseStepTest, PostCreatesPrivateConfigFromDefaultsThenProbes) {
  http::Response res = checkConfig(test::jsonPost("/api/install/check-config", choiceBody(dbConfig.password)));
  EXPECT_EQ(res.body, "{\"database_name\":" + jsonStringText(dbConfig.database) +
                          ",\"database_type\":\"MySQL\",\"message\":\"MySQL configuration OK, connection successful\","
                          "\"success\":true}\n");
  // The file holds the database password in clear text, so it must be readable and writable by its
  // owner alone.
  struct stat st;
  ASSERT_EQ(::stat("config.json", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600);
  Config saved = storedConfig();
  EXPECT_EQ(saved.database.host, dbConfig.host);
  EXPECT_EQ(saved.database.password, dbConfig.password);
  // The body carries five database members and nothing else, so port, collation and the geo path
  // can only come from the defaults the new file was built on.
  EXPECT_EQ(saved.server.port, 8002);
  EXPECT_EQ(saved.database.collation, "utf8mb4_unicode_ci");
  EXPECT_FALSE(saved.ipgeo.v4XdbPath.empty());
}

TEST_F(InstallDatabaseStepTest, PostWithoutJSONTypeSavesNothing) {
  // The body is valid JSON with all five members; the text/plain type alone must keep it from
  // being saved. The reply still has a success member, whose value is left open here.
  http::Request req =
      test::wizardRequest("POST", "/api/install/check-config", "", {{"Content-Type", "text/plain"}}, choiceBody("x"));
  auto reply = test::replyObject(checkConfig(req));
  EXPECT_FALSE(std::filesystem::exists("config.json"));
  EXPECT_TRUE(reply.contains("success"));
}

TEST_F(InstallDatabaseStepTest, BadCredentialsAreSavedButReported) {
  store(dbConfig);
  auto reply = test::replyObject(checkConfig(test::jsonPost("/api/install/check-config", choiceBody("wrong"))));
  EXPECT_FALSE(reply.at("success").as_bool());
  EXPECT_FALSE(reply.at("config_missing").as_bool());
  EXPECT_EQ(test::text(reply, "message"), "Database connection failed");
  EXPECT_NE(test::text(reply, "error").find("Access denied"), std::string::npos) << test::text(reply, "error");
  // Saving comes before probing, so the wrong password has replaced the working one in the file
  // although the reply reports failure.
  EXPECT_EQ(storedConfig().database.password, "wrong");
}

TEST_F(InstallDatabaseStepTest, MemberPairsAndPasswordRules) {
  DatabaseConfig db = dbConfig;
  db.password = "kept";
  store(db);
  // Each save goes through the POST handler and so also tries to connect. The replies to the first
  // three are ignored, since what matters there is what reached the file.
  auto save = [&](const std::string& body) {
    return test::replyObject(checkConfig(test::jsonPost("/api/install/check-config", body)));
  };
  // The db_host of spaces gives way to host, which is trimmed to other.host. The empty db_pass
  // keeps the stored password, DB_NAME matches whatever its letter case, and the port, not being
  // sent, stays as it was.
  save(R"({"db_host": "   ", "host": " other.host ", "db_pass": "", "DB_NAME": "named"})");
  Config saved = storedConfig();
  EXPECT_EQ(saved.database.host, "other.host");
  EXPECT_EQ(saved.database.password, "kept");
  EXPECT_EQ(saved.database.database, "named");
  EXPECT_EQ(saved.database.port, dbConfig.port);

  // Unlike the host, a password keeps its surrounding spaces, since they may be part of it. One
  // made only of spaces counts as not given, so the second spelling, password, is used instead.
  save(R"({"db_pass": "  spaced  "})");
  EXPECT_EQ(storedConfig().database.password, "  spaced  ");
  save(R"({"db_pass": " ", "password": "second"})");
  EXPECT_EQ(storedConfig().database.password, "second");

  // A member of the wrong type, a body that is not an object and text that is not JSON must all
  // stop at the saving stage, which has its own message apart from the one for a failed
  // connection.
  for (const char* bad : {"{\"db_host\": 5}", "[1]", "not json"}) {
    auto reply = save(bad);
    EXPECT_EQ(test::text(reply, "message"), "Failed to save database choice") << bad;
    EXPECT_FALSE(test::text(reply, "error").empty()) << bad;
  }
}

TEST_F(InstallDatabaseStepTest, GetTestsBlankUserAsRootWithoutSaving) {
  DatabaseConfig db = dbConfig;
  db.user = "  ";
  store(db);
  // Compared with what the file gave before the call and not with the literal blanks, so any
  // clean-up done while storing or loading does not affect the check.
  std::string before = storedConfig().database.user;
  auto reply = test::replyObject(checkConfig(test::wizardRequest("GET", "/api/install/check-config")));
  EXPECT_EQ(test::text(reply, "message"), "Database connection failed");  // root has no access here
  EXPECT_EQ(storedConfig().database.user, before);
}

TEST_F(InstallDatabaseStepTest, InstalledSiteRefusesBothEndpoints) {
  store(dbConfig);
  auto refusedBoth = [&] {
    EXPECT_EQ(options().status, 403);
    http::Response res = checkConfig(test::jsonPost("/api/install/check-config", choiceBody("changed")));
    EXPECT_EQ(res.status, 403);
    EXPECT_EQ(res.body,
              "{\"error_code\":403,\"message\":\"System is already installed. Install APIs are disabled.\","
              "\"success\":false}\n");
    // An unchanged password shows that the refusal comes before the file is written, not just
    // before the reply.
    EXPECT_EQ(storedConfig().database.password, dbConfig.password);
  };
  dir->write("cache/install.lock", "");
  refusedBoth();
  std::filesystem::remove("cache/install.lock");
  // Either signal must be enough by itself: the first round has the lock without the flag, this
  // one the flag without the lock.
  SetStartedInstalled(true);  // the lock vanished from a running site
  refusedBoth();
}

}  // namespace
}  // namespace vt::setup

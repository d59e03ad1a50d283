#include "support/test_db.h"

#include <cstdlib>

#include "platform/base/ascii.h"
#include "platform/base/format.h"

namespace vt::test {

using namespace vt::db;

namespace {

const char* env(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

std::string schemaNameFor(std::string_view suite) {
  std::string out = "appdb_test_";
  for (char c : suite.substr(0, 48)) {
    c = lowerAsciiChar(c);
    out += isAsciiLower(c) || isAsciiDigit(c) ? c : '_';
  }
  return out;
}

}  // namespace

std::optional<DatabaseConfig> testServerConfig() {
  const char* host = env("VANTREL_TEST_MYSQL_HOST");
  const char* port = env("VANTREL_TEST_MYSQL_PORT");
  const char* user = env("VANTREL_TEST_MYSQL_USER");
  if (!host || !port || !user) return std::nullopt;
  DatabaseConfig c;
  c.host = host;
  c.port = port;
  c.user = user;
  const char* password = std::getenv("VANTREL_TEST_MYSQL_PASSWORD");
  c.password = password ? password : "";
  c.charset = "utf8mb4";
  c.collation = "utf8mb4_unicode_ci";
  return c;
}

mysql::ConnectOptions connectOptions(const DatabaseConfig& c) {
  mysql::ConnectOptions o;
  o.host = c.host;
  o.port = static_cast<unsigned>(std::strtoul(c.port.c_str(), nullptr, 10));
  o.user = c.user;
  o.password = c.password;
  o.database = c.database;
  o.charset = c.charset.empty() ? "utf8mb4" : c.charset;
  o.collation = c.collation.empty() ? "utf8mb4_unicode_ci" : c.collation;
  return o;
}

Result<DatabaseConfig> freshDatabase(std::string_view suite) {
  auto server = testServerConfig();
  if (!server) return fail("no test database server: set VANTREL_TEST_MYSQL_HOST, _PORT, _USER and _PASSWORD");
  auto conn = mysql::Connection::open(connectOptions(*server));
  if (!conn) return fail("test database server: " + conn.error().message);
  std::string schema = schemaNameFor(suite);
  for (const std::string& sql :
       {strf("DROP DATABASE IF EXISTS `%s`", schema.c_str()),
        strf("CREATE DATABASE `%s` CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci", schema.c_str())}) {
    if (auto r = (*conn)->exec(sql, {}); !r) return fail(sql + ": " + r.error().message);
  }
  DatabaseConfig out = *server;
  out.database = schema;
  return out;
}

void DatabaseTest::SetUp() {
  if (!testServerConfig()) {
    GTEST_SKIP() << kNoTestServer;
  }
  auto config = freshDatabase(::testing::UnitTest::GetInstance()->current_test_suite()->name());
  ASSERT_TRUE(config) << config.error().message;
  dbConfig = *config;
}

}  // namespace vt::test

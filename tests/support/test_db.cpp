#include "support/test_db.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>

#include "platform/base/ascii.h"
#include "platform/base/format.h"

namespace vt::test {

using namespace vt::db;

namespace {

const char* env(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

// Every schema of a test process starts with this and its pid: two copies of one binary on one
// server (a hunt running several at once, two clones' runs) never drop each other's schema.
constexpr std::string_view kProcessSchemaPrefix = "appdb_test_p";

std::string schemaNameFor(std::string_view suite) {
  std::string out = strf("%s%d_", std::string(kProcessSchemaPrefix).c_str(), static_cast<int>(::getpid()));
  for (char c : suite.substr(0, 64 - out.size())) {
    c = lowerAsciiChar(c);
    out += isAsciiLower(c) || isAsciiDigit(c) ? c : '_';
  }
  return out;
}

// The process a schema was made for, by its name; 0 for a name of no test process.
pid_t ownerOf(std::string_view schema) {
  if (!schema.starts_with(kProcessSchemaPrefix)) return 0;
  pid_t pid = 0;
  std::size_t i = kProcessSchemaPrefix.size();
  for (; i < schema.size() && isAsciiDigit(schema[i]) && pid < 100'000'000; ++i) pid = pid * 10 + (schema[i] - '0');
  return i < schema.size() && schema[i] == '_' ? pid : 0;
}

bool processEnded(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// The schemas this process made, dropped when its tests are over.
struct OwnSchemas {
  std::mutex mu;
  std::set<std::string> names;
  std::once_flag othersSwept;
};

OwnSchemas& ownSchemas() {
  static OwnSchemas schemas;
  return schemas;
}

Status runSQL(mysql::Connection& conn, const std::string& sql) {
  if (auto r = conn.exec(sql, {}); !r) return fail(sql + ": " + r.error().message);
  return {};
}

// Schemas left by test processes that ended without dropping them (killed, or stopped by a
// sanitizer): without this, each such copy would leave its schemas on the server for good. The
// test server is on loopback (scripts/services), so its test processes are this machine's.
void dropSchemasOfEndedProcesses(mysql::Connection& conn) {
  auto rs = conn.query("SELECT schema_name AS name FROM information_schema.schemata WHERE schema_name LIKE ?",
                       {std::string(kProcessSchemaPrefix) + "%"});
  if (!rs) return;
  for (const Row& row : rs->rows) {
    const std::string name = row.at("name").print();
    const pid_t owner = ownerOf(name);
    if (owner > 0 && processEnded(owner)) (void)runSQL(conn, "DROP DATABASE IF EXISTS `" + name + "`");
  }
}

// Drops the process's schemas once every test has run (however many repetitions): a run leaves
// none behind. A connection still holding one of them makes its drop fail after a short wait
// rather than hang the end of the run; the next test process drops it then.
class DropOwnSchemas final : public ::testing::Environment {
 public:
  void TearDown() override {
    OwnSchemas& own = ownSchemas();
    std::lock_guard lock(own.mu);
    if (own.names.empty()) return;
    auto server = testServerConfig();
    if (!server) return;
    auto conn = mysql::Connection::open(connectOptions(*server));
    if (!conn) return;
    (void)runSQL(**conn, "SET SESSION lock_wait_timeout = 10");
    for (const std::string& name : own.names) {
      if (auto st = runSQL(**conn, "DROP DATABASE IF EXISTS `" + name + "`"); !st) {
        std::fprintf(stderr, "test schema left behind: %s\n", st.error().message.c_str());
      }
    }
    own.names.clear();
  }
};

[[maybe_unused]] ::testing::Environment* const kDropOwnSchemas =
    ::testing::AddGlobalTestEnvironment(new DropOwnSchemas);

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
  OwnSchemas& own = ownSchemas();
  std::call_once(own.othersSwept, [&] { dropSchemasOfEndedProcesses(**conn); });
  std::string schema = schemaNameFor(suite);
  {
    std::lock_guard lock(own.mu);
    own.names.insert(schema);
  }
  for (const std::string& sql :
       {strf("DROP DATABASE IF EXISTS `%s`", schema.c_str()),
        strf("CREATE DATABASE `%s` CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci", schema.c_str())}) {
    if (auto st = runSQL(**conn, sql); !st) return std::unexpected(st.error());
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

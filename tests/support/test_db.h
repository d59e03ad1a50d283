#pragma once
// A private schema per test suite on the test server named by VANTREL_TEST_MYSQL_HOST, _PORT,
// _USER and _PASSWORD (scripts/services/mariadb.sh prints them). Without them the database
// tests are skipped.
#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "db/database_config.h"
#include "platform/base/error.h"
#include "platform/mysql/connection.h"

namespace vt::test {

inline constexpr const char* kNoTestServer =
    "no test database: set VANTREL_TEST_MYSQL_HOST, _PORT, _USER and _PASSWORD "
    "(scripts/services/mariadb.sh start prints them)";

// The server from the environment, with no schema chosen; none when the variables are unset.
std::optional<db::DatabaseConfig> testServerConfig();

// Drops and creates `appdb_test_p<pid>_<suite>` (suite lower-cased, other characters as "_") and
// returns the configuration that reaches it. The process's id keeps it apart from every other
// test process on the server, copies of the same binary included. The schemas a process made are
// dropped once its tests have run; those of test processes that ended without (killed, or
// stopped by a sanitizer) are dropped by the next one that makes a schema.
Result<db::DatabaseConfig> freshDatabase(std::string_view suite);

// The same settings for the mysql layer.
mysql::ConnectOptions connectOptions(const db::DatabaseConfig& config);

// Base fixture: every test starts with an empty schema named after its test suite, or is
// skipped when no test server is configured.
class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override;
  db::DatabaseConfig dbConfig;
};

}  // namespace vt::test

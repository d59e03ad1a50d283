#pragma once
// The install script install/database.sql (tables and seed rows) for the test schemas.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database_config.h"
#include "platform/base/error.h"

namespace vt::test {

// install/database.sql under $VANTREL_SOURCE_DIR, else in the nearest parent of the working
// directory or of the test binary that has one.
Result<std::string> installSchemaPath();

// The statements of the install script, split as the install wizard splits it.
Result<std::vector<std::string>> installSchemaStatements();

// Base fixture: every test suite starts on the test binary's database as freshly imported from
// the install script (see installedSchema()); each test resets the rows it relies on. Tests are
// skipped when no test server is configured.
class InstallSchemaTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  void SetUp() override;

  static std::optional<db::DatabaseConfig> suiteConfig_;
  static std::string suiteError_;
};

}  // namespace vt::test

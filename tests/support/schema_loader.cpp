/*
 * Locates and reads the install script, and prepares the database of the schema fixture. Reading
 * starts from the located path and passes on its error. The fixture keeps one config or error text
 * per suite, from which each test's setup decides to skip, fail or run.
 */
#include "support/schema_loader.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "db/sql_script.h"
#include "support/installed_schema.h"
#include "support/test_db.h"

namespace vt::test {

using namespace vt::db;

namespace fs = std::filesystem;

Result<std::string> installSchemaPath() {
  const fs::path relative = fs::path("install") / "database.sql";
  // Returned without checking that the file exists, so a wrong directory shows only when the
  // script is opened.
  if (const char* src = std::getenv("VANTREL_SOURCE_DIR"); src && *src) return (fs::path(src) / relative).string();
  std::error_code ec;
  for (fs::path start : {fs::current_path(ec), fs::read_symlink("/proc/self/exe", ec).parent_path()}) {
    for (fs::path dir = start; !dir.empty(); dir = dir.parent_path()) {
      if (fs::exists(dir / relative, ec)) return (dir / relative).string();
      // The parent of "/" is "/" itself, so without this the walk would never end.
      if (dir == dir.parent_path()) break;
    }
  }
  return fail("install/database.sql not found: set VANTREL_SOURCE_DIR");
}

Result<std::vector<std::string>> installSchemaStatements() {
  auto path = installSchemaPath();
  if (!path) return std::unexpected(path.error());
  std::ifstream in(*path, std::ios::binary);
  if (!in) return fail("cannot read " + *path);
  std::stringstream text;
  text << in.rdbuf();
  return splitSQLStatements(text.str());
}

std::optional<DatabaseConfig> InstallSchemaTest::suiteConfig_;
std::string InstallSchemaTest::suiteError_;

void InstallSchemaTest::SetUpTestSuite() {
  // These statics are shared by every suite derived from the fixture, so an earlier suite's
  // outcome is cleared first.
  suiteConfig_.reset();
  suiteError_.clear();
  if (!testServerConfig()) return;
  auto config = installedSchema();
  if (!config) {
    suiteError_ = config.error().message;
    return;
  }
  suiteConfig_ = *config;
}

void InstallSchemaTest::SetUp() {
  if (!testServerConfig()) {
    GTEST_SKIP() << kNoTestServer;
  }
  ASSERT_TRUE(suiteConfig_) << suiteError_;
}

}  // namespace vt::test

#include "support/schema_loader.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/mysql/connection.h"
#include "support/installed_schema.h"
#include "support/test_db.h"

namespace vt::test {

namespace fs = std::filesystem;

std::vector<std::string> splitSqlScript(std::string_view script) {
  std::vector<std::string> out;
  std::string cur;
  char quote = 0;
  auto flush = [&] {
    size_t b = cur.find_first_not_of(" \t\r\n");
    if (b != std::string::npos) out.push_back(cur.substr(b, cur.find_last_not_of(" \t\r\n") + 1 - b));
    cur.clear();
  };
  for (size_t i = 0; i < script.size(); ++i) {
    char c = script[i];
    char next = i + 1 < script.size() ? script[i + 1] : '\0';
    if (quote) {
      cur += c;
      if (c == '\\' && quote != '`' && next) {
        cur += next;
        ++i;
      } else if (c == quote) {
        quote = 0;
      }
    } else if (c == '\'' || c == '"' || c == '`') {
      quote = c;
      cur += c;
    } else if (c == '-' && next == '-') {
      size_t eol = script.find('\n', i);
      i = eol == std::string_view::npos ? script.size() : eol;
      cur += '\n';
    } else if (c == '/' && next == '*') {
      size_t end = script.find("*/", i + 2);
      i = end == std::string_view::npos ? script.size() : end + 1;
      cur += ' ';
    } else if (c == ';') {
      flush();
    } else {
      cur += c;
    }
  }
  flush();
  return out;
}

Result<std::string> installSchemaPath() {
  const fs::path relative = fs::path("install") / "database.sql";
  if (const char* src = std::getenv("VANTREL_SOURCE_DIR"); src && *src) return (fs::path(src) / relative).string();
  std::error_code ec;
  for (fs::path start : {fs::current_path(ec), fs::read_symlink("/proc/self/exe", ec).parent_path()}) {
    for (fs::path dir = start; !dir.empty(); dir = dir.parent_path()) {
      if (fs::exists(dir / relative, ec)) return (dir / relative).string();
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
  return splitSqlScript(text.str());
}

std::optional<DatabaseConfig> InstallSchemaTest::suiteConfig_;
std::string InstallSchemaTest::suiteError_;

void InstallSchemaTest::SetUpTestSuite() {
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

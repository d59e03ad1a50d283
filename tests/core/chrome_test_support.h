#pragma once
// A scratch project root with a loaded config.json, and the image fixtures, for the site chrome
// tests (favicon, logo, embeds, compliance, footer).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/config/config_store.h"
#include "support/scoped_workdir.h"

namespace vt::test {

inline std::string readFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// tests/fixtures/images/<name>; the test is skipped when the source tree is not known.
inline std::string imageFixture(const std::string& name) {
  const char* source = std::getenv("VANTREL_SOURCE_DIR");
  if (!source) return "";
  return readFileBytes(std::filesystem::path(source) / "tests/fixtures/images" / name);
}

inline std::filesystem::perms fileMode(const std::filesystem::path& path) {
  return std::filesystem::status(path).permissions() & std::filesystem::perms::mask;
}

// Runs in a fresh project root whose config.json holds the given app section members.
class ChromeConfigTest : public ::testing::Test {
 protected:
  void loadConfig(const std::string& appMembers = "") {
    workdir.write("config.json", R"({"server":{"port":8002},"app":{)" + appMembers + "}}");
    auto loaded = core::LoadConfig((workdir.root() / "config.json").string());
    ASSERT_TRUE(loaded) << loaded.error().message;
  }

  ScopedWorkdir workdir;
};

}  // namespace vt::test

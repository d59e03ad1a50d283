/*
 * Exercises the life of the stored configuration: loading it from disk, completing it, editing it
 * and writing it back. The process holds one current snapshot and the path it came from, and a
 * load or save replaces both only on success. Updates edit a copy, write it to a temporary file
 * beside the target, rename that into place and then publish the new snapshot. Most tests first
 * load a small file to set this state, then compare the file and the snapshot before and after.
 */
#include "core/config/config_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "config_test_support.h"
#include "core/config/config_json.h"

namespace vt::core {
namespace {

using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

// Searched for within the captured output, so text around it does not matter.
constexpr const char* kIPGeoLog = "info: [ipgeo] config.json 已补全默认 v4/v6 路径";
// A section without the outer braces, to be spliced into a larger body. With both paths present a
// load has nothing to complete and leaves the test's file as written.
constexpr const char* kCompleteIPGeo = R"("ipgeo": {"v4_xdb_path": "a.xdb", "v6_xdb_path": "b.xdb"})";

// Keeps only the nine permission bits, so results compare directly with octal modes such as 0600.
unsigned fileMode(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

class ConfigStoreTest : public ::testing::Test {
 protected:
  // Goes through the real file, so the loaded path also becomes the one later updates write to. A
  // failed load is recorded and gives null, and the test goes on. The error is read only on
  // failure, since a successful result has none.
  std::shared_ptr<const Config> load(const std::string& body) {
    writeFile(path_, body);
    auto loaded = LoadConfig(path_);
    EXPECT_TRUE(loaded) << loaded.error().message;
    return loaded ? *loaded : nullptr;
  }

  TempDir dir_;
  // Initialised from dir_, so it must stay declared after it.
  std::string path_ = dir_.file("config.json");
};

TEST_F(ConfigStoreTest, LoadAppliesDefaultsAndCaches) {
  auto config = load(std::string(R"({"database": {"charset": " "}, )") + kCompleteIPGeo + "}");
  ASSERT_TRUE(config);
  EXPECT_EQ(config->server.host, "0.0.0.0");
  EXPECT_EQ(config->server.port, 8002);
  EXPECT_EQ(config->server.maxQueueWaitSeconds, kDefaultMaxQueueWaitSeconds);
  EXPECT_EQ(config->database.charset, " ");  // only the empty text takes the default
  EXPECT_EQ(config->database.collation, "utf8mb4_unicode_ci");
  EXPECT_EQ(config->app.logoType, "text");
  EXPECT_EQ(config->app.logo, "Vantrel");
  // Compares pointers: the load returns the very snapshot it made current, not an equal copy.
  EXPECT_EQ(GetConfig(), config);
}

TEST_F(ConfigStoreTest, LoadNormalisesRefusedImageLogoToEmptyTextLogo) {
  // The ftp URL is refused by the image rules, which shows that loading normalises the logo
  // fields.
  auto config = load(std::string(R"({"app": {"logo_type": "image", "logo": "ftp://cdn.example/logo.png"}, )") +
                     kCompleteIPGeo + "}");
  ASSERT_TRUE(config);
  EXPECT_EQ(config->app.logoType, "text");
  EXPECT_EQ(config->app.logo, "");
}

TEST_F(ConfigStoreTest, LoadFailuresKeepThePreviousConfig) {
  auto before = load(std::string("{") + kCompleteIPGeo + "}");
  struct Case {
    const char* name;
    const char* body;  // null: no file at all
  };
  // Three separate stages fail here: opening the file, parsing it, and reading a field. The port
  // "1" is text and is refused, not converted to a number.
  const Case cases[] = {
      {"missing file", nullptr}, {"invalid json", "{"}, {"wrong type", R"({"server": {"port": "1"}})"}};
  for (const Case& c : cases) {
    std::string path = dir_.file(std::string("bad-") + c.name + ".json");
    if (c.body) writeFile(path, c.body);
    EXPECT_FALSE(LoadConfig(path)) << c.name;
    // The same pointer is expected, so a failed load does not even publish an equal copy.
    EXPECT_EQ(GetConfig(), before) << c.name;
  }
  EXPECT_EQ(ResolveUnderConfigDir("x"), (dir_.path() / "x").string());
}

// The first load fills in the default paths, logs it and rewrites the file. The second finds both
// paths on disk, so it neither logs nor writes.
TEST_F(ConfigStoreTest, MissingIPGeoIsCompletedOnDiskOnce) {
  ::testing::internal::CaptureStderr();
  auto config = load(R"({"server": {"port": 9000}})");
  std::string firstLog = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(config);
  EXPECT_EQ(config->ipgeo.v4XdbPath, kDefaultIPGeoV4Path);
  EXPECT_EQ(config->ipgeo.v6XdbPath, kDefaultIPGeoV6Path);
  EXPECT_NE(firstLog.find(kIPGeoLog), std::string::npos) << firstLog;
  std::string rewritten = readFile(path_);
  // The rewrite stores the whole configuration as serialised, not just the added section.
  EXPECT_EQ(rewritten, serializeConfig(*config));
  EXPECT_EQ(fileMode(path_), 0600u);

  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(LoadConfig(path_));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(readFile(path_), rewritten);
}

TEST_F(ConfigStoreTest, FileWithoutOptionalSectionsSavesWithoutThem) {
  auto config = load(std::string(R"({"app": {"register_enabled": null}, )") + kCompleteIPGeo + "}");
  ASSERT_TRUE(config);
  EXPECT_FALSE(config->oauth2);
  EXPECT_FALSE(config->r2);
  EXPECT_FALSE(config->OAuth2Ready());
  EXPECT_FALSE(config->R2Configured());
  // A null setting counts as enabled, yet it stays distinct from true: the save below writes null
  // again.
  EXPECT_TRUE(config->app.IsRegisterEnabled());
  // A null edit is allowed and saves the current configuration as it is.
  ASSERT_TRUE(UpdateAndSave(nullptr));
  std::string text = readFile(path_);
  EXPECT_EQ(text.find("oauth2"), std::string::npos);
  EXPECT_EQ(text.find("\"r2\""), std::string::npos);
  EXPECT_NE(text.find("\"register_enabled\": null"), std::string::npos);
}

TEST_F(ConfigStoreTest, UpdateWritesPrivateFileThenSwapsSnapshot) {
  auto before = load(std::string("{") + kCompleteIPGeo + "}");
  ::chmod(path_.c_str(), 0644);
  // A leftover temporary file with wide permissions. A mode given on opening applies only to a new
  // file, so reusing this one as it stands would carry 0666 over to the configuration by the
  // rename.
  writeFile(path_ + ".tmp", "stale");
  ::chmod((path_ + ".tmp").c_str(), 0666);

  ASSERT_TRUE(UpdateAndSave([](Config& c) -> Status {
    c.app.name = "Renamed";
    return {};
  }));
  auto after = GetConfig();
  EXPECT_EQ(after->app.name, "Renamed");
  EXPECT_EQ(before->app.name, "");  // snapshots already handed out never change
  EXPECT_EQ(fileMode(path_), 0600u);
  EXPECT_FALSE(std::filesystem::exists(path_ + ".tmp"));
  auto reread = parseConfigJson(readFile(path_));
  ASSERT_TRUE(reread);
  // Read back from disk, the file must equal the live snapshot field for field.
  EXPECT_EQ(*reread, *after);
}

// The edit changes the name before it fails. Since it worked on a copy, neither the snapshot nor
// the file sees "half-done", and the edit's own error reaches the caller unchanged.
TEST_F(ConfigStoreTest, FailingEditChangesNothing) {
  auto before = load(std::string("{") + kCompleteIPGeo + "}");
  std::string fileBefore = readFile(path_);
  Status st = UpdateAndSave([](Config& c) -> Status {
    c.app.name = "half-done";
    return fail("edit refused");
  });
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "edit refused");
  EXPECT_EQ(GetConfig(), before);
  EXPECT_EQ(readFile(path_), fileBefore);
}

TEST_F(ConfigStoreTest, FailedWriteKeepsOldConfigLive) {
  auto before = load(std::string("{") + kCompleteIPGeo + "}");
  std::filesystem::remove_all(dir_.path());  // the cached path's directory is gone
  Status st = UpdateAndSave([](Config& c) -> Status {
    c.app.name = "never stored";
    return {};
  });
  ASSERT_FALSE(st);
  // The message names the temporary file because that is the first thing a save has to create.
  EXPECT_NE(st.error().message.find("config.json.tmp"), std::string::npos) << st.error().message;
  // The snapshot is swapped only after the write succeeded, so memory never runs ahead of the
  // disk.
  EXPECT_EQ(GetConfig(), before);
}

TEST_F(ConfigStoreTest, FailedRenameRemovesTemporaryFile) {
  auto before = load(std::string("{") + kCompleteIPGeo + "}");
  std::string target = dir_.file("occupied");
  // A file can't be renamed onto a directory, so the temporary file is written and the last step
  // fails.
  std::filesystem::create_directories(std::filesystem::path(target) / "child");
  Config other;
  Status st = SaveConfig(target, &other);
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().message.find("rename"), std::string::npos) << st.error().message;
  EXPECT_FALSE(std::filesystem::exists(target + ".tmp"));
  EXPECT_EQ(GetConfig(), before);
}

// Saving to another path moves the store there: the new file becomes the target of later updates
// and its content the current configuration.
TEST_F(ConfigStoreTest, SaveConfigWritesAndBecomesCurrent) {
  EXPECT_EQ(SaveConfig(path_, nullptr).error().message, "config nil");

  Config config;
  config.app.name = "Saved";
  std::string other = dir_.file("other.json");
  ASSERT_TRUE(SaveConfig(other, &config));
  EXPECT_EQ(GetConfig()->app.name, "Saved");
  EXPECT_EQ(fileMode(other), 0600u);
  EXPECT_EQ(readFile(other), serializeConfig(config));
  // The saved path is now the one updates write to.
  ASSERT_TRUE(UpdateAndSave([](Config& c) -> Status {
    c.app.name = "Updated";
    return {};
  }));
  EXPECT_NE(readFile(other).find("\"Updated\""), std::string::npos);

  // Missing parent directories are not created. The record passed in still says "Saved", so the
  // check below would notice if the failed save had been published.
  Status missingDir = SaveConfig(dir_.file("no/such/dir/config.json"), &config);
  EXPECT_FALSE(missingDir);
  EXPECT_EQ(GetConfig()->app.name, "Updated");
}

TEST_F(ConfigStoreTest, ResolveUnderConfigDir) {
  load(std::string("{") + kCompleteIPGeo + "}");
  const std::string base = dir_.path().string();
  struct Case {
    const char* in;
    std::string want;
  };
  // Paths are trimmed and tidied before use: "./a/../b/" becomes "/b" under the base, without the
  // trailing slash. Blank input stays empty and does not turn into the directory itself.
  const Case cases[] = {
      {"cache/logo", base + "/cache/logo"},
      {"  cache/x.json  ", base + "/cache/x.json"},
      {"./a/../b/", base + "/b"},
      {"", ""},
      {"   ", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ResolveUnderConfigDir(c.in), c.want) << "'" << c.in << "'";
}

TEST_F(ConfigStoreTest, DiskIPGeoPathsComplete) {
  struct Case {
    const char* body;
    bool want;
  };
  // Keys match without case, and both paths must hold more than blanks. Only this section is
  // looked at, so the port "x" in the second row does no harm, though a full load would refuse it.
  const Case cases[] = {
      {R"({"ipgeo": {"v4_xdb_path": "a", "v6_xdb_path": "b"}})", true},
      {R"({"IPGEO": {"V4_XDB_PATH": "a", "v6_xdb_path": "b"}, "server": {"port": "x"}})", true},
      {R"({"ipgeo": {"v4_xdb_path": "a", "v6_xdb_path": "  "}})", false},
      {R"({"ipgeo": {"v4_xdb_path": "a"}})", false},
      {R"({})", false},
      {R"(not json)", false},
  };
  std::string path = dir_.file("disk.json");
  for (const Case& c : cases) {
    writeFile(path, c.body);
    EXPECT_EQ(diskIPGeoPathsComplete(path), c.want) << c.body;
  }
  EXPECT_FALSE(diskIPGeoPathsComplete(dir_.file("absent.json")));
}

TEST_F(ConfigStoreTest, PersistIPGeoDefaultsCompletesTheFile) {
  // Needed first: it gives the process the path to check and the paths a.xdb and b.xdb to write
  // back.
  load(std::string("{") + kCompleteIPGeo + "}");
  // The file loses its IP paths behind the process's back.
  writeFile(path_, R"({"server": {"port": 9000}})");
  ::testing::internal::CaptureStderr();
  PersistIPGeoDefaultsIfNeeded();
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find(kIPGeoLog), std::string::npos) << log;
  EXPECT_TRUE(diskIPGeoPathsComplete(path_));
  EXPECT_EQ(GetConfig()->ipgeo.v4XdbPath, "a.xdb");  // non-blank paths are kept

  ::testing::internal::CaptureStderr();
  // The file is complete by now, so the second call stays silent.
  PersistIPGeoDefaultsIfNeeded();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// Runs in a fresh process so that no earlier test has loaded a configuration.
TEST(ConfigStoreDeathTest, UpdateWithoutLoadedConfigFails) {
  // This style starts the test binary anew for the child. A merely forked child would inherit
  // whatever configuration earlier tests had loaded.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Status st = UpdateAndSave(nullptr);
        bool ok = !GetConfig() && !st && st.error().message == "config not loaded";
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// A file holding null once loaded as defaults and was overwritten with them.
TEST_F(ConfigStoreTest, AFileThatHoldsNoObjectIsRefusedAndLeftAlone) {
  // The last body is a byte order mark with nothing after it. None of the three has IP paths, yet
  // the completion step must not run on them, or the file would be replaced by defaults.
  for (const char* body : {"null", "[]", "\xEF\xBB\xBF"}) {
    writeFile(path_, body);
    auto loaded = LoadConfig(path_);
    ASSERT_FALSE(loaded) << body;
    EXPECT_EQ(readFile(path_), body);
  }
}

TEST_F(ConfigStoreTest, AByteOrderMarkIsSkipped) {
  // The brace after \xBF ends the escape; a hex digit in that place would be read as part of it.
  auto config = load(std::string("\xEF\xBB\xBF{\"server\": {\"port\": 9001}, ") + kCompleteIPGeo + "}");
  ASSERT_TRUE(config);
  EXPECT_EQ(config->server.port, 9001);
}

}  // namespace
}  // namespace vt::core

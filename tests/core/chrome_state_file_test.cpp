#include <gtest/gtest.h>

#include <filesystem>

#include "core/chrome/state_file.h"
#include "core/chrome_test_support.h"

namespace vt::core {
namespace {

TEST(ChromeStateFileTest, IndentJSONLaysOutLikeTheStateFiles) {
  EXPECT_EQ(
      indentJSON(R"({"a":1,"b":[],"c":{},"d":[{"e":"x,{y}:\"z\""}]})"),
      "{\n  \"a\": 1,\n  \"b\": [],\n  \"c\": {},\n  \"d\": [\n    {\n      \"e\": \"x,{y}:\\\"z\\\"\"\n    }\n  ]\n}");
}

TEST(ChromeStateFileTest, WriteReplacesWholeFilesAndReadSkipsTheBOM) {
  test::ScopedWorkdir dir;
  std::string path = "cache/sub/state.json";
  ASSERT_TRUE(writeStateFile(path, "\xEF\xBB\xBF{\"v\":1}", 0644));
  EXPECT_EQ(*readStateFile(path), "{\"v\":1}");
  EXPECT_EQ(test::fileMode(path), std::filesystem::perms(0644));

  // A leftover temporary file with other rights does not carry them over.
  dir.write(path + ".tmp", "junk");
  std::filesystem::permissions(path + ".tmp", std::filesystem::perms(0666));
  ASSERT_TRUE(writeStateFile(path, "{}", 0600));
  EXPECT_EQ(*readStateFile(path), "{}");
  EXPECT_EQ(test::fileMode(path), std::filesystem::perms(0600));
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

  int err = 0;
  EXPECT_FALSE(readStateFile("cache/missing.json", &err));
  EXPECT_EQ(err, ENOENT);
  // A directory in the way of the file: the write fails and the directory stays.
  std::filesystem::create_directories("cache/blocked.json");
  EXPECT_FALSE(writeStateFile("cache/blocked.json", "{}", 0644));
  EXPECT_TRUE(std::filesystem::is_directory("cache/blocked.json"));
}

}  // namespace
}  // namespace vt::core

#include <gtest/gtest.h>

#include <ctime>

#include "core/view/asset_url.h"
#include "core/view/template_functions.h"
#include "support/scoped_workdir.h"

namespace vt::core {
namespace {

Result<Value> call(const char* name, List args) {
  static const tmpl::FunctionTable table = templateFunctions();
  return table.at(name)(args);
}

std::string text(const char* name, List args) {
  auto r = call(name, std::move(args));
  EXPECT_TRUE(r.has_value()) << name;
  return r ? r->print() : std::string();
}

TEST(TemplateFunctions, UnixTimeAndDate) {
  std::tm tm{};
  tm.tm_year = 124, tm.tm_mon = 4, tm.tm_mday = 1, tm.tm_hour = 9, tm.tm_min = 30, tm.tm_isdst = -1;
  int64_t secs = std::mktime(&tm);
  struct Case {
    Value in;
    std::string time, date;
  } cases[] = {
      {Value(0), "-", "-"},
      {Value(-5), "-", "-"},
      {Value("abc"), "-", "-"},
      {Value(secs), "2024-05-01 09:30", "2024-05-01"},
      {Value(std::to_string(secs) + "xyz"), "2024-05-01 09:30", "2024-05-01"},
      {Value(static_cast<double>(secs) + 0.9), "2024-05-01 09:30", "2024-05-01"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text("unixTime", {c.in}), c.time) << c.in.print();
    EXPECT_EQ(text("unixDate", {c.in}), c.date) << c.in.print();
  }
}

TEST(TemplateFunctions, NumbersAndStars) {
  EXPECT_EQ(text("starFilled", {3, 7}), "true");  // ratings above five count as five
  EXPECT_EQ(text("starFilled", {1, 0}), "false");
  EXPECT_EQ(text("starFilled", {5, 4}), "false");
  EXPECT_EQ(text("yuan", {1999}), "19.99");
  EXPECT_EQ(text("yuan", {-5}), "-0.05");
  EXPECT_EQ(text("yuan", {"250 cents"}), "2.50");
  EXPECT_EQ(text("asInt", {" -42abc"}), "-42");
  EXPECT_EQ(text("asInt", {true}), "0");
  EXPECT_EQ(text("asInt", {Value()}), "0");
  EXPECT_EQ(text("mul", {6, "7"}), "42");
  EXPECT_EQ(text("sub", {1, 3}), "-2");
  EXPECT_EQ(text("starSlots1To5", {}), "[1 2 3 4 5]");
}

TEST(TemplateFunctions, NamesAndLetters) {
  struct Case {
    std::string name, letter;
  } cases[] = {{" bob", "B"},
               {"", "?"},
               {"   ", "?"},
               {"Zed", "Z"},
               {"9lives", "9"},
               {"张三", "张"},
               {"\xff"
                "abc",
                "?"}};
  for (const auto& c : cases) EXPECT_EQ(text("userAvatarLetter", {c.name}), c.letter) << c.name;
  EXPECT_EQ(text("userDisplayName", {"  Nick ", "user"}), "Nick");
  EXPECT_EQ(text("userDisplayName", {"   ", " user "}), " user ");
}

TEST(TemplateFunctions, DictRefusesBadArguments) {
  auto odd = call("dict", {"a", 1, "b"});
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.error().message, "dict: 参数个数必须为偶数");
  auto numberKey = call("dict", {1, 2});
  ASSERT_FALSE(numberKey);
  EXPECT_EQ(numberKey.error().message, "dict: 键必须为 string");
  auto ok = call("dict", {"a", 1, "b", "x"});
  ASSERT_TRUE(ok);
  EXPECT_EQ((*ok)["b"].asString(), "x");
}

TEST(TemplateFunctions, ListKeepsItsArgumentsInOrder) {
  EXPECT_EQ(text("list", {"b", 1, "a"}), "[b 1 a]");
  EXPECT_EQ(text("list", {}), "[]");
}

TEST(TemplateFunctions, ScriptValuesAreEscapedForScripts) {
  auto js = call("jsString", {"</script>&\u2028"});
  ASSERT_TRUE(js);
  ASSERT_NE(js->asScript(), nullptr);
  EXPECT_EQ(js->asScript()->js, "\"\\u003c/script\\u003e\\u0026\\u2028\"");
  Map opt{{"Code", "en"}, {"FlagURL", "/language/en/gb.svg"}, {"LabelKey", "lang_en"}};
  auto options = call("localeOptionsJSON", {List{Value(opt)}});
  ASSERT_TRUE(options);
  EXPECT_EQ(options->asScript()->js, "[{\"code\":\"en\",\"flag\":\"/language/en/gb.svg\"}]");
  EXPECT_EQ(call("localeOptionsJSON", {Value()})->asScript()->js, "[]");
}

TEST(AssetURL, VersionFromFileOrRelease) {
  test::ScopedWorkdir dir;
  dir.write("static/app.css", "body{}");
  std::string url = AssetURL("/static/app.css");
  ASSERT_TRUE(url.starts_with("/static/app.css?v="));
  EXPECT_NE(url, "/static/app.css?v=3.47.5");
  EXPECT_EQ(AssetURL("/static/missing.css?x=1"), "/static/missing.css?x=1&v=3.47.5");
  EXPECT_EQ(AssetURL("   "), "");
  dir.write("template/default/assets/site.js", "1");
  EXPECT_NE(AssetURL("/assets/site.js"), "/assets/site.js?v=3.47.5");
}

}  // namespace
}  // namespace vt::core

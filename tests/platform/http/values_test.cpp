/*
 * Checks the values behind a request: query pairs, escaping, headers and cleaned paths. Values and
 * Headers both keep repeated names in the order they were added, but only the Headers test expects
 * names to match whatever their case.
 */
#include <gtest/gtest.h>

#include "platform/http/escape.h"
#include "platform/http/path_clean.h"
#include "platform/http/request.h"

namespace vt::http {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(ValuesParse, DecodesPairsInOrder) {
  struct Case {
    std::string encoded;
    Pairs want;
  };
  // Pairs are split before they are decoded, so "a%3Db=c%26d" stays one pair with "=" in its key
  // and "&" in its value. Empty pieces between "&" signs give no pair.
  const Case cases[] = {
      {"", {}},
      {"a=1&b=2&a=3", {{"a", "1"}, {"b", "2"}, {"a", "3"}}},
      {"q=hello+world&x=%E4%B8%AD", {{"q", "hello world"}, {"x", "中"}}},
      {"flag&empty=", {{"flag", ""}, {"empty", ""}}},
      {"a%3Db=c%26d", {{"a=b", "c&d"}}},
      {"&&a=1&", {{"a", "1"}}},
      // Malformed escapes and ';' separators drop only their own pair.
      {"bad=%zz&ok=1&semi=1;x=2", {{"ok", "1"}}},
      {"p=%", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Values::parse(c.encoded).items(), c.want) << c.encoded;
  }
}

TEST(ValuesEncode, SortsKeysAndKeepsValueOrder) {
  Values v;
  v.add("z", "last");
  v.add("a", "x y");
  v.add("m", "1");
  v.add("a", "&=?/");
  // Only keys are sorted: "x y" stays ahead of "&=?/" under "a", as added.
  EXPECT_EQ(v.encode(), "a=x+y&a=%26%3D%3F%2F&m=1&z=last");
  EXPECT_EQ(Values::parse(v.encode()).all("a"), (std::vector<std::string>{"x y", "&=?/"}));
}

TEST(ValuesAccess, GetSetRemove) {
  Values v = Values::parse("a=1&b=2&a=3");
  EXPECT_EQ(v.get("a"), "1");
  EXPECT_EQ(v.get("missing"), "");
  EXPECT_FALSE(v.has("missing"));
  // Replaces both earlier values of "a", 1 and 3, not just the first.
  v.set("a", "9");
  EXPECT_EQ(v.all("a"), std::vector<std::string>{"9"});
  v.remove("b");
  EXPECT_FALSE(v.has("b"));
}

TEST(Escape, QueryEscapeRoundTrips) {
  EXPECT_EQ(queryEscape("a b+c~d-e_f.g/h?é"), "a+b%2Bc~d-e_f.g%2Fh%3F%C3%A9");
  const std::string samples[] = {"", "plain", "a b+c", "100%", "中文 & <tags>"};
  for (const auto& s : samples) EXPECT_EQ(queryUnescape(queryEscape(s)), s);
  // A cut-off escape fails the whole string instead of passing through as text.
  EXPECT_EQ(queryUnescape("%4"), std::nullopt);
  // In a path "+" is an ordinary character; only the query form reads it as a space.
  EXPECT_EQ(pathUnescape("a+b%20c"), "a+b c");
}

TEST(Headers, NamesIgnoreCaseAndValuesKeepOrder) {
  Headers h;
  h.add("Set-Cookie", "a=1");
  h.add("set-cookie", "b=2");
  h.add("X-One", "1");
  EXPECT_EQ(h.get("SET-COOKIE"), "a=1");
  EXPECT_EQ(h.values("Set-Cookie"), (std::vector<std::string>{"a=1", "b=2"}));
  // Setting under another spelling replaces both cookies.
  h.set("SET-cookie", "c=3");
  EXPECT_EQ(h.values("set-cookie"), std::vector<std::string>{"c=3"});
  h.remove("x-one");
  EXPECT_FALSE(h.has("X-One"));
}

TEST(CleanRequestPath, MatchesRouterExpectations) {
  // A ".." at the root is dropped, and a trailing slash survives: "/a/b/../" gives "/a/", but
  // "/a/b/.." gives "/a".
  const std::pair<std::string, std::string> cases[] = {
      {"", "/"},          {"/", "/"},      {"//a/../b", "/b"}, {"/a/./b/", "/a/b/"}, {"/a//b", "/a/b"},
      {"/../../x", "/x"}, {"a/b", "/a/b"}, {"/a/b/..", "/a"},  {"/a/b/../", "/a/"},  {"/.", "/"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(cleanRequestPath(in), want) << in;
  // Without a leading slash there is no root to stop at: the first ".." cancels "a" and the second
  // remains.
  EXPECT_EQ(cleanPath("a/../.."), "..");
  EXPECT_EQ(cleanPath(""), ".");
}

}  // namespace
}  // namespace vt::http

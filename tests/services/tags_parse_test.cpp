/*
 * Covers the text side of tags: normalising keys, parsing comma lists into parallel name and key
 * lists, and turning rows to and from joined text. Parsing splits on ASCII and full-width commas,
 * skips blank pieces, merges tags with equal keys and fails the whole list on the first kind of
 * fault found. Most tests are tables of inputs and results, with the input printed on failure.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/tags/tag_parse.h"

namespace vt::services {
namespace {

using TagStrings = std::vector<std::string>;

// The count is of units, not bytes: 32 times "标" is 96 bytes in UTF-8 and still passes as a tag,
// so the length limit of 32 counts characters.
std::string repeatText(std::string_view unit, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += unit;
  return out;
}

// "t1, t2, ..., tN"
std::string numberedTags(int n, std::string prefix = "") {
  // The prefix is both seed and accumulator. Without a seed the first step adds "t1" and later
  // ones ", t2" and so on; with the seed "dup" the first step already adds ", t1".
  for (int i = 1; i <= n; ++i) prefix += (prefix.empty() ? "t" : ", t") + std::to_string(i);
  return prefix;
}

TEST(TagKeyTest, NormalisesSpaceAndCase) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"  Hello \t  World\t ", "hello world"},
      {" \t \n ", ""},
      {"", ""},
      {"C++", "c++"},
      {"ÄÖÜ  Straße", "äöü straße"},
      {"ΣΟΦΙΑ", "σοφια"},
      {"Ｇｏ", "ｇｏ"},                 // full-width letters have their own lower case
      {"机器\u3000学习", "机器 学习"},  // ideographic space is white space
      {"a\u00A0\u2003b", "a b"},        // no-break and em spaces collapse to one
      {"Go\n\r\nLang", "go lang"},
  };
  for (const Case& c : cases) EXPECT_EQ(NormalizeTagKey(c.in), c.want) << c.in;
}

TEST(TagParseTest, ItemListsParseToDisplayNamesAndKeys) {
  struct Case {
    std::string in;
    TagStrings names, keys;
  };
  // The first spelling of a repeated tag wins: "b, A, a, B" gives the names b and A. Names keep
  // their case but have inner white space collapsed, as keys do.
  const Case cases[] = {
      {"", {}, {}},
      {"  ，  , ", {}, {}},
      {"Go, go,GO", {"Go"}, {"go"}},
      {"前端，后端", {"前端", "后端"}, {"前端", "后端"}},
      {" Machine   Learning ,AI,, ", {"Machine Learning", "AI"}, {"machine learning", "ai"}},
      {"b, A, a, B", {"b", "A"}, {"b", "a"}},  // order of first appearance
      {"tab\there", {"tab here"}, {"tab here"}},
      {"ok\x7Fok", {"ok\x7Fok"}, {"ok\x7Fok"}},  // DEL is not among the refused controls
      {repeatText("标", 32), {repeatText("标", 32)}, {repeatText("标", 32)}},
  };
  for (const Case& c : cases) {
    auto got = ParseItemTagsFromComma(c.in);
    ASSERT_TRUE(got) << c.in << ": " << got.error().message;
    EXPECT_EQ(got->names, c.names) << c.in;
    EXPECT_EQ(got->keys, c.keys) << c.in;
  }
}

TEST(TagParseTest, BadTagsFailTheWholeList) {
  struct Case {
    std::string in, want;
  };
  // The control character literals are split before "b" because b is a hex digit and would be read
  // as part of the escape. The explicit length 3 keeps the NUL byte inside the string instead of
  // ending it there.
  const Case cases[] = {
      {repeatText("标", 33), "tag_bad_len"},
      {"fine, " + repeatText("x", 33), "tag_bad_len"},
      {repeatText("/", 33), "tag_bad_len"},  // length is checked before characters
      {"a/b", "tag_bad_char"},
      {"100%", "tag_bad_char"},
      {"ok, a<b", "tag_bad_char"},
      {"a>b", "tag_bad_char"},
      {"R&D", "tag_bad_char"},
      {"a|b", "tag_bad_char"},
      {"a\\b", "tag_bad_char"},
      {std::string("a\x01") + "b", "tag_bad_char"},
      {std::string("a\x1F") + "b", "tag_bad_char"},
      {std::string("a\0b", 3), "tag_bad_char"},
  };
  for (const Case& c : cases) {
    auto got = ParseItemTagsFromComma(c.in);
    ASSERT_FALSE(got) << c.in;
    EXPECT_EQ(got.error().message, c.want) << c.in;
  }
}

TEST(TagParseTest, ListLimitsCountDistinctTagsOnly) {
  struct Case {
    bool article;
    std::string in;
    size_t wantCount;  // 0: fails with tag_too_many
  };
  // Duplicates are merged before counting. The seed "dup, DUP, Dup" with 19 tags makes 22 entries
  // but 20 distinct ones and passes; "dup, DUP" with 20 tags makes 21 distinct ones and fails.
  const Case cases[] = {
      {false, numberedTags(20), 20},
      {false, numberedTags(21), 0},
      {false, numberedTags(19, "dup, DUP, Dup"), 20},
      {false, numberedTags(20, "dup, DUP"), 0},
      {false, numberedTags(20) + ", t1, T20", 20},
      {true, numberedTags(5), 5},
      {true, numberedTags(6), 0},
      {true, numberedTags(5) + ", T5", 5},
  };
  for (const Case& c : cases) {
    auto got = c.article ? ParseArticleTagsFromComma(c.in) : ParseItemTagsFromComma(c.in);
    if (c.wantCount == 0) {
      ASSERT_FALSE(got) << c.in;
      EXPECT_EQ(got.error().message, "tag_too_many") << c.in;
    } else {
      ASSERT_TRUE(got) << c.in << ": " << got.error().message;
      EXPECT_EQ(got->keys.size(), c.wantCount) << c.in;
    }
  }
}

TEST(TagParseTest, ArticleParsePassesItemErrorsThrough) {
  auto got = ParseArticleTagsFromComma("a/b");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, "tag_bad_char");
}

TEST(TagRowsTest, FormTextJoinsTrimmedNonEmptyNames) {
  EXPECT_EQ(JoinTagsCommaForForm({}), "");
  // The row with a blank name adds neither text nor a separator, and its key "x" does not stand in
  // for it.
  List rows{Value(makeTagRow(" Go ", "go")), Value(makeTagRow("  ", "x")), Value(makeTagRow("Web Dev", "web dev"))};
  EXPECT_EQ(JoinTagsCommaForForm(rows), "Go, Web Dev");
}

TEST(TagRowsTest, PipeColumnsSplitIntoRows) {
  struct Case {
    std::string names, keys;
    std::vector<std::pair<std::string, std::string>> want;  // Tag, Key
  };
  // Names and keys pair up by position. "C" has no key position and is dropped, while "Rust"
  // opposite an empty key stays with that empty key. A blank name takes the normalised key, so "
  // Big  KEY " fills both columns with "big key". Pairs blank on both sides vanish.
  const Case cases[] = {
      {"", "", {}},
      {"|", "|", {}},
      {"Go|Rust", "go|rust", {{"Go", "go"}, {"Rust", "rust"}}},
      {"Go|Rust|C", "go|rust", {{"Go", "go"}, {"Rust", "rust"}}},
      {" |Rust", " Big  KEY |", {{"big key", "big key"}, {"Rust", ""}}},
      {"Only", "", {{"Only", ""}}},
  };
  for (const Case& c : cases) {
    PipeTags got = SplitTagsPipe(c.names, c.keys);
    EXPECT_EQ(got.any, !c.want.empty()) << c.names;
    // Must stop the test on a mismatch, as the loop below indexes the rows by the expected count.
    ASSERT_EQ(got.rows.size(), c.want.size()) << c.names;
    for (size_t i = 0; i < c.want.size(); ++i) {
      EXPECT_EQ(got.rows[i]["Tag"].asString(), c.want[i].first) << c.names;
      EXPECT_EQ(got.rows[i]["Key"].asString(), c.want[i].second) << c.names;
    }
  }
}

}  // namespace
}  // namespace vt::services

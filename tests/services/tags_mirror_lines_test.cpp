/*
 * Pins down how mirror URLs pass between multi-line text and lists. Splitting stored text keeps
 * all its non-blank lines, while parsing a form and joining a list stop at twelve. Numbered URLs
 * serve as input and as expected result, so lost order or a wrong cut-off shows in a plain
 * comparison.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/tags/mirror_lines.h"

namespace vt::services {
namespace {

using Strings = std::vector<std::string>;

Strings numberedUrls(int n) {
  Strings out;
  for (int i = 1; i <= n; ++i) out.push_back("https://m" + std::to_string(i) + ".example/f.zip");
  return out;
}

// 15 URLs separated by blank, white-space-only and CR LF lines.
std::string fifteenLinesWithBlanks() {
  std::string text = "\r\n  \n";
  for (const std::string& url : numberedUrls(15)) text += "  " + url + " \r\n\n \t \r\n";
  return text;
}

TEST(MirrorLinesTest, StoredTextKeepsEveryLineAndFormsKeepTwelve) {
  const std::string text = fifteenLinesWithBlanks();
  EXPECT_EQ(SplitItemMirrorURLs(text), numberedUrls(15));
  // URLs 13 to 15 are dropped without any error being reported.
  Strings first12 = numberedUrls(12);
  EXPECT_EQ(ParseFormMirrorLines(text), first12);
}

TEST(MirrorLinesTest, SplittingCases) {
  struct Case {
    std::string in;
    Strings want;
  };
  const Case cases[] = {
      {"", {}},
      {" \r\n \n\t", {}},
      {"a", {"a"}},
      {"a\r\nb\nc", {"a", "b", "c"}},
      {"a\rb", {"a\rb"}},  // a lone CR does not end a line
      {"  not a url  \nftp://x", {"not a url", "ftp://x"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SplitItemMirrorURLs(c.in), c.want) << c.in;
    EXPECT_EQ(ParseFormMirrorLines(c.in), c.want) << c.in;
  }
}

TEST(MirrorLinesTest, JoiningTrimsDropsBlanksAndKeepsTwelve) {
  EXPECT_EQ(JoinItemMirrorLines({}), "");
  EXPECT_EQ(JoinItemMirrorLines({" a ", "", "  ", "b"}), "a\nb");
  Strings many = numberedUrls(14);
  // The blank must not use up one of the twelve places: of 15 entries 14 are non-blank, and URLs 1
  // to 12 come out.
  many.insert(many.begin(), "   ");
  std::string joined = JoinItemMirrorLines(many);
  EXPECT_EQ(SplitItemMirrorURLs(joined), numberedUrls(12));
}

}  // namespace
}  // namespace vt::services

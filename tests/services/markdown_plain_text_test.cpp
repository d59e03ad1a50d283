/*
 * Pins the exact text that HTML, Markdown and typed input are reduced to, with literal inputs and
 * no state shared between tests. The ItemDetail and ItemIntro helpers decode entities and can cut
 * to a length, while SanitizePlainText strips tags but leaves entities as written.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/base/utf8.h"
#include "services/markdown/markdown.h"

namespace vt::services {
namespace {

using namespace std::literals;

TEST(ItemDetailPlainFromHTML, JoinsTextPieces) {
  struct Case {
    std::string_view html;
    std::string_view text;
  };
  // Text pieces between tags are trimmed, blank ones dropped and the rest joined by one space, but
  // spacing inside a piece stays. Entities are decoded through two levels, so &amp;amp; ends as a
  // single ampersand.
  constexpr Case kCases[] = {
      {"<p>one</p>\n<p>two</p>", "one two"},
      {"  <p>  spaced   words </p>  ", "spaced   words"},
      {"a<b>b</b>c", "a b c"},
      {"<p>fish &amp; chips &lt;b&gt;</p>", "fish & chips <b>"},
      {"<p>escaped twice: &amp;amp; &amp;lt;i&amp;gt; &amp;nbsp;x</p>", "escaped twice: & <i> \u00a0x"},
      {"<!-- note --><p>x</p>", "x"},
      {"<ul>\n<li>one</li>\n<li>  </li>\n<li>two</li>\n</ul>", "one two"},
      {"text <unclosed", "text"},
      {"", ""},
      {" \n ", ""},
  };
  // A limit of 0 means no cut.
  for (const Case& c : kCases) EXPECT_EQ(ItemDetailPlainFromHTML(c.html, 0), c.text) << c.html;
}

TEST(ItemDetailPlainFromHTML, CutsToTheLimitWithoutEllipsis) {
  // The limit counts characters, not bytes: these 7 characters take 8 bytes in UTF-8.
  EXPECT_EQ(ItemDetailPlainFromHTML("<p>héllo wörld</p>", 7), "héllo w");
  EXPECT_EQ(ItemDetailPlainFromHTML("<p>中文字符</p>", 2), "中文");
  EXPECT_EQ(ItemDetailPlainFromHTML("<p>short</p>", 5), "short");
  EXPECT_EQ(ItemDetailPlainFromHTML("<p>short</p>", -1), "short");
}

TEST(ItemIntroBrowseSnippet, CutsWithEllipsis) {
  // The ellipsis comes on top of the limit, so 12 letters cut at 10 give 11 characters.
  EXPECT_EQ(ItemIntroBrowseSnippet("abcdefghijkl", 10), "abcdefghij\u2026");
  EXPECT_EQ(ItemIntroBrowseSnippet("abcdefghij", 10), "abcdefghij");
  EXPECT_EQ(ItemIntroBrowseSnippet("一二三四五六七八九十壹贰", 10), "一二三四五六七八九十\u2026");
  EXPECT_EQ(ItemIntroBrowseSnippet("abcdefghijkl", 0), "abcdefghijkl");
}

TEST(ItemIntroBrowseSnippet, TakesTextOfRenderedMarkdown) {
  EXPECT_EQ(ItemIntroBrowseSnippet("# Title\n\n**bold** & <script>alert(1)</script>\n\n- a\n- b", 0),
            "Title bold & alert(1) a b");
  EXPECT_EQ(ItemIntroBrowseSnippet("Use `a < b` and [link](https://x.example)", 0), "Use a < b and link");
}

TEST(SanitizePlainText, RemovesScriptsAndTags) {
  struct Case {
    std::string_view input;
    std::string_view output;
  };
  // A closed script element goes with its content, an unclosed one loses only its tag. Anything
  // from < to the next > counts as a tag, which leaves two spaces in "1  2".
  constexpr Case kCases[] = {
      {"  hello  ", "hello"},
      {"<b>bold</b> text", "bold text"},
      {"a<script>alert(1)</script>b", "ab"},
      {"a<SCRIPT type=\"x\">\nalert(1)\n</Script>b<script>c</script>d", "abd"},
      {"<script>alert(1)", "alert(1)"},
      {"1 < 2 and 3 > 2", "1  2"},
      {"<img src=x onerror=alert(1)>", ""},
      {"<a\nhref=x>multi\nline</a>", "multi\nline"},
      {"fish &amp; chips", "fish &amp; chips"},
      {"", ""},
  };
  for (const Case& c : kCases) EXPECT_EQ(SanitizePlainText(c.input), c.output) << c.input;
}

// The reason depends on the raw input: blank gives "empty", markup without text gives "html_only".
TEST(ParsePlainTextInput, GivesAReasonWhenNothingIsLeft) {
  EXPECT_EQ(ParsePlainTextInput("<b></b>"), (PlainTextInput{"", "html_only"}));
  EXPECT_EQ(ParsePlainTextInput("   "), (PlainTextInput{"", "empty"}));
  EXPECT_EQ(ParsePlainTextInput(""), (PlainTextInput{"", "empty"}));
  EXPECT_EQ(ParsePlainTextInput("<p> </p>"), (PlainTextInput{"", "html_only"}));
  EXPECT_EQ(ParsePlainTextInput(" <i>hi</i> "), (PlainTextInput{"hi", ""}));
}

TEST(SanitizeEmailSubject, MakesOneLine) {
  EXPECT_EQ(SanitizeEmailSubject("New ticket\r\nBcc: victim@example.com"), "New ticket Bcc: victim@example.com");
  // The sv suffix keeps the embedded NUL in the input. The newline becomes a space, while the lone
  // CR and the NUL vanish.
  EXPECT_EQ(SanitizeEmailSubject("  a\nb\rc\0d  "sv), "a bcd");
  EXPECT_EQ(SanitizeEmailSubject("\r\n"), "");
  EXPECT_EQ(SanitizeEmailSubject(std::string(5000, 'x')).size(), 5000u);
}

}  // namespace
}  // namespace vt::services

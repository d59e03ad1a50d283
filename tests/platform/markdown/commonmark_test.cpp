/*
 * Pins the HTML rendered from Markdown and the two points at which rendering is refused.
 * fitsRenderBudget judges the source text before parsing, and renderCommonMark returns nothing for
 * what it rejects. A source can pass that first check and still be refused for the depth of its
 * output.
 */
#include "platform/markdown/commonmark.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/markdown/render_budget.h"

namespace vt::markdown {
namespace {

std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(RenderCommonMark, GithubExtensionsAndHardBreaks) {
  struct Case {
    const char* markdown;
    const char* html;
  } cases[] = {
      {"a\nb", "<p>a<br />\nb</p>\n"},
      {"~~gone~~", "<p><del>gone</del></p>\n"},
      {"see https://example.test/x", "<p>see <a href=\"https://example.test/x\">https://example.test/x</a></p>\n"},
      {"- [x] done", "<ul>\n<li><input type=\"checkbox\" checked=\"\" disabled=\"\" /> done</li>\n</ul>\n"},
      {"| a |\n|---|\n| 1 |",
       "<table>\n<thead>\n<tr>\n<th>a</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n<td>1</td>\n</tr>\n"
       "</tbody>\n</table>\n"},
      // Raw HTML never reaches the output as markup.
      {"<script>alert(1)</script>", "<!-- raw HTML omitted -->\n"},
      {"x <b onclick=y>b</b>", "<p>x <!-- raw HTML omitted -->b<!-- raw HTML omitted --></p>\n"},
  };
  for (const Case& c : cases) {
    auto html = renderCommonMark(c.markdown);
    ASSERT_TRUE(html) << c.markdown;
    EXPECT_EQ(*html, c.html) << c.markdown;
  }
}

// Sources whose rendering would cost far more than their size are refused before parsing; the
// same shapes at ordinary sizes fit.
TEST(RenderBudget, RefusesCostlyShapes) {
  struct Case {
    const char* name;
    std::string source;
    bool fits;
  };
  // The byte and nesting limits are tried both exactly at the limit and one past it, so an
  // off-by-one shows. The blank line between the two runs of 50 rows keeps their cells from being
  // added together. The 5000 pipes fit because a table needs a delimiter row under its header.
  const Case cases[] = {
      {"source over the byte limit", std::string(kMaxRenderSourceBytes + 1, 'a'), false},
      {"source at the byte limit", std::string(kMaxRenderSourceBytes, 'a'), true},
      {"too many columns", repeated("|", kMaxTableColumns + 1) + "\n" + repeated("-|", kMaxTableColumns + 1), false},
      {"wide table with many rows", repeated(repeated("|", 100) + "\n", 300), false},
      {"two runs each under the cell limit", repeated("|a|b|\n", 50) + "\n" + repeated("|a|b|\n", 50), true},
      {"nesting on one line", repeated("> ", kMaxLineNesting + 1) + "x", false},
      {"nesting at the limit", repeated("> ", kMaxLineNesting) + "x", true},
      {"a lone line of pipes", repeated("|", 5000), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fitsRenderBudget(c.source), c.fits) << c.name;
    // Only refusals are carried over to the renderer, as fitting the budget does not promise a
    // result.
    if (!c.fits) {
      EXPECT_FALSE(renderCommonMark(c.source)) << c.name;
    }
  }
}

TEST(RenderCommonMark, OutputNestedAbsurdlyDeepIsRefused) {
  // Bullets separated by line breaks nest without tripping the per-line budget.
  std::string deep;
  // Bullet i is indented by 2 * i spaces, which is where the text of the bullet above begins, so
  // each becomes its child: 0, 2, 4 and finally 598 spaces for 300 levels. Every line still holds
  // a single marker.
  for (int i = 0; i < 300; ++i) deep += std::string(static_cast<std::size_t>(i) * 2, ' ') + "- x\n";
  EXPECT_TRUE(fitsRenderBudget(deep));
  EXPECT_FALSE(renderCommonMark(deep));
  // Twenty nested quotes render, so moderate nesting alone is no ground for refusal.
  EXPECT_TRUE(renderCommonMark(std::string(20, '>') + " x"));
}

}  // namespace
}  // namespace vt::markdown

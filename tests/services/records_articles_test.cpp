/*
 * Pins the article helpers that work on plain values without a database: label keys for status
 * codes, the format test, rendering to HTML and the length check of a body. Format 2 is Markdown
 * and the other codes tried are handled as HTML, a split that the rendering and length tests both
 * build on.
 */
#include <gtest/gtest.h>

#include "services/records/article_records.h"

namespace vt::services {
namespace {

TEST(ArticleRecords, StatusLabels) {
  // The known codes have a gap: 9 is a real status, while 5 and -1 fall through to the unknown
  // key.
  const std::pair<int64_t, const char*> cases[] = {{0, "article_status_draft"},     {1, "article_status_pending"},
                                                   {2, "article_status_published"}, {3, "article_status_rejected"},
                                                   {4, "article_status_offline"},   {9, "article_status_deleted"},
                                                   {5, "article_status_unknown"},   {-1, "article_status_unknown"}};
  for (const auto& [code, key] : cases) EXPECT_EQ(articleStatusLabelKey(code), key) << code;
}

TEST(ArticleRecords, OnlyTwoIsMarkdown) {
  EXPECT_TRUE(articleIsMarkdown(2));
  for (int64_t code : {0, 1, 3, -2}) EXPECT_FALSE(articleIsMarkdown(code)) << code;
}

TEST(ArticleRecords, RenderContent) {
  EXPECT_EQ(articleRenderContent(1, "  \n\t ").html, "");
  EXPECT_EQ(articleRenderContent(2, "   ").html, "");

  const std::string html =
      articleRenderContent(1, "<p onclick=\"x()\">Hi <script>alert(1)</script><b>there</b></p>").html;
  EXPECT_EQ(html.find("script"), std::string::npos);
  EXPECT_EQ(html.find("onclick"), std::string::npos);
  EXPECT_NE(html.find("<b>there</b>"), std::string::npos);

  // Codes other than 2 are HTML: Markdown syntax stays text.
  for (int64_t code : {0, 3}) EXPECT_EQ(articleRenderContent(code, "# Title").html.find("<h1"), std::string::npos);
  EXPECT_NE(articleRenderContent(2, "# Title").html.find("<h1"), std::string::npos);
  EXPECT_EQ(articleRenderContent(2, "<script>x</script>").html.find("<script"), std::string::npos);
}

TEST(ArticleRecords, ValidateBody) {
  // Flattens the Status to a string, so an accepted body compares equal to the empty string.
  auto code = [](int64_t format, const std::string& body) {
    Status st = articleValidateBody(format, body);
    return st ? std::string() : st.error().message;
  };
  // One character short of the limit of 50, yet 147 bytes long, so counting bytes would let it
  // through.
  const std::string han49 = [] {
    std::string s;
    for (int i = 0; i < 49; ++i) s += "字";
    return s;
  }();
  EXPECT_EQ(code(1, " \n "), "body_empty");
  EXPECT_EQ(code(2, ""), "body_empty");
  EXPECT_EQ(code(1, "<p><img src=\"/a.png\"></p><p></p>"), "body_short") << "markup without text";
  EXPECT_EQ(code(1, std::string(49, 'a')), "body_short");
  EXPECT_EQ(code(1, std::string(50, 'a')), "");
  EXPECT_EQ(code(2, han49), "body_short");
  EXPECT_EQ(code(2, han49 + "字"), "") << "50 code points, 150 bytes";
  EXPECT_EQ(code(1, "<b>" + han49 + "</b>字"), "");
  // The source has 52 characters, but the four asterisks vanish in rendering and leave 48.
  EXPECT_EQ(code(2, "**" + std::string(48, 'x') + "**"), "body_short") << "the text of the rendered Markdown counts";
}

}  // namespace
}  // namespace vt::services

#include "services/records/article_records.h"

#include <gtest/gtest.h>

#include "db/convert.h"
#include "db/database.h"
#include "support/schema_loader.h"

namespace vt {
namespace {

TEST(ArticleRecords, StatusLabels) {
  const std::pair<int64_t, const char*> cases[] = {
      {0, "article_status_draft"},     {1, "article_status_pending"}, {2, "article_status_published"},
      {3, "article_status_rejected"},  {4, "article_status_offline"}, {9, "article_status_deleted"},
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

  const std::string html = articleRenderContent(1, "<p onclick=\"x()\">Hi <script>alert(1)</script><b>there</b></p>").html;
  EXPECT_EQ(html.find("script"), std::string::npos);
  EXPECT_EQ(html.find("onclick"), std::string::npos);
  EXPECT_NE(html.find("<b>there</b>"), std::string::npos);

  // Codes other than 2 are HTML: Markdown syntax stays text.
  for (int64_t code : {0, 3}) EXPECT_EQ(articleRenderContent(code, "# Title").html.find("<h1"), std::string::npos);
  EXPECT_NE(articleRenderContent(2, "# Title").html.find("<h1"), std::string::npos);
  EXPECT_EQ(articleRenderContent(2, "<script>x</script>").html.find("<script"), std::string::npos);
}

TEST(ArticleRecords, ValidateBody) {
  auto code = [](int64_t format, const std::string& body) {
    Status st = articleValidateBody(format, body);
    return st ? std::string() : st.error().message;
  };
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
  EXPECT_EQ(code(2, "**" + std::string(48, 'x') + "**"), "body_short") << "the text of the rendered Markdown counts";
}

class ArticleCounters : public test::InstallSchemaTest {
 protected:
  void SetUp() override {
    InstallSchemaTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    auto opened = OpenMySQL(*suiteConfig_);
    ASSERT_TRUE(opened) << opened.error().message;
    db = *opened;
    auto id = db->InsertPrepared(
        "INSERT INTO vt_articles (user_id, title, summary, content_format, content_raw, status, created_at, "
        "updated_at) VALUES (3, 't', 's', 2, 'body', 2, 1700000000, 1700000000)");
    ASSERT_TRUE(id) << id.error().message;
    articleID = *id;
  }
  void TearDown() override {
    if (db) (void)db->Close();
  }
  int64_t column(const char* name) {
    auto row = loadArticle(*db, articleID);
    return row && *row ? toInt64((**row).at(name)) : -1;
  }
  std::shared_ptr<Database> db;
  int64_t articleID = 0;
};

TEST_F(ArticleCounters, MoveByOneAndNeverBelowZero) {
  EXPECT_EQ(adjustArticleCounter(*db, articleID, ArticleCounter::Likes, true).value_or(-1), 1);
  EXPECT_EQ(adjustArticleCounter(*db, articleID, ArticleCounter::Likes, true).value_or(-1), 1);
  EXPECT_EQ(adjustArticleCounter(*db, articleID, ArticleCounter::Views, true).value_or(-1), 1);
  EXPECT_EQ(column("like_count"), 2);
  EXPECT_EQ(column("view_count"), 1);
  EXPECT_EQ(column("dislike_count"), 0);

  EXPECT_EQ(adjustArticleCounter(*db, articleID, ArticleCounter::Dislikes, false).value_or(-1), 0) << "already 0";
  EXPECT_EQ(column("dislike_count"), 0);
  EXPECT_EQ(adjustArticleCounter(*db, articleID, ArticleCounter::Likes, false).value_or(-1), 1);
  EXPECT_EQ(column("like_count"), 1);
  EXPECT_EQ(column("updated_at"), 1700000000) << "counters leave the change time alone";
  EXPECT_EQ(adjustArticleCounter(*db, articleID + 99, ArticleCounter::Likes, true).value_or(-1), 0);
}

}  // namespace
}  // namespace vt

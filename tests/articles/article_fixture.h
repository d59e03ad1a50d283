#pragma once
// The article tests' fixture: the seeded catalogue's users and requests, the repository's
// templates, and a clean slate of articles, tags, comments, votes, favourites and views.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <optional>
#include <string>

#include "catalogue/item_test_support.h"
#include "core/refs/public_ref.h"
#include "services/captcha/captcha.h"
#include "support/request_context.h"
#include "support/text_contains.h"

namespace vt::test {

class ArticleDatabaseTest : public ItemDatabaseTest {
 protected:
  void SetUp() override {
    if (sourceDir().empty()) GTEST_SKIP() << "VANTREL_SOURCE_DIR is not set";
    ItemDatabaseTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    for (const char* sql : {
             "DELETE FROM vt_articles",
             "DELETE FROM vt_article_comments",
             "DELETE FROM vt_article_likes",
             "DELETE FROM vt_article_dislikes",
             "DELETE FROM vt_article_like_guests",
             "DELETE FROM vt_article_dislike_guests",
             "DELETE FROM vt_article_comment_likes",
             "DELETE FROM vt_article_comment_dislikes",
             "DELETE FROM vt_article_comment_like_guests",
             "DELETE FROM vt_article_comment_dislike_guests",
             "DELETE FROM vt_article_favorites",
             "DELETE FROM vt_article_view_logs",
             "DELETE FROM vt_article_tag_rel",
             "DELETE FROM vt_tags WHERE id >= 100",
             "DELETE FROM vt_item_files WHERE article_id IS NOT NULL",
             // Users below id 10 outlive the base fixture's clean-up.
             "ALTER TABLE vt_users AUTO_INCREMENT = 10",
         }) {
      ASSERT_TRUE(db->UpdatePrepared(sql)) << sql;
    }
    trees_.emplace();
    ASSERT_TRUE(trees_->load());
    author = signIn("author");
  }
  void TearDown() override {
    trees_.reset();
    ItemDatabaseTest::TearDown();
  }

  struct NewArticle {
    std::string title = "An article";
    int64_t status = 2;
    int64_t format = 2;
    std::string raw = "Some **bold** words";
    std::string html = "";
    std::string summary = "";
    int64_t recommend = 0;
    int64_t publishedAt = 1000;
    int64_t userID = 0;  // the author by default
  };
  int64_t addArticle(const NewArticle& a) {
    auto id = db->InsertPrepared(
        "INSERT INTO vt_articles (user_id, title, summary, content_format, content_raw, content_html, status, "
        "is_recommend, published_at, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {a.userID ? a.userID : author.id, a.title, a.summary, a.format, a.raw, a.html, a.status, a.recommend,
         a.publishedAt, a.publishedAt, a.publishedAt});
    EXPECT_TRUE(id) << id.error().message;
    return id.value_or(0);
  }
  int64_t addComment(int64_t articleID, int64_t userID, int64_t status, std::string content = "a comment",
                     int64_t score = 0) {
    auto id = db->InsertPrepared(
        "INSERT INTO vt_article_comments (article_id, user_id, content, status, behavior_score, created_at, "
        "updated_at) "
        "VALUES (?, ?, ?, ?, ?, 1, 1)",
        {articleID, userID, content, status, score});
    EXPECT_TRUE(id);
    return id.value_or(0);
  }
  // A tag of that status related to the article.
  void tag(int64_t articleID, int64_t tagID, const std::string& name, int64_t status = 1) {
    ASSERT_TRUE(db->UpdatePrepared("INSERT IGNORE INTO vt_tags (id, name, tag_key, status) VALUES (?, ?, LOWER(?), ?)",
                                   {tagID, name, name, status}));
    ASSERT_TRUE(
        db->UpdatePrepared("INSERT INTO vt_article_tag_rel (article_id, tag_id) VALUES (?, ?)", {articleID, tagID}));
  }

  using ItemDatabaseTest::call;
  // A handler of the route-context shapes as the contract layer serves it: a member JSON route
  // for a member handler, else a visitor route. The route table's own refusals (visitors on
  // member routes, methods, body caps) are tested through the table (tests/app).
  static http::Response call(core::RouteHandler handler, http::Request req) {
    core::LocaleBinding bound("en");
    attachContext(req, db::GetDB(), "en", core::GetConfig());
    const core::RouteContract contract =
        handler.needsMember() ? core::RouteContract::member() : core::RouteContract::visitor();
    http::Response res;
    behindContract(std::move(handler), contract)(req, res);
    return res;
  }

  static std::string aref(int64_t id) {
    auto r = core::EncodePublicArticleRef(id);
    EXPECT_TRUE(r);
    return r.value_or("");
  }

  // A captcha the process store accepts once, and a comment body that answers it.
  static std::string commentBody(std::string_view content, const std::string& captchaKey, bool rightAnswer = true) {
    services::processCaptchaStore().put(captchaKey, "ABCD");
    boost::json::object o{
        {"content", content}, {"captcha_key", captchaKey}, {"captcha", rightAnswer ? "abcd" : "zzzz"}};
    return boost::json::serialize(o);
  }

  Visitor author;

 private:
  std::optional<RepoTrees> trees_;
};

}  // namespace vt::test

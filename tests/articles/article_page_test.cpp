#include "articles/article_page.h"

#include <gtest/gtest.h>

#include <regex>

#include "article_fixture.h"
#include "core/settings/site_settings.h"

namespace vt::articles {

using namespace vt::core;

namespace {

using test::contains;

class ArticlePage : public test::ArticleDatabaseTest {
 protected:
  http::Response open(const test::Visitor& who, const std::string& ref, std::string method = "GET",
                      std::string query = "") {
    http::Request req =
        request(who, std::move(method), "/article/" + ref + (query.empty() ? "" : "?" + query), {{"ref", ref}});
    return call(HandlePublicArticle, std::move(req));
  }
  int64_t views(int64_t id) { return count("SELECT view_count FROM vt_articles WHERE id = ?", {id}); }
};

TEST_F(ArticlePage, WhoMaySeeWhat) {
  test::Visitor admin = signIn("admin", 1);
  test::Visitor other = signIn("other");
  struct Case {
    int64_t status;
    int guestStatus, otherStatus, authorStatus, adminStatus;
  } cases[] = {
      {2, 200, 200, 200, 200}, {0, 404, 404, 200, 200}, {1, 404, 404, 200, 200}, {3, 404, 404, 200, 200},
      {5, 404, 404, 200, 200}, {4, 404, 404, 404, 404}, {9, 404, 404, 404, 404},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    int64_t id = addArticle({.title = "Status " + std::to_string(c.status), .status = c.status});
    EXPECT_EQ(open(guest(), aref(id)).status, c.guestStatus);
    EXPECT_EQ(open(other, aref(id)).status, c.otherStatus);
    EXPECT_EQ(open(author, aref(id)).status, c.authorStatus);
    EXPECT_EQ(open(admin, aref(id)).status, c.adminStatus);
  }
  EXPECT_EQ(open(guest(), "abc").status, 404);
  EXPECT_EQ(open(guest(), aref(987654)).status, 404) << "an unknown article";
}

TEST_F(ArticlePage, AFailedReadIsAnErrorNotAMissingArticle) {
  int64_t id = addArticle({});
  ASSERT_TRUE(db->UpdatePrepared("RENAME TABLE vt_articles TO vt_articles_away"));
  auto r = open(guest(), aref(id));
  ASSERT_TRUE(db->UpdatePrepared("RENAME TABLE vt_articles_away TO vt_articles"));
  EXPECT_EQ(r.status, 500);
}

// The viewer's own vote and favourite: a failed read is the page's error, not an article shown as
// neither liked nor kept.
TEST_F(ArticlePage, AFailedReadOfTheViewersMarksIsAnError) {
  int64_t id = addArticle({});
  test::Visitor reader = signIn("reader");
  ASSERT_EQ(open(reader, aref(id)).status, 200);
  for (const char* table : {"vt_article_likes", "vt_article_favorites"}) {
    SCOPED_TRACE(table);
    const std::string name(table);
    ASSERT_TRUE(db->UpdatePrepared("RENAME TABLE " + name + " TO " + name + "_away"));
    auto r = open(reader, aref(id));
    ASSERT_TRUE(db->UpdatePrepared("RENAME TABLE " + name + "_away TO " + name));
    EXPECT_EQ(r.status, 500);
  }
}

TEST_F(ArticlePage, PreviewIsMarkedAndCountsNoView) {
  int64_t id = addArticle({.title = "Turned down", .status = 3});
  ASSERT_TRUE(db->UpdatePrepared("UPDATE vt_articles SET reject_reason = 'Needs sources' WHERE id = ?", {id}));
  auto r = open(author, aref(id));
  ASSERT_EQ(r.status, 200);
  EXPECT_TRUE(contains(r.body, "<meta name=\"robots\" content=\"noindex\">"));
  EXPECT_TRUE(contains(r.body, "Needs sources"));
  EXPECT_TRUE(contains(r.body, text("article_status_rejected")));
  EXPECT_FALSE(contains(r.body, "data-vote=\"like\"")) << "an unpublished article takes no votes";
  EXPECT_EQ(views(id), 0);
}

TEST_F(ArticlePage, LegacyNumericAddressRedirectsKeepingTheQuery) {
  int64_t id = addArticle({});
  auto r = open(guest(), std::to_string(id), "GET", "x=1&y=2");
  EXPECT_EQ(r.status, 302);
  EXPECT_EQ(r.headers.get("Location"), "/article/" + aref(id) + "?x=1&y=2");
}

TEST_F(ArticlePage, ViewsAreCountedOncePerViewerAndWindow) {
  int64_t id = addArticle({});
  test::Visitor reader = guest(std::string(32, 'a'));
  EXPECT_EQ(open(reader, aref(id)).status, 200);
  EXPECT_EQ(open(reader, aref(id)).status, 200);
  EXPECT_EQ(views(id), 1) << "a second view within 30 minutes counts nothing";
  EXPECT_EQ(open(reader, aref(id), "HEAD").status, 200);
  EXPECT_EQ(open(author, aref(id)).status, 200);
  EXPECT_EQ(views(id), 1) << "HEAD requests and the author's own views count nothing";

  test::Visitor member = signIn("member");
  EXPECT_TRUE(contains(open(member, aref(id)).body, "class=\"article-view-count\">2<"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_article_view_logs WHERE article_id = ? AND user_id = ? AND anon_key = ''",
                  {id, member.id}),
            1);
  // A view 1,800 seconds after the last counted one counts again.
  ASSERT_TRUE(db->UpdatePrepared("UPDATE vt_article_view_logs SET created_at = created_at - 1800"));
  open(member, aref(id));
  EXPECT_EQ(views(id), 3);
}

TEST_F(ArticlePage, BodiesAreRenderedAndSanitised) {
  struct Case {
    const char* name;
    test::ArticleDatabaseTest::NewArticle article;
    std::string shown, absent;
  } cases[] = {
      {"markdown",
       {.format = 2, .raw = "Some **bold** words\n\n<script>alert(1)</script>"},
       "<strong>bold</strong>",
       "<script>alert"},
      {"html without stored html",
       {.format = 1, .raw = "<p>Raw <em>html</em></p><script>alert(2)</script>"},
       "<em>html</em>",
       "alert(2)"},
      {"stored html",
       {.format = 1, .raw = "ignored", .html = "<p>Stored <strong>x</strong></p><img src=x onerror=alert(3)>"},
       "<strong>x</strong>",
       "onerror"},
      {"unknown format as html", {.format = 0, .raw = "<p>Zero <i>fmt</i></p>"}, "<i>fmt</i>", "&lt;p&gt;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = open(guest(), aref(addArticle(c.article)));
    ASSERT_EQ(r.status, 200);
    EXPECT_TRUE(contains(r.body, c.shown));
    EXPECT_FALSE(contains(r.body, c.absent));
  }
}

TEST_F(ArticlePage, CommentsTagsAndAttachments) {
  int64_t id = addArticle({.summary = "Short summary"});
  test::Visitor writer = signIn("writer");
  addComment(id, writer.id, 1, "visible words", -4);
  addComment(id, writer.id, 2, "held words");
  tag(id, 100, "Go Lang");
  ASSERT_TRUE(db->InsertPrepared(
      "INSERT INTO vt_item_files (article_id, user_id, kind, storage, object_key, original_filename, size_bytes, "
      "status, is_article_download) VALUES (?, ?, 'article_attachment', 'drelmo', 'https://files.example/d/1', "
      "'manual.pdf', 2048, ' Ready ', 1), (?, ?, 'article_attachment', 'drelmo', 'https://files.example/d/2', "
      "'hidden.pdf', 1, 'ready', 0)",
      {id, author.id, id, author.id}));

  auto r = open(guest(), aref(id));
  ASSERT_EQ(r.status, 200);
  EXPECT_TRUE(contains(r.body, "visible words"));
  EXPECT_TRUE(contains(r.body, "data-comment-score>0<")) << "a negative score shows as 0";
  EXPECT_FALSE(contains(r.body, "held words")) << "a held comment is not public";
  EXPECT_TRUE(contains(r.body, "href=\"/tag/go%20lang\""));
  EXPECT_TRUE(contains(r.body, "manual.pdf"));
  EXPECT_FALSE(contains(r.body, "hidden.pdf"));
  EXPECT_TRUE(contains(r.body, "<meta name=\"description\" content=\"Short summary\">"));
  EXPECT_TRUE(contains(r.body, "\"@type\":\"Article\""));
  EXPECT_TRUE(
      std::regex_search(r.body, std::regex(R"("datePublished":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d")")));

  // Its author sees the held comment, marked as awaiting review.
  r = open(writer, aref(id));
  EXPECT_TRUE(contains(r.body, "held words"));
  EXPECT_TRUE(contains(r.body, text("article_comment_pending")));
}

// An image offered for download shows the file host's 200-pixel thumbnail, only while the
// file-host settings are on; other files never get one.
TEST_F(ArticlePage, ImageDownloadsShowTheHostsThumbnail) {
  int64_t id = addArticle({});
  ASSERT_TRUE(db->InsertPrepared(
      "INSERT INTO vt_item_files (article_id, user_id, kind, storage, object_key, etag, original_filename, "
      "content_type, size_bytes, status, is_article_download) VALUES "
      "(?, ?, 'article_attachment', 'drelmo', 'https://files.example/d/7', 'f77', 'shot.PNG', '', 10, 'ready', 1), "
      "(?, ?, 'article_attachment', 'drelmo', 'https://files.example/d/8', 'f88', 'notes.txt', 'text/plain', 10, "
      "'ready', 1)",
      {id, author.id, id, author.id}));
  const std::string thumb = "https://files.example/api.html?act=file-thumbnail&amp;id=f77&amp;size=200";

  auto r = open(guest(), aref(id));
  ASSERT_EQ(r.status, 200);
  EXPECT_TRUE(contains(r.body, "shot.PNG"));
  EXPECT_FALSE(contains(r.body, "article-attachment-thumb")) << "no file host, no thumbnail";

  ASSERT_TRUE(upsertSiteConfig(*db, "drelmo_api_base", "https://files.example/", "string", ""));
  ASSERT_TRUE(upsertSiteConfig(*db, "drelmo_api_key", "k", "string", ""));
  r = open(guest(), aref(id));
  ASSERT_EQ(r.status, 200);
  EXPECT_TRUE(contains(r.body, "src=\"" + thumb + "\"")) << r.body;
  EXPECT_FALSE(contains(r.body, "id=f88")) << "a text file has no thumbnail";
}

}  // namespace
}  // namespace vt::articles

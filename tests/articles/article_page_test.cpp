#include "articles/article_page.h"

#include <gtest/gtest.h>

#include <future>
#include <regex>
#include <stop_token>

#include "article_fixture.h"
#include "articles/article_views.h"
#include "core/session_fixture.h"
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
  http::Response openFrom(const test::Visitor& who, const std::string& ip, const std::string& ref,
                          std::string method = "GET") {
    http::Request req = request(who, std::move(method), "/article/" + ref, {{"ref", ref}});
    req.remoteAddr = ip + ":40000";
    return call(HandlePublicArticle, std::move(req));
  }
  // The counter once the views noted so far are written.
  int64_t views(int64_t id) {
    EXPECT_TRUE(flushArticleViews(*db));
    return stored(id);
  }
  int64_t stored(int64_t id) { return count("SELECT view_count FROM vt_articles WHERE id = ?", {id}); }
  int64_t logged(int64_t id) { return count("SELECT COUNT(*) FROM vt_article_view_logs WHERE article_id = ?", {id}); }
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

// A visit only notes its view; the flush writes them: after it the counter and the log hold each
// visitor's view once per window, a member by id, a guest by address or guest key.
TEST_F(ArticlePage, ViewsAreCountedExactlyOnceTheyAreFlushed) {
  int64_t id = addArticle({});
  test::Visitor member = signIn("member");
  const std::string keyA(32, 'a'), keyB(32, 'b'), keyC(32, 'c');
  struct Visit {
    const char* what;
    test::Visitor who;
    std::string ip;
    std::string method;
    bool counts;
  } visits[] = {
      {"a guest", guest(keyA), "10.0.0.1", "GET", true},
      {"the same guest again", guest(keyA), "10.0.0.1", "GET", false},
      {"another key from the same address", guest(keyB), "10.0.0.1", "GET", false},
      {"the same key from another address", guest(keyA), "10.0.0.2", "GET", false},
      {"a guest without a key", guest(), "10.0.0.3", "GET", true},
      {"the same address without a key", guest(), "10.0.0.3", "GET", false},
      {"a HEAD", guest(keyC), "10.0.0.4", "HEAD", false},
      {"the same guest's GET", guest(keyC), "10.0.0.4", "GET", true},
      {"the author", author, "10.0.0.5", "GET", false},
      {"a member from a counted address", member, "10.0.0.1", "GET", true},
      {"the member from another address", member, "10.0.0.6", "GET", false},
  };
  int64_t counted = 0;
  for (const Visit& visit : visits) {
    SCOPED_TRACE(visit.what);
    http::Response page = openFrom(visit.who, visit.ip, aref(id), visit.method);
    ASSERT_EQ(page.status, 200);
    // Every page shows the views written so far.
    EXPECT_TRUE(contains(page.body, "class=\"article-view-count\">0<"));
    if (visit.counts) ++counted;
  }
  EXPECT_EQ(stored(id), 0) << "a visit writes nothing";
  EXPECT_EQ(views(id), counted);
  EXPECT_TRUE(contains(openFrom(member, "10.0.0.6", aref(id)).body,
                       "class=\"article-view-count\">" + std::to_string(counted) + "<"));
  EXPECT_EQ(logged(id), counted);
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_article_view_logs WHERE article_id = ? AND user_id = ? AND anon_key = ''",
                  {id, member.id}),
            1);
  EXPECT_EQ(views(id), counted) << "a second flush writes nothing again";

  // A view 1,800 seconds after the last counted one counts again (the log's edit begins this
  // process's memory again).
  ASSERT_TRUE(db->UpdatePrepared("UPDATE vt_article_view_logs SET created_at = created_at - 1800"));
  for (const Visit& visit : visits) openFrom(visit.who, visit.ip, aref(id), visit.method);
  EXPECT_EQ(views(id), 2 * counted);
}

// A view counts only for a page that was served: a visit whose page failed after the visitor was
// known notes nothing, and the same visitor's next, served visit counts.
TEST_F(ArticlePage, APageAnsweredWithAnErrorCountsNoView) {
  const int64_t id = addArticle({});
  struct Case {
    const char* what;
    test::Visitor who;
    const char* unreadable;  // a table the page reads after it knew the visitor
  } cases[] = {
      {"a guest's page", guest(std::string(32, 'g')), "vt_article_like_guests"},
      {"the page members share", signIn("reader"), "vt_article_likes"},
  };
  int64_t counted = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string table(c.unreadable);
    ASSERT_TRUE(db->UpdatePrepared("RENAME TABLE " + table + " TO " + table + "_away"));
    const int failed = open(c.who, aref(id)).status;
    ASSERT_TRUE(db->UpdatePrepared("RENAME TABLE " + table + "_away TO " + table));
    EXPECT_EQ(failed, 500);
    EXPECT_EQ(views(id), counted) << "the failed visit counted";
    ASSERT_EQ(open(c.who, aref(id)).status, 200);
    EXPECT_EQ(views(id), ++counted) << "the served visit did not count";
  }
}

// The views waiting are bounded together with those a flush is writing: while the database fails,
// new visits past the bound are refused, and a failed flush puts back every view it took, so the
// older views are never pushed out by newer ones.
TEST(ArticleViewsWaiting, AFailedFlushPutsBackEveryViewItTookPastTheBound) {
  db::ChangeLog changes;
  db::KeptValues kept(changes);
  CountedArticleViews views(kept);
  auto visitor = [](std::size_t n) {
    return "10." + std::to_string(n >> 16) + "." + std::to_string((n >> 8) & 255) + "." + std::to_string(n & 255);
  };
  constexpr std::size_t kBound = CountedArticleViews::kMaxWaiting;
  constexpr std::size_t kRoomLeft = 10;
  std::size_t noted = 0;
  for (; noted < kBound - kRoomLeft; ++noted) ASSERT_TRUE(views.note(1, {std::nullopt, visitor(noted), ""}, 1000));

  CountedArticleViews::Waiting flushing = views.take(CountedArticleViews::kMaxPerTransaction);
  ASSERT_EQ(flushing.views.size(), CountedArticleViews::kMaxPerTransaction);
  std::size_t accepted = 0;
  for (std::size_t n = 0; n < 2 * CountedArticleViews::kMaxPerTransaction; ++n) {
    if (views.note(1, {std::nullopt, visitor(noted + n), ""}, 1001)) ++accepted;
  }
  EXPECT_EQ(accepted, kRoomLeft) << "views being written count against the bound";
  views.putBack(std::move(flushing.views));

  CountedArticleViews::Waiting all = views.take(kBound);
  EXPECT_EQ(all.views.size(), kBound - kRoomLeft + accepted);
  EXPECT_EQ(all.refused, 2 * CountedArticleViews::kMaxPerTransaction - accepted);
  for (std::size_t n = 0; n < kBound - kRoomLeft; ++n) {
    ASSERT_EQ(all.views[n].ip, visitor(n)) << "the views noted first are written first, none lost";
  }
}

// The writer does not sleep through a flood: a statement's worth of views waiting wakes it before
// its interval is up, and a stop wakes it too.
TEST(ArticleViewsWaiting, AFullStatementsWorthOrAStopWakesTheWriter) {
  db::ChangeLog changes;
  db::KeptValues kept(changes);
  CountedArticleViews views(kept);
  const auto never = std::chrono::steady_clock::now() + std::chrono::hours(24);
  auto awaited = [&](std::stop_token stop) {
    return std::async(std::launch::async, [&views, stop, never] { views.awaitFlush(stop, never, true); });
  };
  std::stop_source batchStop;
  std::future<void> batch = awaited(batchStop.get_token());
  for (std::size_t n = 0; n < CountedArticleViews::kFlushAtOnce; ++n) {
    ASSERT_TRUE(
        views.note(1, {std::nullopt, "10.4." + std::to_string(n / 256) + "." + std::to_string(n % 256), ""}, 1000));
  }
  EXPECT_EQ(batch.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  batchStop.request_stop();  // ends the wait had the batch not

  // The batch taken, only the stop is left to wake it.
  std::stop_source stopping;
  views.take(CountedArticleViews::kFlushAtOnce);
  std::future<void> stopped = awaited(stopping.get_token());
  stopping.request_stop();
  EXPECT_EQ(stopped.wait_for(std::chrono::seconds(60)), std::future_status::ready);
}

// The flush asks the log, so a visitor counted through another process (or before a restart) is
// counted once, and views it cannot write wait for the next flush rather than being lost.
TEST_F(ArticlePage, TheFlushCountsEachVisitorOnceWhicheverProcessNotedThem) {
  int64_t id = addArticle({});
  test::OtherProcess other = otherProcess();
  const ArticleVisitor guestOne{std::nullopt, "10.1.0.1", ""}, guestTwo{std::nullopt, "10.1.0.2", "k2"};
  EXPECT_TRUE(recordArticleView(other.db(), id, guestOne));
  EXPECT_TRUE(recordArticleView(*db, id, guestOne)) << "this process has not seen the guest";
  EXPECT_TRUE(recordArticleView(*db, id, guestTwo));
  EXPECT_TRUE(flushArticleViews(other.db()));
  EXPECT_EQ(views(id), 2);

  // The log cannot be written: the views wait, and the next flush writes them.
  const ArticleVisitor guestThree{std::nullopt, "10.1.0.3", ""};
  EXPECT_TRUE(recordArticleView(*db, id, guestThree));
  ASSERT_TRUE(db->UpdatePrepared("RENAME TABLE vt_article_view_logs TO vt_article_view_logs_away"));
  EXPECT_FALSE(flushArticleViews(*db));
  ASSERT_TRUE(db->UpdatePrepared("RENAME TABLE vt_article_view_logs_away TO vt_article_view_logs"));
  EXPECT_EQ(stored(id), 2);
  EXPECT_EQ(views(id), 3);
  EXPECT_EQ(logged(id), 3);
}

// A key made for a visit is not looked for in the log (no earlier view can hold it), and once
// written it names the same guest to every process, from any address.
TEST_F(ArticlePage, AKeyMadeForAVisitNamesTheSameGuestAfterwards) {
  int64_t id = addArticle({});
  http::Response first = openFrom(guest(), "10.3.0.1", aref(id));
  auto cookies = test::setCookies(first);
  ASSERT_TRUE(cookies.contains("vt_vote_vid"));
  const std::string key = cookies["vt_vote_vid"].value;
  EXPECT_EQ(views(id), 1);

  test::OtherProcess other = otherProcess();
  EXPECT_TRUE(recordArticleView(other.db(), id, {std::nullopt, "10.3.0.2", key}));
  ASSERT_TRUE(flushArticleViews(other.db()));
  EXPECT_EQ(stored(id), 1);
  EXPECT_EQ(logged(id), 1);
}

// More views than one transaction writes go out in several, in order: each counted once, a
// visitor another process counted meanwhile included, and nothing left for the next flush.
TEST_F(ArticlePage, AFlushOfManyViewsWritesThemInPartsEachOnce) {
  int64_t id = addArticle({});
  const std::size_t many = 2 * CountedArticleViews::kMaxPerTransaction + 1;
  auto guestNumber = [](std::size_t n) { return "10.2." + std::to_string(n / 256) + "." + std::to_string(n % 256); };
  for (std::size_t n = 0; n < many; ++n) {
    const std::string ip = guestNumber(n);
    ASSERT_TRUE(recordArticleView(*db, id, {std::nullopt, ip, ""}));
  }
  // A guest in the second part, counted first through another process.
  test::OtherProcess other = otherProcess();
  const std::string countedElsewhere = guestNumber(CountedArticleViews::kMaxPerTransaction + 5);
  ASSERT_TRUE(recordArticleView(other.db(), id, {std::nullopt, countedElsewhere, ""}));
  ASSERT_TRUE(flushArticleViews(other.db()));

  ASSERT_TRUE(flushArticleViews(*db));
  EXPECT_EQ(stored(id), static_cast<int64_t>(many));
  EXPECT_EQ(logged(id), static_cast<int64_t>(many));
  EXPECT_EQ(db->kept()->get<CountedArticleViews>().waitingCount(), 0u);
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

// The back office's article screens: the audit list and its filters, approve and reject from
// every status (only a pending article moves), the pending tags an approval enables, a database
// failure reported instead of a success, and the management list with its two switches.
#include <gtest/gtest.h>

#include <functional>

#include "admin/article_audit_screens.h"
#include "admin/articles_screen.h"
#include "admin_fixture.h"
#include "core/i18n/translate.h"

namespace vt::admin {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;

namespace {

// Serves the audit and management screens over rows the tests insert themselves. A test sends a
// request through audit, list or manage, then compares the reply with the stored row, the action
// log and the ids in `refreshed`.
class AdminArticlesTest : public test::AdminTest {
 protected:
  void SetUp() override {
    test::AdminTest::SetUp();
    // After a skip in the base SetUp db may still be null, so nothing below may run.
    if (IsSkipped() || HasFatalFailure()) return;
    // AdminTest::SetUp empties the user, item and dictionary tables but not these, and the tests
    // reuse low ids such as 1 and 2.
    for (const char* table :
         {"vt_articles", "vt_tags", "vt_article_tag_rel", "vt_item_tag_rel", "vt_article_embeddings"}) {
      exec(std::string("DELETE FROM ") + table);
    }
    (void)db->UpdatePrepared("DROP TRIGGER IF EXISTS vt_test_refuse_tag");
    // Stands in for the real AI refresh and notes the article id, so a test can tell which
    // decisions asked for one.
    services.scheduleAIRefresh = [this](const core::RouteContext&, int64_t id) { refreshed.push_back(id); };
  }
  void TearDown() override {
    // Runs before the base TearDown, which resets db. A trigger left behind by a failed assertion
    // would go on refusing tag updates in later tests. After a skipped SetUp db can be null.
    if (db) (void)db->UpdatePrepared("DROP TRIGGER IF EXISTS vt_test_refuse_tag");
    test::AdminTest::TearDown();
  }

  // Inserts an article whose fixed values serve as markers: content_html 'old', reject_reason
  // 'earlier' and updated_at 5 stay as they are when a decision writes nothing. Without createdAt
  // the id is used as the creation time, so a higher id is a newer article.
  void article(int64_t id, int64_t status, const std::string& title = "", int64_t createdAt = 0,
               int64_t publishedAt = 0, int64_t userID = kMemberID) {
    exec(
        "INSERT INTO vt_articles (id, user_id, title, content_format, content_raw, content_html, status, "
        "reject_reason, created_at, published_at, updated_at) VALUES (?, ?, ?, 2, '**Bold** body', 'old', ?, "
        "'earlier', ?, ?, 5)",
        {id, userID, title.empty() ? "Article " + std::to_string(id) : title, status, createdAt > 0 ? createdAt : id,
         publishedAt});
  }
  Row stored(int64_t id) {
    auto r = db->GetRowPrepared("SELECT * FROM vt_articles WHERE id = ?", {id});
    // The result is tested twice: r says whether the query worked, *r whether it found a row.
    EXPECT_TRUE(r && *r) << id;
    return r && *r ? **r : Row{};
  }
  int64_t count(const std::string& sql, const SqlArgs& args = {}) { return toInt64(*db->GetOnePrepared(sql, args)); }

  // The id is passed apart from the path, as the screen takes it, so a test can hand over a
  // malformed one whatever the target says.
  http::Response audit(http::Request req, std::string_view id) {
    if (req.method == "POST") return serveScreen(adminArticleAuditDecide, std::move(req), id, services);
    return serveScreen(adminArticleAuditDetail, std::move(req), id);
  }
  http::Response decide(int64_t id, const std::string& form) {
    return audit(request("POST", "/admin/article/audit/" + std::to_string(id), "boss", form), std::to_string(id));
  }
  http::Response list(const std::string& target) {
    return serveScreen(adminArticleAuditList, request("GET", target, "boss"));
  }
  http::Response manage(http::Request req) {
    if (req.method == "POST") return serveScreen(adminArticleActions, std::move(req));
    return serveScreen(adminArticleList, std::move(req));
  }
  // With json the request carries the AJAX header and the reply is a JSON message; without it a
  // form post is answered by a redirect.
  http::Response manageAction(const std::string& form, bool json = true) {
    http::Request req = request("POST", "/admin/articles", "boss", form);
    return manage(json ? ajax(req) : req);
  }
  // Collects the ids in page order, so comparing the list checks the sorting as well as the
  // selection. std::stoi stops at the quote that closes the attribute.
  static std::vector<int> shownIDs(const std::string& body) {
    std::vector<int> ids;
    const std::string mark = "data-article-row=\"";
    for (auto at = body.find(mark); at != std::string::npos; at = body.find(mark, at + 1)) {
      ids.push_back(std::stoi(body.substr(at + mark.size())));
    }
    return ids;
  }
  // The whole body is compared, including the key order and the final newline. The text goes in
  // unescaped, so it has to be one that JSON leaves as it is.
  static std::string reply(bool ok, const std::string& text) {
    return "{\"message\":\"" + text + "\",\"success\":" + (ok ? "true" : "false") + "}\n";
  }
  static std::string msg(const std::string& key) { return T("handlers.admin_articles." + key); }

  ArticleAuditServices services;
  std::vector<int64_t> refreshed;
};

TEST_F(AdminArticlesTest, OnlyAPendingArticleIsApprovedOrRejected) {
  // Article ids are 10 plus the status, so 11 is the single pending article and the other five
  // must be refused.
  const int64_t statuses[] = {0, 1, 2, 3, 4, 9};
  for (const char* action : {"approve", "reject"}) {
    // The approve round leaves article 11 published, so the reject round starts from fresh rows.
    exec("DELETE FROM vt_articles");
    for (int64_t status : statuses) article(10 + status, status);
    for (int64_t status : statuses) {
      const int64_t id = 10 + status;
      SCOPED_TRACE(std::string(action) + " from status " + std::to_string(status));
      // The reason decodes to " Too thin ". A rejection stores it trimmed, while an approval
      // ignores it and clears the earlier one to NULL.
      http::Response res = decide(id, std::string("action=") + action + "&reject_reason=%20Too%20thin%20");
      EXPECT_EQ(res.status, 302);
      Row row = stored(id);
      if (status != 1) {
        EXPECT_EQ(res.headers.get("Location"), "/admin/article/audit/" + std::to_string(id) + "?err=status");
        EXPECT_EQ(toInt64(row["status"]), status) << "a draft or deleted article is never published here";
        // The markers 'old' and 5 from the insert show that the refusal wrote nothing, not merely
        // that the status stayed.
        EXPECT_EQ(toString(row["content_html"]), "old");
        EXPECT_EQ(toInt64(row["updated_at"]), 5);
        continue;
      }
      EXPECT_EQ(res.headers.get("Location"), "/admin/article/audit?flash=ok");
      EXPECT_EQ(toInt64(row["auditor_id"]), kAdminID);
      EXPECT_GT(toInt64(row["audited_at"]), 5);
      if (std::string(action) == "approve") {
        EXPECT_EQ(toInt64(row["status"]), 2);
        // Approval renders content_raw again, so '**Bold** body' replaces the stored 'old'.
        EXPECT_NE(toString(row["content_html"]).find("<strong>Bold</strong>"), std::string::npos);
        EXPECT_GT(toInt64(row["published_at"]), 0);
        EXPECT_TRUE(row["reject_reason"].isNull());
      } else {
        EXPECT_EQ(toInt64(row["status"]), 3);
        EXPECT_EQ(toString(row["reject_reason"]), "Too thin");
        EXPECT_EQ(toInt64(row["published_at"]), 0);
      }
    }
  }
  // Both rounds together: of twelve decisions two were accepted, and the approval alone asks for a
  // refresh. Both are logged; the ten refused ones leave no record.
  EXPECT_EQ(refreshed, (std::vector<int64_t>{11}));
  EXPECT_EQ(actionLog(), (std::vector<std::string>{"article.approve|article|id=11", "article.reject|article|id=11"}));

  // The refusal is shown on the article's page; a second decision on a decided article is refused too.
  http::Response page = audit(request("GET", "/admin/article/audit/11?err=status", "boss"), "11");
  ASSERT_EQ(page.status, 200) << page.body;
  EXPECT_NE(page.body.find(msg("not_pending")), std::string::npos);
  EXPECT_NE(page.body.find("data-not-pending"), std::string::npos);
  // Article 11 was rejected in the last round, so its page offers no approve control.
  EXPECT_EQ(page.body.find("data-article-approve"), std::string::npos);
}

TEST_F(AdminArticlesTest, DecisionRefusalsChangeNothing) {
  article(1, 1);
  // A reason of two spaces is empty once trimmed, so the rejection is refused.
  EXPECT_EQ(decide(1, "action=reject&reject_reason=%20%20").headers.get("Location"),
            "/admin/article/audit/1?err=reason");
  // An unknown action returns to the list without an error code, unlike the missing reason.
  EXPECT_EQ(decide(1, "action=publish").headers.get("Location"), "/admin/article/audit");
  EXPECT_EQ(toInt64(stored(1)["status"]), 1);
  EXPECT_EQ(decide(99, "action=approve").status, 404);
  // Zero, a negative number and a word get the same 404 as article 99, which does not exist.
  for (const char* id : {"0", "-3", "abc"}) {
    EXPECT_EQ(audit(request("POST", "/admin/article/audit/x", "boss", "action=approve"), id).status, 404) << id;
  }
  EXPECT_TRUE(actionLog().empty());
}

TEST_F(AdminArticlesTest, ApprovalEnablesPendingTagsInOneTransaction) {
  article(1, 1);
  article(2, 2);
  // Tag 1 is pending and used by both articles, tag 2 is already enabled, and tag 3 is pending on
  // article 2 alone. Tag 2's count of 7 does not match its single relation, so a recount would
  // show.
  exec(
      "INSERT INTO vt_tags (id, name, tag_key, status, article_count) VALUES (1, 'New', 'new', 2, 0), "
      "(2, 'Old', 'old', 1, 7), (3, 'Other', 'other', 2, 0)");
  exec("INSERT INTO vt_article_tag_rel (article_id, tag_id) VALUES (1, 1), (1, 2), (2, 1), (2, 3)");

  // A failing tag update rolls the approval back and is reported, never shown as done.
  exec(
      "CREATE TRIGGER vt_test_refuse_tag BEFORE UPDATE ON vt_tags FOR EACH ROW "
      "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused by test'");
  // Enabling tag 1 hits the trigger, and the article's own change is undone with it: still
  // pending, still 'old', no refresh and no log record.
  EXPECT_EQ(decide(1, "action=approve").headers.get("Location"), "/admin/article/audit/1?err=db");
  exec("DROP TRIGGER vt_test_refuse_tag");
  EXPECT_EQ(toInt64(stored(1)["status"]), 1);
  EXPECT_EQ(toString(stored(1)["content_html"]), "old");
  EXPECT_TRUE(refreshed.empty());
  EXPECT_TRUE(actionLog().empty());

  // The same decision succeeds once the trigger is gone, because the failed attempt left the
  // article pending.
  EXPECT_EQ(decide(1, "action=approve").headers.get("Location"), "/admin/article/audit?flash=ok");
  auto tag = [&](int64_t id) {
    auto r = db->GetRowPrepared("SELECT status, article_count FROM vt_tags WHERE id = ?", {id});
    return r && *r ? **r : Row{};
  };
  EXPECT_EQ(toInt64(tag(1)["status"]), 1);
  // Article 2 was published from the start, so a count of 2 means that article 1 was already
  // counted as published.
  EXPECT_EQ(toInt64(tag(1)["article_count"]), 2) << "recounted: both published articles";
  EXPECT_EQ(toInt64(tag(2)["article_count"]), 7) << "an enabled tag is not recounted here";
  EXPECT_EQ(toInt64(tag(3)["status"]), 2) << "a tag of another article stays pending";
  EXPECT_EQ(refreshed, (std::vector<int64_t>{1}));
}

TEST_F(AdminArticlesTest, AuditListFiltersAndPages) {
  // 33 pending articles created at 1001 to 1033. At 30 a page the first page runs from 33 down to
  // 4 and the second holds 3, 2 and 1.
  for (int64_t id = 1; id <= 33; ++id) article(id, 1, "", 1000 + id);
  article(40, 0, "Draft 50% done");
  article(41, 9, "Deleted one");
  article(42, 2, "Published 5x0");

  // Without a status the list shows the pending articles, and the pager link spells that out as
  // status=1.
  http::Response pending = list("/admin/article/audit");
  ASSERT_EQ(pending.status, 200) << pending.body;
  std::vector<int> ids = shownIDs(pending.body);
  ASSERT_EQ(ids.size(), 30u);
  EXPECT_EQ(ids.front(), 33) << "newest first";
  EXPECT_NE(pending.body.find("/admin/article/audit?page=2&amp;status=1"), std::string::npos);
  EXPECT_EQ(shownIDs(list("/admin/article/audit?page=2").body), (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(shownIDs(list("/admin/article/audit?page=-4").body).front(), 33);

  EXPECT_EQ(shownIDs(list("/admin/article/audit?status=abc").body), (std::vector<int>{40})) << "a word reads as drafts";
  // A status of -1 lifts the status filter, so the search reaches article 41 with status 9.
  EXPECT_EQ(shownIDs(list("/admin/article/audit?status=-1&q=Deleted").body), (std::vector<int>{41}))
      << "deleted ones too";
  // The audit search keeps the pattern characters: "5_0" finds "5x0", "50%" finds itself.
  EXPECT_EQ(shownIDs(list("/admin/article/audit?status=-1&q=5_0").body), (std::vector<int>{42}));
  EXPECT_EQ(shownIDs(list("/admin/article/audit?status=-1&q=50%25").body), (std::vector<int>{40}));

  http::Response flash = list("/admin/article/audit?flash=ok");
  EXPECT_NE(flash.body.find(msg("decided")), std::string::npos);
}

TEST_F(AdminArticlesTest, ManagementTabsSearchAndFragment) {
  // The publication times 100, 300, 200 and 50 order articles 1, 2, 3 and 6 as 2, 3, 1, 6, which
  // neither their ids nor their creation times would give.
  article(1, 2, "Alpha 50% guide", 1, 100);
  article(2, 2, "Alpha 500 guide", 2, 300);
  article(3, 4, "Offline", 3, 200);
  article(4, 1, "Pending", 4, 0);
  article(5, 3, "Rejected", 5, 0);
  article(6, 2, "Mine", 6, 50, kAdminID);
  // Article 3 is recommended but offline, so the recommend tab must show article 1 alone.
  exec("UPDATE vt_articles SET is_recommend = 1 WHERE id IN (1, 3)");

  // Articles 4 and 5 were not published and appear in no tab; tab=pending gives the same list as
  // no tab. Read as a pattern, "50%" would also find "Alpha 500 guide" and "a_p" would find the
  // "Alp" of "Alpha", so the short results show that both characters are matched literally.
  struct Case {
    std::string query;
    std::vector<int> ids;
  } cases[] = {
      {"", {2, 1, 6}},      {"tab=pending", {2, 1, 6}}, {"tab=recommend", {1}},
      {"tab=offline", {3}}, {"tab=all", {2, 3, 1, 6}},  {"tab=all&user_id=1", {6}},
      {"q=50%25", {1}},  // the percent sign is matched as itself here
      {"q=a_p", {}},
  };
  for (const Case& c : cases) {
    http::Response res = manage(request("GET", "/admin/articles?" + c.query, "boss"));
    ASSERT_EQ(res.status, 200) << c.query << res.body;
    EXPECT_EQ(shownIDs(res.body), c.ids) << c.query;
  }
  http::Response page = manage(request("GET", "/admin/articles", "boss"));
  EXPECT_NE(page.body.find("admin-nav"), std::string::npos);
  EXPECT_NE(page.body.find("href=\"/article/"), std::string::npos) << "published titles link to their page";

  // The fragment needs both partial=1 and the AJAX header; the last check drops the header and
  // gets the whole page with its navigation.
  http::Response fragment = manage(ajax(request("GET", "/admin/articles?partial=1", "boss")));
  EXPECT_EQ(fragment.headers.get("Cache-Control"), "no-store");
  EXPECT_EQ(fragment.body.find("admin-nav"), std::string::npos);
  EXPECT_EQ(shownIDs(fragment.body), (std::vector<int>{2, 1, 6}));
  EXPECT_NE(manage(request("GET", "/admin/articles?partial=1", "boss")).body.find("admin-nav"), std::string::npos)
      << "without the AJAX marker the whole page";
}

TEST_F(AdminArticlesTest, OfflineAndRecommendOnlyForPublishedArticles) {
  article(1, 2);
  article(2, 1);
  // Two active embeddings in different locales: taking the article offline must switch off both,
  // not just one.
  exec("INSERT INTO vt_article_embeddings (article_id, locale, active) VALUES (1, 'en', 1), (1, 'zh-cn', 1)");

  // The two form fields use different names for the switch: recommend in action, toggle_rec in
  // _action. The first call turns the flag on, the second turns it off again, and recommend in
  // _action is refused with 400.
  EXPECT_EQ(manageAction("action=recommend&id=1").body, reply(true, msg("saved")));
  EXPECT_EQ(toInt64(stored(1)["is_recommend"]), 1);
  EXPECT_EQ(manageAction("_action=toggle_rec&id=1").body, reply(true, msg("saved")));
  EXPECT_EQ(toInt64(stored(1)["is_recommend"]), 0);
  http::Response invalid = manageAction("_action=recommend&id=1");
  EXPECT_EQ(invalid.status, 400);
  EXPECT_EQ(invalid.body, reply(false, msg("bad_action")));

  http::Response pending = manageAction("_action=offline&id=2");
  EXPECT_EQ(pending.status, 400);
  EXPECT_EQ(pending.body, reply(false, msg("not_offline")));
  EXPECT_EQ(manageAction("_action=toggle_rec&id=2").body, reply(false, msg("not_toggled")));
  EXPECT_EQ(toInt64(stored(2)["status"]), 1);

  // A plain form post gets a redirect that carries the message, query-escaped, in flash.
  http::Response plain = manageAction("_action=offline&id=1", false);
  EXPECT_EQ(plain.status, 302);
  EXPECT_EQ(plain.headers.get("Location"), "/admin/articles?flash=" + http::queryEscape(msg("saved")));
  EXPECT_EQ(toInt64(stored(1)["status"]), 4);
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_article_embeddings WHERE article_id = 1 AND active = 1"), 0);
  EXPECT_EQ(manageAction("_action=offline&id=1").body, reply(false, msg("not_offline"))) << "only once";
  // An unknown action from a plain form goes back to the list without a flash text.
  EXPECT_EQ(manageAction("_action=nothing&id=1", false).headers.get("Location"), "/admin/articles");

  // The three accepted changes are logged and the refused ones are not. Both uses of the switch
  // are recorded as article.recommend, whether the flag went on or off.
  EXPECT_EQ(actionLog(), (std::vector<std::string>{"article.recommend|article|id=1", "article.recommend|article|id=1",
                                                   "article.offline|article|id=1"}));
}

// The public tag pages keep their articles between requests: every change made here is recorded
// as a change of the articles, a refused one is not.
TEST_F(AdminArticlesTest, PublicChangesAreRecordedForTheKeptTagPages) {
  article(1, 2);
  article(2, 1);
  article(3, 1);
  auto articleChanges = [&] { return db->changes().generation(db::groupBit(db::ChangeGroup::Articles)); };
  // Read after the three inserts, so that they do not count as the first case's change.
  uint64_t seen = articleChanges();
  struct Case {
    // Held as a function so that the request is sent in the loop, between two readings of the
    // generation, and not while the table is built.
    std::function<http::Response()> act;
    const char* what;
    bool noted;
  } cases[] = {
      {[&] { return decide(2, "action=approve"); }, "approved", true},
      {[&] { return decide(2, "action=approve"); }, "approved again", false},
      // Not public before or after, but a change of an article all the same.
      {[&] { return decide(3, "action=reject&reject_reason=thin"); }, "rejected while pending", true},
      {[&] { return manageAction("_action=offline&id=1"); }, "taken offline", true},
      {[&] { return manageAction("_action=offline&id=1"); }, "offline again", false},
  };
  // The order matters: "approved again" and "offline again" are refused because the case before
  // them has already moved the article.
  for (const Case& c : cases) {
    c.act();
    EXPECT_EQ(articleChanges() != seen, c.noted) << c.what;
    // Moves the mark forward so that the next case is judged by its own change alone.
    seen = articleChanges();
  }
}

}  // namespace
}  // namespace vt::admin

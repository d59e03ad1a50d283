/*
 * Sends requests to the admin audit handlers over six seeded items and checks the replies together
 * with what each request left behind. The fixture swaps service hooks for lambdas that record ids
 * or answer by fixed rules, and run() picks the handler from method, path and id. After a
 * decision, tests read the stored status, the action log and the scheduled and kicked lists. A
 * refused or failed decision has to leave those untouched, so the negative tests check for
 * emptiness as carefully as the positive ones check content.
 */
#include <gtest/gtest.h>

#include "admin/audit_decisions.h"
#include "admin/audit_screens.h"
#include "admin_fixture.h"
#include "core/i18n/translate.h"
#include "stores/items/item_reads.h"
#include "stores/items/item_record.h"

namespace vt::admin {

using namespace vt::db;
using namespace vt::core;

namespace {

// The hook lambdas capture this and write into the fixture's own vectors, so what they record
// belongs to a single test. A test may replace a hook after SetUp, because run() hands over
// services at the time of each request.
class AdminAuditTest : public test::AdminTest {
 protected:
  void SetUp() override {
    test::AdminTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function. Without this
    // check the inserts below would still run on a fixture that was not set up.
    if (IsSkipped() || HasFatalFailure()) return;
    services.scheduleAIRefresh = [this](const core::RouteContext&, int64_t id) { scheduled.push_back(id); };
    services.kickArchiveIndex = [this](SqlRunner&, int64_t fileID) { kicked.push_back(fileID); };
    // Files 50 and 51 count as owned whatever the item, but only 50 can be redirected below. That
    // difference lets the download test tell an unowned file (60, status 403) from an owned one
    // that cannot be delivered (51, status 404).
    services.ownsArchiveFile = [](SqlRunner&, int64_t, int64_t fileID, const stores::ItemRecord&) {
      return fileID == 50 || fileID == 51;
    };
    services.redirectArchiveFile = [](const http::Request& req, http::Response& res, const core::RouteContext&,
                                      int64_t fileID) {
      if (fileID != 50) return false;
      res.redirect(req, "https://store.test/archive.zip", 302);
      return true;
    };
    // Pending 1..4 (1 with an archive column, 2 with download rows, 3 and 4 without files),
    // published 5, rejected 6.
    exec(
        "INSERT INTO vt_items (id, user_id, item_type, title, status, created_at, archive_file_id, detail_html) VALUES "
        "(1, 2, 1, 'Alpha 50% tool', 1, 1000, 50, '**bold** <script>x</script>'), (2, 2, 2, 'abc kit', 1, 2000, 0, ''),"
        "(3, 2, 1, 'Gamma', 1, 3000, 0, ''), (4, 9, 1, 'Delta', 1, 4000, 0, ''),"
        "(5, 2, 1, 'Published', 2, 5000, 0, ''), (6, 2, 2, 'Rejected', 3, 6000, 0, '')");
    // Item 2's rows go in with sort orders 1, 3, 2, and the first has a mirror but no file. The
    // expected archive is therefore 70 at sort order 2; taking the first file in insertion order
    // would give 71.
    exec(
        "INSERT INTO vt_item_download_rows (item_id, sort_order, file_id, mirror_url) VALUES "
        "(2, 1, NULL, 'https://mirror.test/a'), (2, 3, 71, NULL), (2, 2, 70, NULL)");
  }

  // Stands in for routing: the handler receives id from this argument, not from the path, so the
  // two must be kept in step by the caller. An empty id selects the list or bulk handler even when
  // the path names an item.
  http::Response run(http::Request req, std::string_view id = "") {
    const bool post = req.method == "POST";
    if (id.empty()) {
      if (post) return serveScreen(adminAuditBulk, std::move(req), services);
      return serveScreen(adminAuditList, std::move(req));
    }
    // Tested before the POST branch and without looking at the method, so GET and HEAD both reach
    // the download handler.
    if (req.path.ends_with("/download")) return serveScreen(adminAuditArchiveDownload, std::move(req), id, services);
    if (post) return serveScreen(adminAuditDecide, std::move(req), id, services);
    return serveScreen(adminAuditDetail, std::move(req), id, services);
  }
  // Reads the table, not the reply, so a test sees what the decision really stored.
  int64_t status(int64_t id) { return toInt64(*db->GetOnePrepared("SELECT status FROM vt_items WHERE id = ?", {id})); }
  // The text is inserted without JSON escaping, so this fits only messages free of quotes and
  // backslashes. Key order and the trailing newline count too, since bodies are compared whole.
  std::string jsonMessage(const std::string& text, bool ok) {
    return "{\"message\":\"" + text + "\",\"success\":" + (ok ? "true" : "false") + "}\n";
  }

  AuditServices services;
  // Both keep call order, and the tests compare whole vectors, so a repeated or reordered call
  // fails as well as a missing one.
  std::vector<int64_t> scheduled, kicked;
};

TEST_F(AdminAuditTest, QueueFiltersAndPages) {
  struct Case {
    const char* query;
    std::vector<int> shown;
  } cases[] = {
      {"", {4, 3, 2, 1}},
      {"status=-1", {6, 5, 4, 3, 2, 1}},
      {"status=abc", {}},
      {"status=2", {5}},
      {"q=50%25", {1}},  // "%" keeps its pattern meaning
      {"q=a_c", {2}},    // so does "_"
      {"item_type=2&status=-1", {6, 2}},
      {"user_id=9", {4}},
      {"page=0", {4, 3, 2, 1}},
      {"page=-3", {4, 3, 2, 1}},
      {"page=2", {}},
  };
  // With no status the queue shows pending items only, and -1 lifts that filter. A status that is
  // not a number matches nothing instead of falling back to the default, while pages 0 and -3 act
  // as page 1. The query "50%25" decodes to "50%" and finds item 1.
  for (const Case& c : cases) {
    http::Response res = run(request("GET", std::string("/admin/audit?") + c.query, "boss"));
    ASSERT_EQ(res.status, 200) << c.query << res.body;
    // All six ids are checked in both directions, so a row that should have been filtered out
    // fails the case just as a missing one does.
    for (int id = 1; id <= 6; ++id) {
      const bool want = std::find(c.shown.begin(), c.shown.end(), id) != c.shown.end();
      // The closing quote is part of the search text, so the link to item 1 cannot be matched by a
      // longer id such as 10.
      const bool has = res.body.find("href=\"/admin/audit/" + std::to_string(id) + "\"") != std::string::npos;
      EXPECT_EQ(has, want) << c.query << " item " << id;
    }
  }
  // Page 2 lies past the end and lists no rows, yet the total still has to count all 4 pending
  // items.
  EXPECT_NE(run(request("GET", "/admin/audit?page=2", "boss")).body.find(Tf("admin.audit.total", int64_t{4})),
            std::string::npos);
}

// Approves three pending items that differ only in where their archive comes from: the item's own
// column, a download row, or nowhere.
TEST_F(AdminAuditTest, ApprovalPublishesLogsAndSchedulesItsSideEffects) {
  http::Response res = run(ajax(request("POST", "/admin/audit/1", "boss", "action=approve")), "1");
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.body, jsonMessage(T("handlers.admin_audit.approved"), true));
  auto row = db->GetRowPrepared(
      "SELECT status, published_at, audited_by, audited_at, reject_reason FROM vt_items WHERE id = 1");
  ASSERT_TRUE(row && *row);
  EXPECT_EQ(toInt64((**row)["status"]), 2);
  EXPECT_GT(toInt64((**row)["published_at"]), 0);
  EXPECT_EQ(toInt64((**row)["audited_by"]), kAdminID);
  EXPECT_TRUE((**row)["reject_reason"].isNull());

  // Without an archive column, the first download row with a file by sort order.
  http::Response second = run(request("POST", "/admin/audit/2", "boss", "action=approve"), "2");
  // Without ajax() the same decision answers with a redirect to the list, and the message travels
  // in the flash parameter.
  EXPECT_EQ(second.status, 302);
  EXPECT_EQ(second.headers.get("Location"),
            "/admin/audit?flash=" + http::queryEscape(T("handlers.admin_audit.approved")));
  // No file at all: nothing to index.
  ASSERT_EQ(run(ajax(request("POST", "/admin/audit/3", "boss", "action=approve")), "3").status, 200);

  // The refresh is scheduled for all three items, but indexing starts only where a file was found:
  // 50 from item 1's column and 70 from item 2's rows. Item 3 has neither, so kicked stays one
  // entry shorter.
  EXPECT_EQ(scheduled, (std::vector<int64_t>{1, 2, 3}));
  EXPECT_EQ(kicked, (std::vector<int64_t>{50, 70}));
  EXPECT_EQ(actionLog(),
            (std::vector<std::string>{"item.approve|audit|item_id=1 approve", "item.approve|audit|item_id=2 approve",
                                      "item.approve|audit|item_id=3 approve"}));
}

// Covers two ways an item can be out of reach: it was already decided when the request arrived, or
// it was decided between the read and the write.
TEST_F(AdminAuditTest, OnlyPendingItemsMoveAndALostRaceSchedulesNothing) {
  http::Response res = run(ajax(request("POST", "/admin/audit/5", "boss", "action=approve")), "5");
  EXPECT_EQ(res.status, 400);
  EXPECT_EQ(res.body, jsonMessage(T("handlers.admin_audit.bad_status"), false));
  http::Response page = run(request("POST", "/admin/audit/6", "boss", "action=reject&reject_reason=x"), "6");
  // A refused form post goes back to the item's own page, unlike a successful one, which goes to
  // the list.
  EXPECT_EQ(page.headers.get("Location"),
            "/admin/audit/6?flash=" + http::queryEscape(T("handlers.admin_audit.bad_status")));

  // The row was read while pending, but another administrator decided first.
  auto item = stores::itemByID(*db, 4);
  // The record in hand keeps its pending status while the update below changes the row, so only a
  // check made at write time can refuse the decision.
  ASSERT_TRUE(item && *item);
  exec("UPDATE vt_items SET status = 3 WHERE id = 4");
  http::Request req = request("POST", "/admin/audit/4", "boss", "action=approve");
  const core::SessionUser boss = admin();
  // Called directly with the stale record, because a request sent through run() would start after
  // the update and could not reproduce the race.
  auto approved = adminApproveItem(req, test::memberContext(req, boss), 4, **item, services);
  ASSERT_FALSE(approved);
  EXPECT_EQ(approved.error().message, T("handlers.admin_audit.bad_status"));
  EXPECT_FALSE(adminRejectItem(req, test::memberContext(req, boss), 4, **item, "late"));
  // Status 3 rules out the approval, which would have stored 2, but a second rejection would also
  // store 3. The false result above and the empty log below are what show that the late rejection
  // wrote nothing.
  EXPECT_EQ(status(4), 3);
  EXPECT_TRUE(scheduled.empty());
  EXPECT_TRUE(kicked.empty());
  EXPECT_TRUE(actionLog().empty());
}

TEST_F(AdminAuditTest, RejectionNeedsAReasonCutAt500Bytes) {
  // The reason decodes to two spaces and counts as missing. Item 1 stays pending after this
  // refusal, which is why the next post can still reject it.
  http::Response blank =
      run(ajax(request("POST", "/admin/audit/1", "boss", "action=reject&reject_reason=%20%20")), "1");
  EXPECT_EQ(blank.status, 400);
  EXPECT_EQ(blank.body, jsonMessage(T("handlers.admin_audit.need_reason"), false));

  // The reason is 499 + 6 = 505 bytes. A plain cut at 500 would keep one byte of the first Chinese
  // character and store broken UTF-8, so the cut falls back to 499.
  std::string reason(499, 'r');
  reason += "中文";  // the 3-byte character straddling byte 500 is left out
  http::Response res = run(
      ajax(request("POST", "/admin/audit/1", "boss", "action=reject&reject_reason=" + http::queryEscape(reason))), "1");
  EXPECT_EQ(res.body, jsonMessage(T("handlers.admin_audit.rejected"), true));
  auto stored = db->GetOnePrepared("SELECT reject_reason FROM vt_items WHERE id = 1");
  EXPECT_EQ(toString(*stored), std::string(499, 'r'));
  EXPECT_EQ(status(1), 3);
  EXPECT_TRUE(scheduled.empty());
  // The log holds the shortened reason, the same text as the stored column, not the one submitted.
  EXPECT_EQ(actionLog(),
            std::vector<std::string>{"item.reject|audit|item_id=1 reject reason=" + std::string(499, 'r')});

  // An unknown action gets a plain text 400 even for a form post, with neither a redirect nor a
  // JSON body.
  http::Response bad = run(request("POST", "/admin/audit/2", "boss", "action=publish"), "2");
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.body, "bad action\n");
}

TEST_F(AdminAuditTest, BulkActionsDecideEachIdOnItsOwn) {
  http::Response res =
      run(ajax(request("POST", "/admin/audit", "boss",
                       "action=bulk_reject&reject_reason=dup&ids=%203%20&ids=4&ids=x&ids=0&ids=999&ids=5")));
  EXPECT_EQ(res.status, 200);
  // " 3 " is trimmed and rejected along with 4, giving 2 done. The ids x, 0, 999 and 5 give 4
  // skipped, so malformed ids are counted and not silently dropped. One reason is shown for the
  // whole batch.
  const std::string summary = Tf("handlers.admin_audit.bulk_ok", int64_t{2}) +
                              Tf("handlers.admin_audit.bulk_skip", int64_t{4}) + "（" +
                              T("handlers.admin_audit.bad_status") + "）";
  EXPECT_EQ(res.body, jsonMessage(summary, true));
  EXPECT_EQ(status(3), 3);
  EXPECT_EQ(status(4), 3);

  // Items 3 and 6 are both rejected already, so nothing moves and the batch as a whole is refused.
  // In the mixed batch above, the items that did move were enough for a 200.
  http::Response none = run(ajax(request("POST", "/admin/audit", "boss", "action=bulk_approve&ids=3&ids=6")));
  EXPECT_EQ(none.status, 400);
  EXPECT_NE(none.body.find("\"success\":false"), std::string::npos);

  http::Response page = run(request("POST", "/admin/audit", "boss", "action=bulk_approve&ids=1&ids=2"));
  EXPECT_EQ(page.status, 302);
  EXPECT_EQ(page.headers.get("Location"),
            "/admin/audit?status=1&flash=" + http::queryEscape(Tf("handlers.admin_audit.bulk_ok", int64_t{2})));
  // Only the two approvals that went through appear here; the bulk rejection and the refused bulk
  // approval added nothing.
  EXPECT_EQ(scheduled, (std::vector<int64_t>{1, 2}));

  EXPECT_EQ(run(ajax(request("POST", "/admin/audit", "boss", "action=bulk_approve"))).body,
            jsonMessage(T("handlers.admin_audit.need_pick"), false));
  // Item 1 is published by now, yet the reply names the missing reason, so the reason is checked
  // before the item's state.
  EXPECT_EQ(run(ajax(request("POST", "/admin/audit", "boss", "action=bulk_reject&ids=1"))).body,
            jsonMessage(T("handlers.admin_audit.need_reason"), false));
  EXPECT_EQ(run(request("POST", "/admin/audit", "boss", "action=nope&ids=1")).body, "bad action\n");
}

// Item 1 carries Markdown plus a script tag in its details and, from here on, an image tag with a
// handler in its intro. The page has to render the first and keep both tags out of its markup.
TEST_F(AdminAuditTest, ReviewPageShowsTheSubmissionSafely) {
  exec("INSERT INTO vt_dict_os (id, slug, name_zh) VALUES (3, 'linux', 'Linux系统')");
  exec("UPDATE vt_items SET os_id = 3, intro = '<img src=x onerror=alert(1)>' WHERE id = 1");
  // Set here and not in SetUp because this test needs a row to display; the link checked further
  // down is this map's DownloadHref.
  services.downloadViews = [](SqlRunner&, int64_t, const stores::ItemRecord&) {
    return List{Value(Map{{"RowNum", 1},
                          {"ButtonLabel", "Get"},
                          {"FileID", 50},
                          {"FileName", "a.zip"},
                          {"FileReady", true},
                          {"DownloadHref", "/admin/audit/1/download?file_id=50"}})};
  };
  http::Response res = run(request("GET", "/admin/audit/1", "boss"), "1");
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_NE(res.body.find("Linux系统"), std::string::npos);
  EXPECT_NE(res.body.find("<strong>bold</strong>"), std::string::npos);
  EXPECT_EQ(res.body.find("<script>x</script>"), std::string::npos);
  EXPECT_EQ(res.body.find("<img src=x"), std::string::npos);
  EXPECT_NE(res.body.find("/admin/audit/1/download?file_id=50"), std::string::npos);
  EXPECT_NE(res.body.find("admin-nav"), std::string::npos);

  // With embed=1 the navigation is dropped while the item's content stays.
  http::Response embed = run(request("GET", "/admin/audit/1?embed=1", "boss"), "1");
  ASSERT_EQ(embed.status, 200);
  EXPECT_EQ(embed.body.find("admin-nav"), std::string::npos);
  EXPECT_NE(embed.body.find("Linux系统"), std::string::npos);

  // The path is the same each time and only the id argument varies. Zero, a non-number and an id
  // with no row all end as 404.
  for (const char* id : {"0", "abc", "999"}) EXPECT_EQ(run(request("GET", "/admin/audit/x", "boss"), id).status, 404);

  exec("UPDATE vt_items SET replaces_item_id = 5 WHERE id = 3");
  http::Response version = run(request("GET", "/admin/audit/3", "boss"), "3");
  ASSERT_EQ(version.status, 200);
  EXPECT_NE(version.body.find(T("admin.review.replaces")), std::string::npos);
  EXPECT_NE(version.body.find("<a href=\"/admin/audit/5\">Published</a>"), std::string::npos) << version.body;
  // This looks at the page of item 1 fetched earlier, so the label is shown to depend on
  // replaces_item_id and not to be a fixed part of the page.
  EXPECT_EQ(res.body.find(T("admin.review.replaces")), std::string::npos) << "an ordinary item replaces none";
}

TEST_F(AdminAuditTest, AFailedNameReadIsAnErrorNotABlankName) {
  exec("INSERT INTO vt_dict_os (id, slug, name_zh) VALUES (3, 'linux', 'Linux系统')");
  exec("UPDATE vt_items SET os_id = 3 WHERE id = 1");
  // Renaming the column makes the name lookup fail while the item itself can still be read, which
  // separates a failed read from an item with no name.
  exec("ALTER TABLE vt_dict_os RENAME COLUMN name_zh TO name_zh_gone");
  http::Response res = run(request("GET", "/admin/audit/1", "boss"), "1");
  // Restored before the status is checked, so the table has its usual shape again whatever the
  // outcome.
  exec("ALTER TABLE vt_dict_os RENAME COLUMN name_zh_gone TO name_zh");
  EXPECT_EQ(res.status, 500);
}

// A decision whose statement fails was once answered as a refused decision, with the statement's
// text in the message.
TEST_F(AdminAuditTest, AFailedDecisionIsAnErrorNotARefusal) {
  // A decision writes audited_by, so with the column renamed its statement fails although both
  // items are pending and the requests are valid.
  exec("ALTER TABLE vt_items RENAME COLUMN audited_by TO audited_by_gone");
  http::Response script = run(ajax(request("POST", "/admin/audit/1", "boss", "action=approve")), "1");
  // The two requests cover both actions and both reply styles: a scripted approval and a form
  // rejection.
  http::Response page = run(request("POST", "/admin/audit/2", "boss", "action=reject&reject_reason=x"), "2");
  exec("ALTER TABLE vt_items RENAME COLUMN audited_by_gone TO audited_by");
  EXPECT_EQ(script.status, 500);
  // The column name serves as a marker: finding it in the body would mean that the database's
  // error text reached the reader.
  EXPECT_EQ(script.body.find("audited_by"), std::string::npos) << script.body;
  EXPECT_EQ(page.status, 500);
  EXPECT_EQ(page.body.find("audited_by"), std::string::npos) << page.body;
  // Both items must still be pending, with no hook called and nothing logged, so a failed
  // statement leaves no half-made decision.
  EXPECT_EQ(status(1), 1);
  EXPECT_EQ(status(2), 1);
  EXPECT_TRUE(scheduled.empty());
  EXPECT_TRUE(actionLog().empty());
}

// Its methods are the route table's (tested with the table).
TEST_F(AdminAuditTest, ArchiveDownloadChecksIdsAndOwnership) {
  struct Case {
    const char* method;
    const char* id;
    const char* query;
    int status;
  } cases[] = {
      {"GET", "x", "file_id=50", 400}, {"GET", "1", "", 400},           {"GET", "999", "file_id=50", 404},
      {"GET", "1", "file_id=60", 403}, {"GET", "1", "file_id=51", 404}, {"HEAD", "1", "file_id=50", 302},
  };
  // The cases follow the order of the checks: a bad item id or missing file_id gives 400, an
  // unknown item 404, an unowned file 403, an owned file without a redirect 404, and file 50 a
  // 302.
  for (const Case& c : cases) {
    std::string target = "/admin/audit/" + std::string(c.id) + "/download?" + c.query;
    http::Response res = run(request(c.method, target, "boss"), c.id);
    EXPECT_EQ(res.status, c.status) << c.method << " " << target;
  }
  // Only the request that ended in a redirect is logged, and HEAD counts as one; the five refused
  // requests leave no entry.
  EXPECT_EQ(actionLog(), std::vector<std::string>{"item.audit_download|audit|item_id=1 file_id=50"});
}

}  // namespace
}  // namespace vt::admin

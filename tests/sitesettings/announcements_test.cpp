/*
 * Runs the public announcement pages and the back-office screen against a real database table.
 * Requests go through the fixture's helpers to the handlers, and the results are checked both in
 * the reply and in the rows. Tests assume that the table holds only what they insert, which the
 * set-up ensures by emptying it. The last test breaks the table on purpose and must restore it
 * before each following step.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sitesettings/announcement_pages.h"
#include "sitesettings/announcements_screen.h"
#include "sitesettings_fixture.h"

namespace vt::sitesettings {

using namespace vt::db;
using namespace vt::core;

namespace {

class AnnouncementsTest : public test::SiteSettingsTest {
 protected:
  void SetUp() override {
    test::SiteSettingsTest::SetUp();
    // The base set-up may skip or fail, and a return from it does not stop this override. Without
    // this check the DELETE would run with no database ready.
    if (IsSkipped() || HasFatalFailure()) return;
    exec("DELETE FROM vt_announcements");
  }

  // n published announcements "News 1".."News n", published at 1000 + i.
  void publish(int n) {
    // seq_1_to_n is a table that MariaDB's sequence engine makes up on demand, so one statement
    // inserts all n rows. It needs n to be at least 1.
    exec(
        "INSERT INTO vt_announcements (title, body, status, published_at) "
        "SELECT CONCAT('News ', seq), '<p>body</p>', 1, 1000 + seq FROM seq_1_to_" +
        std::to_string(n));
  }

  http::Response page(const std::string& target) {
    http::Request req = request("GET", target);
    http::Response res;
    // The contract here names no method list, unlike the screen, which goes through the fixture's
    // serveScreen.
    test::behindContract(HandlePublicAnnouncements, core::RouteContract::visitor())(req, res);
    return res;
  }
  // Posts go to the action handler and other methods to the one that shows the screen. The
  // requests are made as "boss", whose id the creation test finds in created_by as kAdminID.
  http::Response screen(const std::string& method, const std::string& target, const std::string& form = "",
                        bool asAjax = false) {
    http::Request req = request(method, target, "boss", form);
    if (asAjax) req = ajax(std::move(req));
    if (method == "POST") return serveScreen(adminAnnouncementActions, std::move(req));
    return serveScreen(adminAnnouncements, std::move(req));
  }
  // The condition is pasted into the SQL text, so pass only fixed strings; the default "1" is true
  // for each row and counts the whole table.
  int64_t count(const std::string& where = "1") {
    return toInt64(*db->GetOnePrepared("SELECT COUNT(*) FROM vt_announcements WHERE " + where));
  }
};

TEST_F(AnnouncementsTest, ThePublicListPagesByTwentyFive) {
  // The newest come first, so page 1 holds News 26 down to News 2 and page 2 holds only News 1.
  publish(26);
  http::Response first = page("/announcements?page=0");
  ASSERT_EQ(first.status, 200);
  EXPECT_TRUE(has(first, "<title>" + T("announcements.page_title")));
  EXPECT_TRUE(has(first, ">News 26</a>"));
  // The search text includes the closing tag; without it "News 2" would also match News 20 to 26,
  // and "News 1" would match News 10.
  EXPECT_TRUE(has(first, ">News 2</a>"));
  EXPECT_FALSE(has(first, ">News 1</a>"));
  EXPECT_TRUE(has(first, "href=\"/announcements?page=2\""));
  EXPECT_FALSE(has(first, "?page=0\""));
  // An id that is not a number is ignored, and the list is shown as if it were absent.
  http::Response second = page("/announcements?page=2&id=abc");
  EXPECT_TRUE(has(second, ">News 1</a>"));
  EXPECT_TRUE(has(second, "href=\"/announcements?page=1\""));
  EXPECT_FALSE(has(second, "?page=3"));

  exec("DELETE FROM vt_announcements WHERE title = 'News 26'");
  EXPECT_FALSE(has(page("/announcements"), "?page=2")) << "exactly 25 fit on one page";
  EXPECT_TRUE(has(page("/announcements?page=-3"), ">News 25</a>"));
}

TEST_F(AnnouncementsTest, TheDetailShowsPublishedOnesAndDraftsFallBackToTheList) {
  // Row 5 is published but has no time, which must show as a dash instead of a date in 1970. Row 6
  // differs in being a draft, so only its status can keep it off the page.
  exec(
      "INSERT INTO vt_announcements (id, title, body, status, published_at) VALUES "
      "(5, 'Launch', '<p>We <b>launched</b><script>x()</script></p>', 1, 0), (6, 'Secret plan', '<p>draft</p>', 0, 0)");
  http::Response detail = page("/announcements?id=5");
  ASSERT_EQ(detail.status, 200);
  EXPECT_TRUE(has(detail, "<title>Launch"));
  EXPECT_TRUE(has(detail, "<p>We <b>launched</b></p>"));
  EXPECT_FALSE(has(detail, "<script>x()"));
  EXPECT_TRUE(has(detail, "<time>—</time>")) << "no publication time";

  // A draft and an id that does not exist get the same reply, a notice above the normal list with
  // status 200, so the reply does not reveal that the draft exists.
  for (const char* target : {"/announcements?id=6", "/announcements?id=999"}) {
    http::Response res = page(target);
    EXPECT_EQ(res.status, 200) << target;
    EXPECT_TRUE(has(res, T("announcements.not_found"))) << target;
    EXPECT_TRUE(has(res, ">Launch</a>")) << target;
    EXPECT_FALSE(has(res, "Secret plan")) << target;
  }
  EXPECT_FALSE(has(page("/announcements"), "Secret plan"));
  EXPECT_EQ(formatAnnounceTime(-1), "—");
}

// Follows one announcement from creation through editing to deletion. The refused posts in between
// must leave no rows behind, since the final count has to be 0.
TEST_F(AnnouncementsTest, AdministratorsCreateEditAndDeleteAnnouncements) {
  // An id of 0 asks for a new row. The colour arrives as #ABC and is stored in lower case, and the
  // title loses its surrounding spaces.
  http::Response created = screen("POST", "/admin/announcements",
                                  "action=save&id=0&status=1&sort_order=3&show_in_nav=1&nav_text_color=%23ABC"
                                  "&title=+Maintenance+&body=%3Cp%3ETonight%3C%2Fp%3E");
  ASSERT_EQ(created.status, 303) << created.body;
  EXPECT_EQ(created.headers.get("Location"), "/admin/announcements?ok=created");
  // No WHERE clause is needed, because the set-up emptied the table and the post above made the
  // only row.
  auto row = db->GetRowPrepared(
      "SELECT id, status, show_in_nav, nav_text_color, sort_order, title, created_by, "
      "published_at FROM vt_announcements");
  // The outer test says the query succeeded, the inner one that it found a row; both must hold
  // before the columns are read.
  ASSERT_TRUE(row && *row);
  const int64_t id = toInt64((**row)["id"]);
  EXPECT_EQ(toString((**row)["title"]), "Maintenance");
  EXPECT_EQ(toString((**row)["nav_text_color"]), "#abc");
  EXPECT_EQ(toInt64((**row)["sort_order"]), 3);
  EXPECT_EQ(toInt64((**row)["created_by"]), kAdminID);
  // The form sent no time, so saving with status 1 has to set it.
  EXPECT_GT(toInt64((**row)["published_at"]), 0);

  http::Response listed = screen("GET", "/admin/announcements?ok=created&edit=" + std::to_string(id));
  ASSERT_EQ(listed.status, 200);
  EXPECT_TRUE(has(listed, T("admin.announcements.notice_created")));
  EXPECT_TRUE(has(listed, "name=\"title\" value=\"Maintenance\""));
  EXPECT_TRUE(has(listed, "name=\"show_in_nav\" value=\"1\" checked"));
  EXPECT_TRUE(has(listed, T("admin.announcements.status_published")));
  // The ok value is matched against known codes; an unknown one does not bring up the created
  // notice.
  EXPECT_FALSE(has(screen("GET", "/admin/announcements?ok=other"), T("admin.announcements.notice_created")));

  http::Response updated =
      screen("POST", "/admin/announcements",
             "action=save&id=" + std::to_string(id) + "&status=5&title=Draft+now&body=%3Cp%3Ex%3C%2Fp%3E", true);
  EXPECT_EQ(updated.body, "{\"message\":\"" + T("admin.announcements.notice_updated") + "\",\"success\":true}\n");
  EXPECT_EQ(count("status = 0 AND show_in_nav = 0 AND title = 'Draft now'"), 1) << "status 5 is a draft";

  http::Response empty =
      screen("POST", "/admin/announcements", "action=save&id=0&title=%3Cb%3E%3C%2Fb%3E&body=x", true);
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(empty.body, "{\"message\":\"标题不能为空\",\"success\":false}\n");
  http::Response plainError = screen("POST", "/admin/announcements", "action=save&id=0&title=T&body=%3Cp%3E%3C%2Fp%3E");
  EXPECT_EQ(plainError.status, 200);
  EXPECT_TRUE(has(plainError, "正文不能为空")) << "a form post sees the screen with the error";
  EXPECT_TRUE(
      has(screen("POST", "/admin/announcements", "action=frobnicate", true), T("admin.announcements.unknown_action")));
  // An id of 0 is refused as invalid, whereas a well-formed id without a row succeeds below, so
  // repeating a delete does no harm.
  EXPECT_TRUE(has(screen("POST", "/admin/announcements", "action=delete&id=0", true), "invalid id"));

  http::Response deleted = screen("POST", "/admin/announcements", "action=delete&id=" + std::to_string(id));
  EXPECT_EQ(deleted.status, 303);
  EXPECT_EQ(deleted.headers.get("Location"), "/admin/announcements?ok=deleted");
  EXPECT_EQ(count(), 0);
  EXPECT_TRUE(has(screen("POST", "/admin/announcements", "action=delete&id=12345", true), "\"success\":true"))
      << "deleting a missing id is no error";
}

TEST_F(AnnouncementsTest, AFailedStatementAnswersTheGenericErrorNeverTheDatabaseTextOrNotFound) {
  // Ids 1..201: the back office's list shows the newest 200, so a failure planted in row 1 hits
  // only the statements that read that row.
  exec(
      "INSERT INTO vt_announcements (id, title, body, status, published_at) "
      "SELECT seq, CONCAT('News ', seq), '<p>body</p>', 1, seq FROM seq_1_to_201");
  using Statements = std::vector<std::string>;
  // Renaming makes each statement on the table fail while keeping its rows, so the same data is
  // back after the reverse rename.
  const Statements dropTable{"RENAME TABLE vt_announcements TO vt_announcements_kept"};
  const Statements restoreTable{"RENAME TABLE vt_announcements_kept TO vt_announcements"};
  // Puts a view with the same columns in the table's place. For id 1 the body is a subquery that
  // returns two rows where one is allowed, which the database reports as an error; other rows give
  // their real body. A query thus fails only when it reads the body of row 1.
  const Statements failRowOne{
      dropTable[0],
      "CREATE VIEW vt_announcements AS SELECT id, show_in_nav, nav_text_color, sort_order, status, title, "
      "IF(id = 1, (SELECT 1 UNION SELECT 2), body) AS body, published_at, created_at, updated_at, created_by "
      "FROM vt_announcements_kept"};
  // The view goes first, because it occupies the name that the table is renamed back to.
  const Statements restoreRowOne{"DROP VIEW vt_announcements", restoreTable[0]};
  struct Case {
    const char* name;
    bool screen;  // the back office's, else the public page
    const char* method;
    const char* target;
    const char* form;
    bool ajax;
    // Statements run before and after the request; each pair must cancel out, since the next row
    // starts from the same table.
    Statements breakSQL, mendSQL;
  } cases[] = {
      {"public list", false, "GET", "/announcements", "", false, dropTable, restoreTable},
      {"public detail", false, "GET", "/announcements?id=1", "", false, failRowOne, restoreRowOne},
      {"screen list", true, "GET", "/admin/announcements", "", false, dropTable, restoreTable},
      {"screen edit form", true, "GET", "/admin/announcements?edit=1", "", false, failRowOne, restoreRowOne},
      {"save", true, "POST", "/admin/announcements", "action=save&id=2&title=T&body=%3Cp%3Ex%3C%2Fp%3E", true,
       dropTable, restoreTable},
      {"save as a form post", true, "POST", "/admin/announcements", "action=save&id=0&title=T&body=%3Cp%3Ex%3C%2Fp%3E",
       false, dropTable, restoreTable},
      {"delete", true, "POST", "/admin/announcements", "action=delete&id=2", true, dropTable, restoreTable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& sql : c.breakSQL) exec(sql);
    // Captures only what the request itself logs, so the check on the log below cannot be met by
    // output from breaking or mending the table.
    testing::internal::CaptureStderr();
    http::Response res = c.screen ? screen(c.method, c.target, c.form, c.ajax) : page(c.target);
    const std::string processLog = testing::internal::GetCapturedStderr();
    // Mended before any check, so the table is whole for the next row whatever the checks find.
    for (const std::string& sql : c.mendSQL) exec(sql);
    EXPECT_EQ(res.status, 500) << res.body;
    EXPECT_TRUE(has(res, T("error_internal_message"))) << res.body;
    // Reporting a failed query as a missing announcement would hide the failure, so that notice
    // must be absent.
    EXPECT_FALSE(has(res, T("announcements.not_found"))) << res.body;
    // Pieces of the two planted database errors and the table prefix. The reply may contain none
    // of them, while the process log must contain one of the two error texts.
    for (const char* databaseText : {"doesn't exist", "Subquery returns", "vt_"}) {
      EXPECT_FALSE(has(res, databaseText)) << res.body;
    }
    EXPECT_TRUE(processLog.find("doesn't exist") != std::string::npos ||
                processLog.find("Subquery returns") != std::string::npos)
        << "the failure is logged: " << processLog;
  }
  // A new row from the form post would make this 202, and a completed delete 200.
  EXPECT_EQ(count(), 201) << "nothing was written";

  // A row that is simply missing still leaves the edit form blank.
  http::Response blank = screen("GET", "/admin/announcements?edit=999");
  EXPECT_EQ(blank.status, 200);
  EXPECT_TRUE(has(blank, "name=\"title\" value=\"\""));
  // The real title of row 7 appears, so the blank form above comes from the missing id and not
  // from a table left broken.
  EXPECT_TRUE(has(screen("GET", "/admin/announcements?edit=7"), "name=\"title\" value=\"News 7\""));
}

}  // namespace
}  // namespace vt::sitesettings

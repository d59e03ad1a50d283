/*
 * Sends requests through a router whose /admin routes are built from a small table, and checks who
 * gets in, which screen answers and what the action log holds afterwards. Some screens write their
 * name and path id into a shared string; others change a row or a file, or refuse, and answer with
 * a chosen status. The string is cleared before each request, so an empty one means that no
 * recording screen ran. The last test blocks the log directory to see which answers a lost record
 * replaces.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "admin/admin_route_group.h"
#include "admin_fixture.h"
#include "core/i18n/translate.h"
#include "platform/base/whole_file.h"
#include "platform/http/escape.h"
#include "services/admin/admin_action_log.h"
#include "services/admin/admin_log_file.h"

namespace vt::admin {

using namespace vt::services;
using namespace vt::core;
using ::testing::HasSubstr;

namespace {

// A table shaped like the site's, whose screens record what reached them.
class AdminRouteGroupTest : public test::AdminTest {
 protected:
  void SetUp() override {
    test::AdminTest::SetUp();
    // A skip or fatal failure in the base SetUp returns only from that function, so this one has
    // to stop by itself before it relies on what the base prepared.
    if (IsSkipped() || HasFatalFailure()) return;
    using M = AdminMethodRule;
    // Makes a screen that remembers its name, followed by the path id if there is one:
    // "/admin/audit/12/download" leaves "audit_download:12". The name is captured by value because
    // the screen runs long after this call has returned.
    auto record = [this](std::string name) -> AdminRouteScreen {
      return [this, name](http::Request& req, http::Response& res, const MemberContext& ctx) {
        const std::string id = req.pathValue("id");
        reached = name + (id.empty() ? "" : ":" + id);
        EXPECT_EQ(ctx.user().ID, kAdminID);
        // On a POST the screen writes a record of its own, so the tests can see that it comes
        // before the one added around the screen.
        if (req.method == "POST") writeAdminLog(ctx, req, "screen.act", "test", name);
        res.write(200, "text/plain", "ok");
      };
    };
    // A row holds the path below /admin, whether deeper paths belong to it too, the rule for
    // methods, the screen and, for some, a second screen for POST. "dict/os" with true also takes
    // "dict/os/anything/else"; "announcements" with false does not take "announcements/5".
    std::vector<AdminRoute> table = {
        {"", false, M::Any, record("dashboard")},
        {"notices-proxy", true, M::GetElse405, record("notices")},
        {"audit", false, M::Any, record("audit_list")},
        {"audit/{id}/download", false, M::Any, record("audit_download")},
        {"audit/{id}", false, M::Any, record("audit_detail")},
        {"article/audit", false, M::Any, record("article_audit")},
        {"dict/os", true, M::Any, record("dict_os")},
        {"users/detail", false, M::GetElseNotFound, record("user_detail")},
        {"announcements", false, M::GetPostElse405, record("announcements"), record("announcements_post")},
        {"tags", false, M::ReadPostElse405, record("tags"), record("tags_post")},
        {"product-agreement", false, M::ReadElse405, record("agreement")},
        {"explode", false, M::Any,
         [](http::Request&, http::Response&, const MemberContext&) -> void {
           throw std::runtime_error("screen failed");
         }},
        // Screens whose answers say what they did: a row or a file changed, a refusal, a
        // failure, a save that found nothing to change.
        {"change/row", false, M::Any, answer(200, "saved", "UPDATE vt_users SET nickname = UUID() WHERE id = 1")},
        {"change/file", false, M::Any, answer(200, "saved", "", "replaced.json")},
        {"refuse", false, M::Any, answer(400, "not pending")},
        {"fail", false, M::Any, answer(500, "internal error", "UPDATE no_such_table SET x = 1")},
        {"nothing", false, M::Any, answer(200, "saved", "UPDATE vt_users SET nickname = nickname WHERE id = 1")},
    };
    ASSERT_TRUE(registerAdminRoutes(router, table, backOfficePage(nullptr)));
  }

  // A screen that runs the statement and replaces the file (when given), then answers.
  AdminRouteScreen answer(int status, std::string text, std::string sql = "", std::string file = "") {
    return [this, status, text, sql, file](http::Request&, http::Response& res, const MemberContext&) {
      if (!sql.empty()) {
        // The statement must succeed for an answer below 500 and fail for one from 500 up. So
        // "fail" answers 500 after a statement that really failed, on a table that does not exist.
        EXPECT_EQ(db->UpdatePrepared(sql).has_value(), status < 500) << sql;
      }
      if (!file.empty()) {
        // The name is relative, so the file lands in the working directory; the last test removes
        // it.
        EXPECT_TRUE(replaceFileAtomically(file, "{}", 0644));
      }
      res.error(status, text);
    };
  }

  http::Response serve(http::Request req) {
    reached.clear();
    http::Response res;
    router(req, res);
    return res;
  }

  http::Router router;
  // The last recording screen reached, as "name" or "name:id". Screens made by answer leave it
  // empty.
  std::string reached;
};

TEST_F(AdminRouteGroupTest, VisitorsAndMembersNeverReachAScreenNorTheLog) {
  http::Response visitor = serve(request("GET", "/admin/audit?tab=all&q=a b"));
  EXPECT_EQ(visitor.status, 302);
  // The wanted path and its query travel as one escaped parameter. With a bare "&", "q" would
  // become a parameter of the login page instead of staying part of the target; the space turns
  // into "+".
  EXPECT_EQ(visitor.headers.get("Location"), "/login?redirect=%2Fadmin%2Faudit%3Ftab%3Dall%26q%3Da+b");
  // A script gets a plain 401 where a browser is redirected to the login page.
  EXPECT_EQ(serve(ajax(request("POST", "/admin/audit"))).status, 401);

  // A signed-in member is refused with 403 and not sent to the login page.
  http::Response member = serve(request("POST", "/admin/audit", "member", "action=bulk_approve&ids=1"));
  EXPECT_EQ(member.status, 403);
  // The site's own error page, in the page's language.
  EXPECT_EQ(member.headers.get("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(member.body.find(T("page_403_heading")), std::string::npos) << member.body;
  EXPECT_EQ(serve(ajax(request("GET", "/admin", "member"))).status, 403);
  EXPECT_TRUE(reached.empty());
  // Two of the requests above were POSTs, so the empty log shows that the access check comes
  // before the recording.
  EXPECT_TRUE(actionLog().empty());
}

// The rules differ in HEAD and in their refusal: the Get rules turn HEAD away, the Read rules let
// it through to the GET screen, and GetElseNotFound answers 404 where the others answer 405. In
// "/admin/audit/download" the word "download" is taken as the id, because that path has only two
// segments. A parent such as "/admin/article" gets 404 unless it has a row of its own.
TEST_F(AdminRouteGroupTest, DispatchFollowsTheTableShapes) {
  struct Case {
    const char* method;
    const char* target;
    const char* reached;  // "" when the gateway answers itself
    int status;
  } cases[] = {
      {"GET", "/admin", "dashboard", 200},
      {"GET", "/admin/", "dashboard", 200},
      {"GET", "/admin/audit/", "audit_list", 200},
      {"GET", "/admin/audit/12/download", "audit_download:12", 200},
      {"GET", "/admin/audit/download", "audit_detail:download", 200},
      {"GET", "/admin/audit/12/other", "", 404},
      {"GET", "/admin/article/audit", "article_audit", 200},
      {"GET", "/admin/article", "", 404},
      {"GET", "/admin/dict/os/anything/else", "dict_os", 200},
      {"GET", "/admin/dict", "", 404},
      {"GET", "/admin/dict/other", "", 404},
      {"GET", "/admin/notices-proxy/x/y", "notices", 200},
      {"HEAD", "/admin/notices-proxy", "", 405},
      {"POST", "/admin/notices-proxy", "", 405},
      {"POST", "/admin/users/detail", "", 404},
      {"GET", "/admin/users/detail", "user_detail", 200},
      {"GET", "/admin/announcements/5", "", 404},
      {"DELETE", "/admin/announcements", "", 405},
      {"GET", "/admin/announcements", "announcements", 200},
      {"POST", "/admin/announcements", "announcements_post", 200},
      {"HEAD", "/admin/announcements", "", 405},
      {"HEAD", "/admin/tags", "tags", 200},
      {"POST", "/admin/tags", "tags_post", 200},
      {"PUT", "/admin/tags", "", 405},
      {"HEAD", "/admin/product-agreement", "agreement", 200},
      {"POST", "/admin/product-agreement", "", 405},
      {"POST", "/admin/software-upgrade", "", 404},
  };
  for (const Case& c : cases) {
    http::Response res = serve(request(c.method, c.target, "boss"));
    EXPECT_EQ(reached, c.reached) << c.method << " " << c.target;
    EXPECT_EQ(res.status, c.status) << c.method << " " << c.target;
    if (c.status == 405) {
      EXPECT_EQ(res.body, "method\n");
    }
  }
}

// Outer slashes reach the same screen; a path with an empty segment is sent to its clean form
// before any screen or guard sees it.
TEST_F(AdminRouteGroupTest, OuterSlashesGoInnerEmptySegmentsAreCleaned) {
  struct Case {
    const char* target;
    const char* reached;
  } cases[] = {
      {"/admin", "dashboard"},
      {"/admin/", "dashboard"},
      {"/admin/audit/", "audit_list"},
      {"/admin/audit/12/download", "audit_download:12"},
      {"/admin/audit/12/download/", "audit_download:12"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(serve(request("GET", c.target, "boss")).status, 200) << c.target;
    EXPECT_EQ(reached, c.reached) << c.target;
  }
  // "/admin/a/b" has no row either, so the 301 instead of a 404 shows that cleaning comes before
  // the lookup.
  http::Response unclean = serve(request("GET", "/admin/a//b", "boss"));
  EXPECT_EQ(unclean.status, 301);
  EXPECT_EQ(unclean.headers.get("Location"), "/admin/a/b");
  EXPECT_TRUE(reached.empty());
}

TEST_F(AdminRouteGroupTest, EveryWriteRequestIsRecordedAfterTheScreensOwnRecord) {
  serve(request("GET", "/admin/audit", "boss"));
  serve(request("POST", "/admin/audit", "boss", "x=1"));
  serve(request("POST", "/admin/notices-proxy/a", "boss"));
  serve(request("DELETE", "/admin/nothing-here", "boss"));
  // The exception passes through the router to the caller, yet the expected list below still holds
  // a record for this request.
  EXPECT_THROW(serve(request("POST", "/admin/explode", "boss")), std::runtime_error);
  const std::string longQuery(1000, 'q');
  serve(request("POST", "/admin/audit?" + longQuery, "boss"));

  // The GET leaves nothing. The refused POST to notices-proxy and the DELETE to an unknown path
  // are recorded, but without a "screen.act" line since no screen ran. Of the 1000 characters in
  // the long query 400 are kept, followed by an ellipsis; the path does not count towards them.
  EXPECT_EQ(actionLog(), (std::vector<std::string>{
                             "screen.act|test|audit_list",
                             "submit.post|admin|/admin/audit",
                             "submit.post|admin|/admin/notices-proxy/a",
                             "submit.delete|admin|/admin/nothing-here",
                             "submit.post|admin|/admin/explode",
                             "screen.act|test|audit_list",
                             "submit.post|admin|/admin/audit?" + longQuery.substr(0, 400) + "…",
                         }));
}

// A record lost to a full disk was once only logged: the administrator never learnt of it. Then
// every write request was answered "the change was made" when its record was lost, also one that
// was refused, failed or changed nothing; those keep their own answers.
TEST_F(AdminRouteGroupTest, ALostRecordIsReportedOnlyForAChangeThatWasMade) {
  // A regular file takes the place of the log directory, so no log file can be created below it.
  const std::filesystem::path dir = adminLogDir();
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir.parent_path());
  std::ofstream(dir) << "a file where the log directory belongs";
  LocaleBinding bound("en");
  // Also serves as a marker: a case whose body equals this text expects the answer for a lost
  // record.
  const std::string lost = T("admin_log_write_failed") + "\n";
  struct Case {
    const char* target;
    int status;
    std::string body;
  };
  // Only the two targets that change something lose their 200. "nothing" sets a nickname to
  // itself, which changes no row, and so keeps its answer.
  const Case cases[] = {
      {"/admin/change/row", 500, lost},        {"/admin/change/file", 500, lost},
      {"/admin/refuse", 400, "not pending\n"}, {"/admin/fail", 500, "internal error\n"},
      {"/admin/nothing", 200, "saved\n"},      {"/admin/notices-proxy", 405, "method\n"},
  };
  for (const Case& c : cases) {
    http::Response page = serve(request("POST", c.target, "boss", "x=1"));
    EXPECT_EQ(page.status, c.status) << c.target;
    if (c.body == lost) {
      // The message stands escaped inside a whole page here, so it is searched for and not
      // compared with the full body.
      EXPECT_THAT(page.body, HasSubstr(http::htmlEscape(T("admin_log_write_failed")))) << c.target;
    } else {
      EXPECT_EQ(page.body, c.body) << c.target;
    }
    // The same target is called a second time and has to make a change again: UUID() gives a new
    // nickname on each run, and the file is replaced even though its content stays "{}".
    http::Response script = serve(ajax(request("POST", c.target, "boss", "x=1")));
    EXPECT_EQ(script.status, c.status) << c.target;
    // Compares two truths, so the answers that are kept must also lack the "success" text.
    EXPECT_EQ(script.body.find("\"success\":false") != std::string::npos, c.body == lost) << c.target << script.body;
  }
  EXPECT_EQ(serve(request("GET", "/admin/audit", "boss")).status, 200) << "reading needs no record";
  EXPECT_EQ(serve(request("POST", "/admin/nowhere", "boss", "x=1")).status, 404);

  // The path is a plain file by now. Left there, it would keep a log directory from being created
  // in its place.
  std::filesystem::remove(dir);
  std::filesystem::remove("replaced.json");
}

}  // namespace
}  // namespace vt::admin

#include "app/admin_screens.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "admin/admin_fixture.h"
#include "app/started_site.h"
#include "catalogue/item_test_support.h"
#include "support/eventually.h"
#include "support/request_context.h"

namespace vt {

using namespace admin;
using namespace db;
using namespace core;

namespace {

// The site's own screen table with its real services behind it.
class AdminScreensTest : public test::AdminTest {
 protected:
  void SetUp() override {
    test::AdminTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(registerAdminScreens(router));
  }
  http::Response serve(http::Request req) {
    http::Response res;
    router(req, res);
    return res;
  }
  // Waits for the background AI refresh to have written the item's Chinese text row.
  bool waitForTextRow(int64_t itemID) {
    return test::eventually([&] {
      auto row = db->GetRowPrepared("SELECT 1 FROM vt_item_i18n WHERE item_id = ? AND locale = 'zh-cn'", {itemID});
      return row && *row;
    });
  }

  http::Router router;
};

TEST_F(AdminScreensTest, ApprovalQueuesTheArchiveAndRefreshesTheTexts) {
  exec("DELETE FROM vt_item_i18n");
  exec(
      "INSERT INTO vt_item_files (id, item_id, user_id, kind, status, object_key, index_status) VALUES "
      "(50, 1, 2, 'archive', 'ready', 'a/b.zip', '')");
  exec(
      "INSERT INTO vt_items (id, user_id, item_type, title, intro, status, archive_file_id) VALUES "
      "(1, 2, 1, '审核项', '简介', 1, 50)");
  http::Response res = serve(ajax(request("POST", "/admin/audit/1", "boss", "action=approve")));
  ASSERT_EQ(res.status, 200) << res.body;
  // Queued: the background indexer may already have moved it on (this test has no store, so it fails).
  std::string indexStatus = toString(*db->GetOnePrepared("SELECT index_status FROM vt_item_files WHERE id = 50"));
  EXPECT_TRUE(indexStatus == "pending" || indexStatus == "indexing" || indexStatus == "failed") << indexStatus;
  EXPECT_TRUE(waitForTextRow(1));
  // The rest of the refresh finds no provider and ends.
  EXPECT_TRUE(test::eventually([] { return siteWork->calls().inUse(services::OutsideService::AI) == 0; }));

  auto log = actionLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], "item.approve|audit|item_id=1 approve");
  EXPECT_EQ(log[1], "submit.post|admin|/admin/audit/1");
}

TEST_F(AdminScreensTest, BuiltScreensAnswerAndOthersAreNotFound) {
  EXPECT_EQ(serve(request("GET", "/admin/audit", "boss")).status, 200);
  EXPECT_EQ(serve(request("GET", "/admin", "boss")).status, 200) << "the header menu's back-office link";
  EXPECT_EQ(serve(request("GET", "/admin/dict/categories", "boss")).status, 200);
  EXPECT_EQ(serve(request("GET", "/admin/dict/os/extra", "boss")).status, 200);
  EXPECT_EQ(serve(request("GET", "/admin/dict", "boss")).status, 404);
  EXPECT_EQ(serve(request("GET", "/admin/audit", "member")).status, 403);
  EXPECT_EQ(serve(request("GET", "/admin/audit")).status, 302);
}

// The methods a screen takes are its row's: others are refused before the screen runs.
TEST_F(AdminScreensTest, ScreensAnswerTheMethodsTheirRowNames) {
  exec("INSERT INTO vt_items (id, user_id, item_type, title, status) VALUES (1, 2, 1, 'Pending', 1)");
  struct Case {
    const char* method;
    const char* target;
    int status;
  } cases[] = {
      {"POST", "/admin/product-agreement", 405},
      {"PUT", "/admin/product-agreement", 405},
      {"HEAD", "/admin/product-agreement", 200},
      {"POST", "/admin/audit/1/download?file_id=50", 405},
      {"PUT", "/admin/tags", 405},
      {"HEAD", "/admin/tags", 200},
      {"HEAD", "/admin/groups", 405},
      {"PUT", "/admin/announcements", 405},
      {"PUT", "/admin/users", 200},  // the list, as for any method but POST
  };
  for (const Case& c : cases) {
    http::Response res = serve(request(c.method, c.target, "boss"));
    EXPECT_EQ(res.status, c.status) << c.method << " " << c.target;
    if (c.status == 405) {
      EXPECT_EQ(res.body, "method\n") << c.method << " " << c.target;
    }
  }
}

TEST_F(AdminScreensTest, SiteEmbedEditorIsAnAdministratorPage) {
  http::Response page = serve(request("GET", "/admin/site-embed", "boss"));
  ASSERT_EQ(page.status, 200) << page.body;
  EXPECT_NE(page.body.find("data-embed-form"), std::string::npos);
  EXPECT_NE(page.body.find("/static/js/admin_site_embed.js"), std::string::npos);
  EXPECT_EQ(serve(request("GET", "/admin/site-embed", "member")).status, 403);
  EXPECT_EQ(serve(request("GET", "/admin/site-embed")).status, 302);
}

// The settings screen shows whether the administrator's account is linked to the sign-on
// provider; a lookup that fails answers an error instead of a screen saying "not linked".
TEST_F(AdminScreensTest, SettingsScreenAnswersAFailedLinkLookupAsAnError) {
  auto config = std::make_shared<Config>(*GetConfig());
  config->oauth2 = OAuth2Config{.enabled = true,
                                .clientID = "client-1",
                                .clientSecret = "secret",
                                .authorizeURL = "https://idp.test/authorize",
                                .tokenURL = "https://idp.test/token",
                                .userinfoURL = "https://idp.test/userinfo",
                                .redirectURI = "http://site.test/oauth/callback"};
  auto configScreen = [&] {
    http::Request req = request("GET", "/admin/config", "boss");
    test::attachContext(req, db, "en", config);
    return serve(std::move(req));
  };
  http::Response shown = configScreen();
  ASSERT_EQ(shown.status, 200) << shown.body;
  ASSERT_NE(shown.body.find("name=\"cfg_"), std::string::npos);

  exec("ALTER TABLE vt_oauth_identities RENAME COLUMN user_id TO user_id_gone");
  http::Response failed = configScreen();
  exec("ALTER TABLE vt_oauth_identities RENAME COLUMN user_id_gone TO user_id");
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(failed.body.find("name=\"cfg_"), std::string::npos) << "no settings form";
}

// When the action log cannot be written (a full disk; here a file stands where its directory
// belongs) every write request was answered "the change was made, but its record could not be
// written", also one that was refused or changed nothing. Only a change that was made says so;
// the others keep the screen's own answer.
TEST_F(AdminScreensTest, ALostActionRecordIsReportedOnlyForAChangeThatWasMade) {
  exec(
      "INSERT INTO vt_items (id, user_id, item_type, title, intro, status) VALUES "
      "(1, 2, 1, 'pending', 'intro', 1), (2, 2, 1, 'published', 'intro', 2)");
  test::StartedSite server;
  Status started = server.start();
  ASSERT_TRUE(started) << started.error().message;
  const std::filesystem::path logDir = services::adminLogDir();
  std::filesystem::remove_all(logDir);
  std::filesystem::create_directories(logDir.parent_path());
  std::ofstream(logDir) << "a file where the log directory belongs";

  LocaleBinding bound("en");
  struct Case {
    const char* name;
    std::string target;
    std::string form;
    long status;
    std::string message;
  };
  const Case cases[] = {
      {"a refusal", "/admin/audit/1", "action=reject", 400, T("handlers.admin_audit.need_reason")},
      {"nothing to do", "/admin/audit/2", "action=reject&reject_reason=spam", 400,
       T("handlers.admin_audit.bad_status")},
      {"a change", "/admin/audit/1", "action=reject&reject_reason=spam", 500, T("admin_log_write_failed")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    net::IncomingReply reply =
        server.send(kAdminID, "boss", "POST", c.target, c.form, "application/x-www-form-urlencoded",
                    {{"X-Requested-With", "XMLHttpRequest"}});
    EXPECT_EQ(reply.status, c.status) << reply.body;
    EXPECT_EQ(test::jsonMember(reply.body, "message"), c.message) << reply.body;
  }
  EXPECT_EQ(toInt64(*db->GetOnePrepared("SELECT status FROM vt_items WHERE id = 1")), 3) << "the change stands";
  std::filesystem::remove(logDir);
}

}  // namespace
}  // namespace vt

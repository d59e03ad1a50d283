// A statement that fails in a back-office action answers the site's one error reply: a logged,
// generic failure that never carries the database's own text to the administrator's browser.
#include <gtest/gtest.h>

#include <functional>

#include "admin/audit_screens.h"
#include "admin/dict_screens.h"
#include "admin/groups_screen.h"
#include "admin/item_edit_screen.h"
#include "admin/items_screen.h"
#include "admin/moderation_screens.h"
#include "admin/tags_screen.h"
#include "admin/users_screen.h"
#include "admin_fixture.h"
#include "core/i18n/translate.h"

namespace vt::admin {

using namespace vt::core;

namespace {

class AdminFailureRepliesTest : public test::AdminTest {};

// Each case breaks the schema just far enough for one statement to fail, serves the screen, mends
// the schema and then checks the status, the body and the process log. Because a single database
// serves the whole table, a case must leave the schema as it found it.
TEST_F(AdminFailureRepliesTest, AFailingStatementAnswersTheGenericErrorNeverTheDatabaseText) {
  using Screen = std::function<void(http::Request&, http::Response&, const MemberContext&)>;
  // The lambdas fix the extra arguments some handlers take, an item id, a service set or a
  // dictionary spec, so that every screen fits the one three-argument signature the table stores.
  const Screen items = [](http::Request& req, http::Response& res, const MemberContext& ctx) {
    adminItemActions(req, res, ctx, ItemAdminServices{});
  };
  const Screen itemEdit = [](http::Request& req, http::Response& res, const MemberContext& ctx) {
    adminItemSave(req, res, ctx, "7", ItemAdminServices{});
  };
  const Screen auditDetail = [](http::Request& req, http::Response& res, const MemberContext& ctx) {
    adminAuditDetail(req, res, ctx, "7", AuditServices{});
  };
  const Screen dictSave = [](http::Request& req, http::Response& res, const MemberContext& ctx) {
    adminDictActions(req, res, ctx, dictOSSpec());
  };
  const Screen dictPage = [](http::Request& req, http::Response& res, const MemberContext& ctx) {
    adminDictList(req, res, ctx, dictOSSpec());
  };
  // The audit detail and item edit cases both address item 7. Without the row they could not get
  // as far as the column that is missing, since saving an unknown item answers 404.
  exec("INSERT INTO vt_items (id, user_id, item_type, title, status) VALUES (7, 2, 1, 'Edited', 4)");
  struct Case {
    const char* name;
    Screen screen;
    const char* method;
    const char* target;
    const char* form;
    bool ajax;
    // The two statements must be exact inverses: vt_users, vt_items and vt_dict_os are each broken
    // by more than one case, so a rename left in place would spoil a later one. A schema change
    // commits at once in MySQL, so no rollback would undo it.
    const char* breakSQL;
    const char* mendSQL;
    int status;
  } cases[] = {
      {"user detail", adminUserDetailAPI, "GET", "/admin/users/detail?id=2", "", true,
       "ALTER TABLE vt_users RENAME COLUMN last_ip TO last_ip_gone",
       "ALTER TABLE vt_users RENAME COLUMN last_ip_gone TO last_ip", 500},
      {"user update", adminUserUpdateAPI, "POST", "/admin/users/update",
       "user_id=2&username=member&group_id=2&status=1", true,
       "ALTER TABLE vt_users RENAME COLUMN last_ip TO last_ip_gone",
       "ALTER TABLE vt_users RENAME COLUMN last_ip_gone TO last_ip", 500},
      {"group create", adminGroupActions, "POST", "/admin/groups", "_action=create&slug=fresh&name=Fresh", true,
       "ALTER TABLE vt_groups RENAME COLUMN slug TO slug_gone", "ALTER TABLE vt_groups RENAME COLUMN slug_gone TO slug",
       500},
      {"dictionary save", dictSave, "POST", "/admin/dict/os", "slug=linux&name_zh=Linux", true,
       "RENAME TABLE vt_dict_os TO vt_dict_os_gone", "RENAME TABLE vt_dict_os_gone TO vt_dict_os", 500},
      {"dictionary page", dictPage, "GET", "/admin/dict/os", "", false, "RENAME TABLE vt_dict_os TO vt_dict_os_gone",
       "RENAME TABLE vt_dict_os_gone TO vt_dict_os", 500},
      {"tag create", adminTagActions, "POST", "/admin/tags", "_action=create_tag&name=Rust", false,
       "RENAME TABLE vt_tags TO vt_tags_gone", "RENAME TABLE vt_tags_gone TO vt_tags", 500},
      {"order update", adminOrderActions, "POST", "/admin/orders", "id=1&status=1", false,
       "RENAME TABLE vt_orders TO vt_orders_gone", "RENAME TABLE vt_orders_gone TO vt_orders", 500},
      // One row of a bulk action: the summary names the generic failure, not the statement's.
      {"item bulk offline", items, "POST", "/admin/items", "_action=bulk_offline&ids=5", true,
       "ALTER TABLE vt_items RENAME COLUMN status TO status_gone",
       "ALTER TABLE vt_items RENAME COLUMN status_gone TO status", 400},
      // The submitter's account is read for the review page; a failed read is no deleted account.
      {"audit detail", auditDetail, "GET", "/admin/audit/7", "", false,
       "ALTER TABLE vt_users RENAME COLUMN profile_identity_changed_at TO changed_gone",
       "ALTER TABLE vt_users RENAME COLUMN changed_gone TO profile_identity_changed_at", 500},
      {"item edit save", itemEdit, "POST", "/admin/items/7", "title=Renamed", true,
       "ALTER TABLE vt_items RENAME COLUMN release_log TO release_log_gone",
       "ALTER TABLE vt_items RENAME COLUMN release_log_gone TO release_log", 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    http::Request req = request(c.method, c.target, "boss", c.form);
    // Cases marked ajax send the request as a script would; the others take the path of an
    // ordinary page load or form post.
    if (c.ajax) req = ajax(std::move(req));
    exec(c.breakSQL);
    // Googletest allows one stderr capture at a time, so each one has to be collected before the
    // next case begins.
    testing::internal::CaptureStderr();
    http::Response res = serveScreen(c.screen, req);
    const std::string processLog = testing::internal::GetCapturedStderr();
    // The schema is mended before the first expectation, so a failed check cannot leave it broken
    // for the next case.
    exec(c.mendSQL);
    EXPECT_EQ(res.status, c.status) << res.body;
    // Holds for the bulk action too: its summary answers 400 rather than 500 but still has to
    // carry the generic text.
    EXPECT_NE(res.body.find(T("error_internal_message")), std::string::npos) << res.body;
    // The database names the column or table it misses; that text goes to the log only.
    for (const char* databaseText : {"Unknown column", "doesn't exist", "vt_"}) {
      // The prefix "vt_" catches a leaked table name however the message is worded. It also means
      // that none of these replies may contain that prefix for another reason.
      EXPECT_EQ(res.body.find(databaseText), std::string::npos) << res.body;
    }
    // A renamed column is logged as "Unknown column" and a renamed table as "doesn't exist", so
    // either one proves that the real cause reached the log.
    EXPECT_TRUE(processLog.find("Unknown column") != std::string::npos ||
                processLog.find("doesn't exist") != std::string::npos)
        << "the failure is logged: " << processLog;
  }
}

}  // namespace
}  // namespace vt::admin

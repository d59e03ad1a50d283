// The item form page: who may open it, which items it loads, its messages and previews.
#include "accounts/item_submit_page.h"

#include <gtest/gtest.h>

#include "core/refs/public_ref.h"
#include "upload_fixture.h"

namespace vt::accounts {

using namespace vt::core;

namespace {

// The fixture sends GET requests to the page handler and writes item rows straight into the
// database, so a test can put an item in any status without going through the form.
class ItemSubmitPage : public test::UploadTest {
 protected:
  http::Response get(const std::string& target) { return send(HandleUserSubmitPage, request("GET", target)); }
  // The status goes into the title as well, so an item of status 3 is called "Item in status 3"
  // and a test can search a page for the shared beginning of every such title. A failed insert is
  // recorded as a test failure and gives id 0, and the test runs on.
  int64_t addItem(int64_t owner, int status) {
    auto id = db->InsertPrepared("INSERT INTO vt_items (user_id, title, version, status) VALUES (?, ?, '1.0', ?)",
                                 {owner, "Item in status " + std::to_string(status), status});
    EXPECT_TRUE(id);
    return id.value_or(0);
  }
  static std::string ref(int64_t id) { return EncodePublicItemRef(id).value_or(""); }
};

TEST_F(ItemSubmitPage, SignInAndTheSubmitRightAreNeeded) {
  const int64_t me = signIn("member");
  EXPECT_EQ(get("/user/submit").status, 200);
  // The session stays as it was and only the group changes, so the 403 below comes from the
  // missing right and not from a missing sign-in.
  ASSERT_TRUE(db->UpdatePrepared("UPDATE vt_users SET group_id = 999 WHERE id = ?", {me}));
  http::Response refused = get("/user/submit");
  EXPECT_EQ(refused.status, 403);
  EXPECT_NE(refused.body.find(text("error_invalid_request")), std::string::npos);

  // A rights lookup that fails is a failure, not a refusal.
  ASSERT_TRUE(db->UpdatePrepared("RENAME TABLE vt_group_permissions TO vt_group_permissions_away"));
  // The reply is kept and judged only after the table has its name back, so the rename is undone
  // whatever the page answered.
  http::Response failed = get("/user/submit");
  ASSERT_TRUE(db->UpdatePrepared("RENAME TABLE vt_group_permissions_away TO vt_group_permissions"));
  EXPECT_EQ(failed.status, 500);
}

TEST_F(ItemSubmitPage, LoadsOnlyTheMembersOwnItemsInTheRightStatus) {
  const int64_t me = signIn("member");
  const int64_t other = addUser("other", "Whatever-1");
  const int64_t rejected = addItem(me, 3);
  const int64_t published = addItem(me, 2);
  const int64_t offline = addItem(me, 4);
  const int64_t foreign = addItem(other, 1);
  struct Case {
    std::string query;
    std::string expect;  // a hidden field, or "" for a blank form
  };
  // With id, the member's own item in status 3 opens for editing, by encoded reference or plain
  // number, while statuses 2 and 4 and another member's item give a blank form. With from, status
  // 2 serves as a base and status 3 does not. In the last row the unusable from wins over an id
  // that would load on its own, as the first row shows.
  const Case cases[] = {
      {"?id=" + ref(rejected), "name=\"edit_id\" value=\"" + std::to_string(rejected) + "\""},
      {"?id=" + std::to_string(rejected), "name=\"edit_id\" value=\"" + std::to_string(rejected) + "\""},
      {"?id=" + ref(published), ""},
      {"?id=" + ref(offline), ""},
      {"?id=" + ref(foreign), ""},
      {"?from=" + ref(published), "name=\"base_from\" value=\"" + std::to_string(published) + "\""},
      {"?from=" + ref(rejected), ""},
      {"?from=" + ref(rejected) + "&id=" + ref(rejected), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    http::Response res = get("/user/submit" + c.query);
    ASSERT_EQ(res.status, 200);
    // An item that may not be loaded is not an error: the page still answers 200, with neither
    // hidden field and no title from any item made here.
    if (c.expect.empty()) {
      EXPECT_EQ(res.body.find("name=\"edit_id\""), std::string::npos);
      EXPECT_EQ(res.body.find("name=\"base_from\""), std::string::npos);
      EXPECT_EQ(res.body.find("Item in status"), std::string::npos);
    } else {
      EXPECT_NE(res.body.find(c.expect), std::string::npos);
    }
  }
}

TEST_F(ItemSubmitPage, MessagesForCodes) {
  signIn("member");
  EXPECT_NE(get("/user/submit?err=many").body.find(text("submit_err_dl_max_rows")), std::string::npos);
  // A code the page does not know still shows the general error text.
  EXPECT_NE(get("/user/submit?err=whatever").body.find(text("submit_err_generic")), std::string::npos);
  EXPECT_NE(get("/user/submit?ok=1").body.find(text("submit_ok")), std::string::npos);
  http::Response plain = get("/user/submit?dbg_sql=secret-detail");
  EXPECT_EQ(plain.body.find("secret-detail"), std::string::npos) << "debug detail only in debug mode";
  // The debug parameter alone must not open the error box either.
  EXPECT_EQ(plain.body.find("id=\"submit-err\""), std::string::npos);
}

TEST_F(ItemSubmitPage, ScreenshotPreviewsShowOnlyTheMembersReadyScreenshots) {
  const int64_t me = signIn("member");
  const int64_t other = addUser("other", "Whatever-1");
  // This key starts with a slash and the other member's does not. The address expected below has a
  // single slash after the host, so the page must not double it when joining the two.
  auto mine = db->InsertPrepared(
      "INSERT INTO vt_item_files (user_id, kind, object_key, status) VALUES (?, 'screenshot', '/2025/01/01/a.png', "
      "'ready')",
      {me});
  auto theirs = db->InsertPrepared(
      "INSERT INTO vt_item_files (user_id, kind, object_key, status) VALUES (?, 'screenshot', '2025/01/01/b.png', "
      "'ready')",
      {other});
  // Status 1 with the member as owner is what lets the id in the request below load this item, and
  // with it the screenshots.
  const int64_t item = addItem(me, 1);
  ASSERT_TRUE(mine && theirs);
  for (auto [file, order] : {std::pair{*mine, 0}, std::pair{*theirs, 1}}) {
    ASSERT_TRUE(db->InsertPrepared("INSERT INTO vt_item_screenshots (item_id, file_id, sort_order) VALUES (?, ?, ?)",
                                   {item, file, order}));
  }
  http::Response res = get("/user/submit?id=" + ref(item));
  // The other member's screenshot keeps its id and its place in the list but gets an empty url, so
  // the list has two entries and only the first has a picture to show.
  const std::string want =
      "[{\"id\":" + std::to_string(*mine) +
      ",\"url\":\"https://cdn.example.test/2025/01/01/a.png\"},{\"id\":" + std::to_string(*theirs) + ",\"url\":\"\"}]";
  EXPECT_NE(res.body.find("window.vtSubmitShots = " + want + ";"), std::string::npos) << res.body.substr(0, 200);
}

}  // namespace
}  // namespace vt::accounts

/*
 * Exercises the user administration against a test database: searching and paging, switching
 * accounts on and off, editing, details and deletion. User 1 is the signed-in administrator and
 * user 2 an ordinary member; the tests add further users as they need them. Forms go out as script
 * requests through one helper, and a refused one is compared with the full JSON body built from
 * its message key. After that the tests read the account again, since a refusal must leave it
 * alone and a success has effects beyond the fields sent, above all on the login token.
 */
#include <gtest/gtest.h>

#include "admin/users_screen.h"
#include "admin_fixture.h"
#include "core/i18n/translate.h"
#include "stores/users/user_administration.h"

namespace vt::admin {

using namespace vt::db;
using namespace vt::core;

namespace {

class AdminUsersTest : public test::AdminTest {
 protected:
  void SetUp() override {
    test::AdminTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // Rows left here for a user would count as the account's records and change what the detail
    // and deletion tests see.
    for (const char* table : {"vt_oauth_identities", "vt_item_favorites", "vt_item_comments", "vt_tickets", "vt_orders",
                              "vt_articles", "vt_item_likes"}) {
      exec(std::string("DELETE FROM ") + table);
    }
    // Groups 1 and 2 stay for the fixture's own users. Tests may add others with higher ids, such
    // as the disabled group 5.
    exec("DELETE FROM vt_groups WHERE id > 2");
    exec("UPDATE vt_groups SET status = 1");
  }
  using Screen = void (*)(http::Request&, http::Response&, const MemberContext&);
  http::Response call(Screen screen, const std::string& method, const std::string& target,
                      const std::string& form = "") {
    return serveScreen(screen, ajax(request(method, target, "boss", form)));
  }
  static std::string refusal(const std::string& key) {
    return "{\"message\":\"" + T("handlers.admin_users." + key) + "\",\"success\":false}\n";
  }
  // An unknown id fails the test at this point and yields an empty row.
  Row user(int64_t id) {
    auto r = db->GetRowPrepared("SELECT * FROM vt_users WHERE id = ?", {id});
    EXPECT_TRUE(r && *r) << id;
    return r && *r ? **r : Row{};
  }
  // Asks the store directly, without a screen, and keeps the order in which the rows arrive. Pages
  // count from 1.
  std::vector<int64_t> listedIDs(const std::string& q, int64_t page = 1) {
    auto rows = stores::listAdminUsers(*db, stores::adminUserSearch(q), page);
    EXPECT_TRUE(rows);
    std::vector<int64_t> ids;
    for (const stores::AdminUserEntry& r : rows ? *rows : std::vector<stores::AdminUserEntry>{}) ids.push_back(r.id);
    return ids;
  }
};

TEST_F(AdminUsersTest, SearchAndPaging) {
  addUser(42, "axb", 0);
  addUser(142, "user42", 0);
  addUser(7, "a_b", 0);
  exec("UPDATE vt_users SET email = 'Found@Example.test' WHERE id = 7");
  using V = std::vector<int64_t>;
  // A number above zero is taken as an id alone, so user 142, named "user42", is not found.
  EXPECT_EQ(listedIDs("42"), (V{42}));      // an id, never a name
  EXPECT_EQ(listedIDs("a_b"), (V{42, 7}));  // "_" is a wildcard
  EXPECT_EQ(listedIDs("found@"), (V{7}));   // e-mail
  EXPECT_EQ(listedIDs("0"), (V{}));         // 0 searches names and e-mails
  // An empty search lists everybody, highest id first, including the fixture's users 2 and 1.
  EXPECT_EQ(listedIDs(""), (V{142, 42, 7, 2, 1}));
  EXPECT_EQ(stores::countAdminUsers(*db, stores::adminUserSearch("a_b")).value_or(-1), 2);

  // The ids run from 1000 to 1030. With 30 to a page and the highest first, page 1 ends at 1001
  // and page 2 holds only 1000.
  for (int i = 0; i < 31; ++i) addUser(1000 + i, "bulk" + std::to_string(i), 0);
  EXPECT_EQ(listedIDs("bulk").size(), 30u);
  EXPECT_EQ(listedIDs("bulk", 2), (V{1000}));

  // A page of zero, below zero or blank shows the first page: the newest user is on it and the
  // link leads to page 2.
  for (const char* page : {"0", "-5", ""}) {
    http::Response res =
        serveScreen(adminUsers, request("GET", std::string("/admin/users?q=bulk&page=") + page, "boss"));
    EXPECT_EQ(res.status, 200);
    EXPECT_NE(res.body.find("data-user-row=\"1030\""), std::string::npos) << page;
    EXPECT_NE(res.body.find("/admin/users?page=2&amp;q=bulk"), std::string::npos) << page;
  }
}

TEST_F(AdminUsersTest, EnableAndDisable) {
  // The last argument makes this user an administrator, and one administrator may not switch off
  // another.
  addUser(3, "other_admin", 1);
  struct Case {
    std::string form;
    std::string key;
  } refused[] = {{"_action=disable&user_id=1", "self_op"},
                 {"_action=disable&user_id=0", "self_op"},
                 {"_action=disable&user_id=3", "no_perm"},
                 {"_action=disable&user_id=99", "no_perm"}};
  // Id 0 gets the same answer as one's own account, and the unknown user 99 the same as another
  // administrator.
  for (const Case& c : refused) {
    http::Response res = call(adminUserStatus, "POST", "/admin/users", c.form);
    EXPECT_EQ(res.status, 400) << c.form;
    EXPECT_EQ(res.body, refusal(c.key)) << c.form;
  }
  EXPECT_EQ(call(adminUserStatus, "POST", "/admin/users", "_action=wipe&user_id=2").body, refusal("bad_action"));

  http::Response off = call(adminUserStatus, "POST", "/admin/users", "_action=disable&user_id=2");
  EXPECT_EQ(off.status, 200) << off.body;
  Row member = user(2);
  EXPECT_EQ(toInt64(member.at("status")), 0);
  // Disabling also removes the login token, which ends the member's session.
  EXPECT_TRUE(member.at("login_token").isNull());
  EXPECT_EQ(call(adminUserStatus, "POST", "/admin/users", "_action=enable&user_id=2").status, 200);
  member = user(2);
  EXPECT_EQ(toInt64(member.at("status")), 1);
  EXPECT_TRUE(member.at("login_token").isNull());  // re-enabling does not restore the session

  // Without AJAX the answer is a redirect carrying the message.
  http::Response plain =
      serveScreen(adminUserStatus, request("POST", "/admin/users", "boss", "_action=disable&user_id=2"));
  EXPECT_EQ(plain.status, 302);
  // Searching backwards from position 0 can only match at the start, so this checks the prefix and
  // leaves the message open.
  EXPECT_EQ(plain.headers.get("Location").rfind("/admin/users?flash=", 0), 0u);
  auto log = actionLog();
  // One record for the script request and one for the plain form. The refused attempts on other
  // accounts leave no line for user 2.
  EXPECT_EQ(std::count(log.begin(), log.end(), "user.disable|users|user_id=2 disable"), 2);
}

// A failed read of the account was once answered as "no permission".
TEST_F(AdminUsersTest, AFailedReadOfTheAccountIsAnErrorNotARefusal) {
  // With one column renamed the account cannot be read, though the table and the row are still
  // there. The name is put back before the checks, so the table is whole whatever they find.
  exec("ALTER TABLE vt_users RENAME COLUMN last_ip TO last_ip_gone");
  http::Response res = call(adminUserStatus, "POST", "/admin/users", "_action=disable&user_id=2");
  exec("ALTER TABLE vt_users RENAME COLUMN last_ip_gone TO last_ip");
  EXPECT_EQ(res.status, 500) << res.body;
  EXPECT_NE(res.body, refusal("no_perm"));
  EXPECT_EQ(toInt64(user(2).at("status")), 1);
}

// The deletion refuses with its own message when it cannot tell whether the account still has
// records; the database's text goes to the log only, and the account stays.
TEST_F(AdminUsersTest, AFailedRecordCountRefusesTheDeletionWithItsOwnMessage) {
  exec("RENAME TABLE vt_orders TO vt_orders_gone");
  // The process log goes to stderr, so it is captured around the call and the database's wording
  // can be looked for there.
  testing::internal::CaptureStderr();
  http::Response res = call(adminUserDeleteAPI, "POST", "/admin/users/delete", "user_id=2");
  const std::string processLog = testing::internal::GetCapturedStderr();
  exec("RENAME TABLE vt_orders_gone TO vt_orders");
  EXPECT_EQ(res.status, 500);
  // The body equals the screen's own message in full, so no database text can have slipped into
  // it.
  EXPECT_EQ(res.body, refusal("rel_check_fail"));
  EXPECT_NE(processLog.find("doesn't exist"), std::string::npos) << processLog;
  EXPECT_EQ(toInt64(user(2).at("id")), 2);
}

TEST_F(AdminUsersTest, UpdateRules) {
  addUser(3, "taken", 0);
  exec("UPDATE vt_users SET email = 'taken@example.test' WHERE id = 3");
  // The group exists but is disabled, so "bad_group" below is about its status and not about a
  // missing row.
  exec("INSERT INTO vt_groups (id, slug, name, status) VALUES (5, 'off', 'Off', 0)");
  const std::string base = "user_id=2&username=member&group_id=2&status=1";
  struct Case {
    std::string form;
    int status;
    std::string key;
  } cases[] = {
      {"user_id=0", 400, "bad_param"},
      {"user_id=99&username=x", 404, "not_found"},
      {"user_id=1&username=boss&group_id=1&status=1", 400, "no_edit_admin"},
      {"user_id=2&username=ab&group_id=2&status=1", 400, "bad_username"},
      {base + "&email=not-an-address", 400, "bad_email"},
      {"user_id=2&username=member&group_id=0&status=1", 400, "need_group"},
      {"user_id=2&username=member&group_id=5&status=1", 400, "bad_group"},
      {"user_id=2&username=member&group_id=2&status=2", 400, "bad_status"},
      {"user_id=2&username=taken&group_id=2&status=1", 400, "username_taken"},
      {base + "&email=TAKEN@example.test", 400, "email_taken"},
  };
  for (const Case& c : cases) {
    http::Response res = call(adminUserUpdateAPI, "POST", "/admin/users/update", c.form);
    EXPECT_EQ(res.status, c.status) << c.form;
    EXPECT_EQ(res.body, refusal(c.key)) << c.form;
  }

  // Longer than the 64 characters kept: a long nickname is cut and not refused.
  const std::string longNick(70, 'n');
  http::Response ok =
      call(adminUserUpdateAPI, "POST", "/admin/users/update",
           "user_id=2&username=member&group_id=2&status=0&email=%20Mixed@Example.TEST%20&nickname=" + longNick);
  EXPECT_EQ(ok.status, 200) << ok.body;
  EXPECT_NE(ok.body.find(T("handlers.admin_users.saved")), std::string::npos);
  Row member = user(2);
  // The address is stored without outer spaces and in lower case.
  EXPECT_EQ(toString(member.at("email")), "mixed@example.test");
  EXPECT_EQ(toString(member.at("nickname")), std::string(64, 'n'));
  EXPECT_EQ(toInt64(member.at("status")), 0);
  // Saving with status 0 ends the session, just as the separate disable action does.
  EXPECT_TRUE(member.at("login_token").isNull());

  // The save above removed the token, so one is put back by hand to see whether a save with status
  // 1 leaves it alone.
  exec("UPDATE vt_users SET login_token = 'signed-in', token_expire_at = 4102444800 WHERE id = 2");
  ASSERT_EQ(call(adminUserUpdateAPI, "POST", "/admin/users/update", base + "&email=&nickname=%20").status, 200);
  member = user(2);
  // An empty e-mail is stored as null, not as an empty string, and a blank nickname falls back to
  // the username.
  EXPECT_TRUE(member.at("email").isNull());
  EXPECT_EQ(toString(member.at("nickname")), "member");
  EXPECT_EQ(toString(member.at("login_token")), "signed-in") << "an enabled account's save ended its session";
  EXPECT_EQ(toInt64(member.at("token_expire_at")), 4102444800);
}

TEST_F(AdminUsersTest, DetailAndDelete) {
  addUser(3, "fan", 0);
  addUser(4, "writer", 0);
  addUser(5, "sso", 0);
  // User 3's favourite is a record that blocks deletion. User 4 has an article, a vote and a
  // sign-in identity, user 5 only an identity; none of these block it.
  exec("INSERT INTO vt_item_favorites (user_id, item_id, created_at) VALUES (3, 1, 1)");
  exec("INSERT INTO vt_articles (user_id, title) VALUES (4, 'a')");
  exec("INSERT INTO vt_item_likes (user_id, item_id, created_at) VALUES (4, 1, 1)");
  exec("INSERT INTO vt_oauth_identities (provider, subject, user_id) VALUES ('idp', 'sub-5', 5), ('idp', 'sub-4', 4)");

  http::Response detail = call(adminUserDetailAPI, "GET", "/admin/users/detail?id=3");
  EXPECT_EQ(detail.status, 200);
  // The single favourite gives the count of 1, and any record at all makes can_delete false.
  EXPECT_NE(detail.body.find("\"refs_count\":1"), std::string::npos) << detail.body;
  EXPECT_NE(detail.body.find("\"can_delete\":false"), std::string::npos);
  EXPECT_NE(detail.body.find("\"groups\":[{\"id\":1"), std::string::npos);
  http::Response own = call(adminUserDetailAPI, "GET", "/admin/users/detail?id=1");
  // The administrator's own account can be looked at here but not edited.
  EXPECT_NE(own.body.find("\"can_edit\":false"), std::string::npos);
  EXPECT_NE(own.body.find("\"is_admin_role\":true"), std::string::npos);
  // Text that is no number is a bad parameter, while a proper id without an account is a 404.
  EXPECT_EQ(call(adminUserDetailAPI, "GET", "/admin/users/detail?id=x").body, refusal("bad_param"));
  EXPECT_EQ(call(adminUserDetailAPI, "GET", "/admin/users/detail?id=99").status, 404);

  // Id 0 is again treated like one's own account. User 3 is refused because of the favourite.
  struct Case {
    std::string id;
    int status;
    std::string key;
  } refused[] = {
      {"1", 400, "self_delete"}, {"0", 400, "self_delete"}, {"99", 404, "not_found"}, {"3", 400, "has_data"}};
  for (const Case& c : refused) {
    http::Response res = call(adminUserDeleteAPI, "POST", "/admin/users/delete", "user_id=" + c.id);
    EXPECT_EQ(res.status, c.status) << c.id;
    EXPECT_EQ(res.body, refusal(c.key)) << c.id;
  }
  // User 6 has no records, so the administrator role alone is what stops the deletion.
  addUser(6, "second_admin", 1);
  EXPECT_EQ(call(adminUserDeleteAPI, "POST", "/admin/users/delete", "user_id=6").body, refusal("no_delete_admin"));

  // Articles and votes do not block; the sign-in identities go with the account.
  for (const char* id : {"4", "5"}) {
    http::Response res = call(adminUserDeleteAPI, "POST", "/admin/users/delete", std::string("user_id=") + id);
    EXPECT_EQ(res.status, 200) << id << res.body;
  }
  EXPECT_EQ(toInt64(*db->GetOnePrepared("SELECT COUNT(*) FROM vt_users WHERE id IN (4, 5)")), 0);
  EXPECT_EQ(toInt64(*db->GetOnePrepared("SELECT COUNT(*) FROM vt_oauth_identities")), 0);
  // The article outlives its author and keeps the deleted user's id, so code that reads articles
  // must cope with an author who no longer exists.
  EXPECT_EQ(toInt64(*db->GetOnePrepared("SELECT COUNT(*) FROM vt_articles WHERE user_id = 4")), 1);
  auto log = actionLog();
  EXPECT_NE(std::find(log.begin(), log.end(), "user.delete|users|user_id=5"), log.end());
}

TEST(AdminUserDetailFormatTest, BlankAddressesAndFailedCount) {
  // Formats a hand-made entry with no database involved. The addresses and times left out or blank
  // come out as empty strings, and the username is trimmed.
  stores::AdminUserEntry row{
      .id = 9, .username = " u ", .nickname = "n", .status = 1, .groupID = 2, .groupName = "G", .lastIP = " "};
  Map d = adminUserFormatDetail(row, -1, 1, "en");
  EXPECT_EQ(toString(d.at("username")), "u");
  EXPECT_EQ(toString(d.at("email")), "");
  EXPECT_EQ(toString(d.at("reg_ip_geo")), "");
  EXPECT_EQ(toString(d.at("last_ip")), "");
  EXPECT_EQ(toString(d.at("reg_time_str")), "");
  // A count of -1 stands for one that failed. It is passed on as it is and forbids deletion, so an
  // unknown number is never treated as zero.
  EXPECT_EQ(toInt64(d.at("refs_count")), -1);
  EXPECT_FALSE(d.at("can_delete").asBool());
  EXPECT_TRUE(d.at("can_edit").asBool());
  // Pins the number of fields in the answer: adding or dropping one means changing this number
  // too.
  EXPECT_EQ(d.size(), 18u);
}

}  // namespace
}  // namespace vt::admin

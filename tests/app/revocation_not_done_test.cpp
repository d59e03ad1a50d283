// Taking access away when the database does not take the change: a sign-out, a password change
// (which ends the member's other sessions), a ban from the list, a disable and a group move from
// the edit form, and a deletion, each while another client holds the member's row past the lock
// wait and while the database takes no writes. None is reported done: each answers 503 with
// Retry-After in its own form, sets no cookie and changes nothing, and the member's session, still
// live, is what the reply said. A sign-out says in so many words that it did not complete, and can
// be tried again with the cookies it kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "app/route_table_fixture.h"
#include "db/database.h"
#include "platform/http/escape.h"
#include "services/passwords/password_hash.h"
#include "support/read_only_database.h"

namespace vt {

using namespace core;

namespace {

constexpr int64_t kNoRightsGroup = 9;  // an enabled group holding no right
constexpr const char* kMemberPassword = "Right-password-1";

enum class Refusal { HeldRow, ReadOnly };

// One revocation as the back office's or the member's browser (or a script) sends it.
struct RevocationCase {
  const char* name;
  const char* method;
  const char* target;
  const char* user;
  std::string form;
  bool ajax;
  const char* headingKey;  // what heads the reply: the sign-out's own words, else the general title
};

class RevocationNotDoneTest : public test::RouteTableTest {
 protected:
  RevocationNotDoneTest() { lockWaitSeconds = 1; }

  void SetUp() override {
    test::RouteTableTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    exec(
        "INSERT IGNORE INTO vt_groups (id, slug, name, description, categories_scope_mode, status, sort_order, "
        "created_at, updated_at) VALUES (?, 'bare', 'Bare', '', 1, 1, 9, 1, 1)",
        {kNoRightsGroup});
    auto hash = services::HashPassword(kMemberPassword);
    ASSERT_TRUE(hash);
    exec("UPDATE vt_users SET password = ? WHERE id = ?", {*hash, kMemberID});
  }

  http::Response send(const RevocationCase& c) {
    http::Request req = request(c.method, c.target, c.user, c.form);
    if (c.ajax) req = ajax(std::move(req));
    LocaleBinding bound("en");
    return serve(std::move(req));
  }

  // Everything of the member's row that grants access, or "gone".
  std::string memberAccess() {
    auto row = db->GetOnePrepared(
        "SELECT CONCAT_WS('|', status, role, group_id, password, COALESCE(login_token, '-'), "
        "COALESCE(token_expire_at, '-')) FROM vt_users WHERE id = ?",
        {kMemberID});
    EXPECT_TRUE(row) << (row ? "" : row.error().message);
    return row && !row->isNull() ? db::toString(*row) : std::string("gone");
  }

  bool memberSignedIn() { return serve(request("GET", "/api/user/follow/status?user_id=1", "member")).status == 200; }

  // Runs what while the database refuses the change as `how` says.
  void whileRefused(Refusal how, const std::function<void()>& what) {
    if (how == Refusal::ReadOnly) {
      test::ReadOnlyDatabase readOnly(db->pool());
      ASSERT_TRUE(readOnly.refusing());
      what();
      return;
    }
    auto holderPool = db->pool()->alike({.maxOpen = 1, .maxIdle = 1});
    auto holder = holderPool->acquire();
    ASSERT_TRUE(holder) << holder.error().message;
    ASSERT_TRUE((*holder)->exec("START TRANSACTION", {}));
    auto held = (*holder)->query("SELECT id FROM vt_users WHERE id = ? FOR UPDATE", {kMemberID});
    ASSERT_TRUE(held) << held.error().message;
    what();
    ASSERT_TRUE((*holder)->exec("ROLLBACK", {}));
  }

  // While the database refuses the change as `how` says: the reply says the revocation was not
  // done, as every write says a database busy or out, and the member is as they were.
  void expectNotDone(const RevocationCase& c, Refusal how) {
    SCOPED_TRACE(std::string(c.name) + (how == Refusal::HeldRow ? ", the member's row held" : ", read-only"));
    const std::string before = memberAccess();
    ASSERT_TRUE(memberSignedIn());
    const http::Response res = send(c);

    LocaleBinding bound("en");
    const std::string why = T(how == Refusal::HeldRow ? "database_busy_message" : "database_read_only_message");
    EXPECT_EQ(res.status, 503) << res.headers.get("Location") << " " << res.body.substr(0, 300);
    EXPECT_EQ(res.headers.get("Retry-After"), how == Refusal::HeldRow ? "5" : "30");
    EXPECT_FALSE(res.headers.has("Set-Cookie")) << "the reply changed the browser's session";
    EXPECT_EQ(res.headers.get("Content-Type").starts_with("application/json"), c.ajax);
    if (c.ajax) {
      const std::string message = test::jsonMember(res.body, "message");
      EXPECT_EQ(message, c.headingKey ? Tf("not_done_message", T(c.headingKey), why) : why);
      EXPECT_EQ(test::jsonMember(res.body, "success"), "false");
    } else {
      EXPECT_NE(res.body.find(T(c.headingKey ? c.headingKey : "site_unavailable_title")), std::string::npos)
          << res.body.substr(0, 600);
      EXPECT_NE(res.body.find(http::htmlEscape(why)), std::string::npos) << res.body.substr(0, 600);
    }
    EXPECT_EQ(memberAccess(), before) << "the database took part of the change";
    EXPECT_TRUE(memberSignedIn()) << "the member's session ended";
  }
};

std::string postedForm(std::initializer_list<std::pair<std::string, std::string>> fields) {
  http::Values form;
  for (const auto& [name, value] : fields) form.add(name, value);
  return form.encode();
}

std::string editForm(int64_t groupID, int status) {
  return postedForm({{"user_id", "2"},
                     {"username", "member"},
                     {"nickname", "member"},
                     {"group_id", std::to_string(groupID)},
                     {"status", std::to_string(status)}});
}

TEST_F(RevocationNotDoneTest, NoRevocationTheDatabaseDidNotTakeIsReportedDone) {
  const RevocationCase cases[] = {
      {"sign-out", "POST", "/logout", "member", "", false, "logout_not_done"},
      {"sign-out by a script", "POST", "/logout", "member", "", true, "logout_not_done"},
      {"password change", "POST", "/user/security", "member",
       postedForm({{"old_password", kMemberPassword},
                   {"new_password", "New-password-2"},
                   {"new_password2", "New-password-2"}}),
       false, nullptr},
      {"ban from the list", "POST", "/admin/users", "boss", "_action=disable&user_id=2", false, nullptr},
      {"disable in the edit form", "POST", "/admin/users/update", "boss", editForm(2, 0), true, nullptr},
      {"move to a group without rights", "POST", "/admin/users/update", "boss", editForm(kNoRightsGroup, 1), true,
       nullptr},
      {"deletion", "POST", "/admin/users/delete", "boss", "user_id=2", true, nullptr},
  };
  for (Refusal how : {Refusal::HeldRow, Refusal::ReadOnly}) {
    whileRefused(how, [&] {
      for (const RevocationCase& c : cases) expectNotDone(c, how);
    });
  }
}

// The sign-out that did not complete kept the cookies; with them the member signs out once the
// database takes it, and the cookie is refused from then on.
TEST_F(RevocationNotDoneTest, ASignOutNotDoneCanBeTriedAgainWithTheCookiesItKept) {
  const RevocationCase signOut{"sign-out", "POST", "/logout", "member", "", false, "logout_not_done"};
  http::Response failed;
  whileRefused(Refusal::HeldRow, [&] { failed = send(signOut); });
  ASSERT_EQ(failed.status, 503);
  EXPECT_NE(failed.body.find("href=\"/logout\""), std::string::npos)
      << "the page's retry does not lead back to the sign-out: " << failed.body.substr(0, 600);

  http::Response done = send(signOut);
  EXPECT_EQ(done.status, 302);
  EXPECT_TRUE(std::ranges::any_of(done.headers.all(), [](const auto& header) {
    return header.first == "Set-Cookie" && header.second.starts_with("vt_token=;");
  })) << "the cookies were not cleared";
  EXPECT_FALSE(memberSignedIn()) << "the cookie still signs in after the sign-out";
}

}  // namespace
}  // namespace vt

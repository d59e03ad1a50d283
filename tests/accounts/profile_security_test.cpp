// The profile page (display name, user name and e-mail with their 30-day cool-down) and the
// password change, which signs out every other browser.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>

#include "accounts/login.h"
#include "accounts/profile_page.h"
#include "accounts/security_page.h"
#include "accounts_fixture.h"
#include "core/session/session_user.h"
#include "support/request_context.h"

namespace vt::accounts {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Seconds in a day, the unit of the Unix timestamps in profile_identity_changed_at: 29 days back
// is 29 * 86400 = 2505600 seconds before now.
constexpr int64_t kDay = 86400;

// Starts each test with alice signed in through the real login handler, so the tests exercise the
// same cookies a browser would hold. The two form helpers return the redirect target, whose query
// carries the outcome.
class ProfileSecurity : public test::AccountsTest {
 protected:
  void SetUp() override {
    AccountsTest::SetUp();
    // A skip or a fatal failure in the base SetUp returns only from that function. Without this
    // check alice would be added with the fixture not ready.
    if (IsSkipped() || HasFatalFailure()) return;
    id = addUser("alice", "Secret-pass-1", 0, 1, "alice@example.org");
    http::Values form;
    form.add("username", "alice");
    form.add("password", "Secret-pass-1");
    // The answer is sent in lower case against a captcha opened in capitals, so the login also
    // depends on the captcha ignoring case.
    form.add("captcha_key", openCaptcha("AB7K"));
    form.add("captcha", "ab7k");
    ASSERT_EQ(send(HandleLoginPost, request("POST", "/login", form.encode())).status, 302);
    // The 302 alone does not prove a login, so the cookies are resolved to a user before any test
    // relies on them.
    ASSERT_TRUE(test::signedInUser(browser.request()));
  }

  // Success and refusal both answer 302, so only the returned Location tells them apart. The
  // default password is alice's own: a test that is not about the password gets past that check
  // without naming it.
  std::string saveProfile(const std::string& username, const std::string& email, const std::string& nickname,
                          const std::string& currentPassword = "Secret-pass-1") {
    http::Response res =
        send(HandleUserProfilePost, request("POST", "/user/profile",
                                            test::encodeForm({{"username", username},
                                                              {"email", email},
                                                              {"nickname", nickname},
                                                              {"current_password", currentPassword}})));
    EXPECT_EQ(res.status, 302);
    return res.headers.get("Location");
  }

  // The default "\x01" is a marker for "repeat the new password". An empty string could not serve,
  // because it is itself a possible wrong repeat.
  std::string changePassword(const std::string& oldPassword, const std::string& newPassword,
                             const std::string& again = "\x01") {
    http::Response res = send(HandleUserSecurityPost,
                              request("POST", "/user/security",
                                      test::encodeForm({{"old_password", oldPassword},
                                                        {"new_password", newPassword},
                                                        {"new_password2", again == "\x01" ? newPassword : again}})));
    EXPECT_EQ(res.status, 302);
    return res.headers.get("Location");
  }

  // Writes the stamp straight into alice's row, so a test can stand anywhere in the cool-down
  // without waiting. It returns void because ASSERT_TRUE needs that, and it works only after SetUp
  // has set id.
  void identityChangedDaysAgo(int64_t days) {
    ASSERT_TRUE(db->UpdatePrepared("UPDATE vt_users SET profile_identity_changed_at = ? WHERE id = ?",
                                   {static_cast<int64_t>(std::time(nullptr)) - days * kDay, id}));
  }

  // Alice's row id. It still finds her after a rename, when a lookup by "alice" no longer would.
  int64_t id = 0;
};

TEST_F(ProfileSecurity, DisplayNameAlwaysChangesAndIsCut) {
  // One day is well inside the cool-down, so a save taken for an identity change would be refused.
  // It also gives a stamp other than zero to compare with afterwards.
  identityChangedDaysAgo(1);
  const int64_t changedAt = toInt64(user("alice")["profile_identity_changed_at"]);
  // The address differs from the stored one only in case and a trailing space, and 70 letters are
  // sent to show the cut to 64.
  EXPECT_EQ(saveProfile("alice", "ALICE@example.org ", std::string(70, 'n')), "/user/profile?ok=1")
      << "a change of letter case in the e-mail is no identity change";
  Row row = user("alice");
  EXPECT_EQ(toString(row["nickname"]), std::string(64, 'n'));
  EXPECT_EQ(toInt64(row["profile_identity_changed_at"]), changedAt) << "the cool-down did not restart";
  EXPECT_EQ(saveProfile("alice", "alice@example.org", "", ""), "/user/profile?ok=1")
      << "the display name needs no password";
  EXPECT_EQ(toString(user("alice")["nickname"]), std::string(64, 'n')) << "an empty name keeps the stored one";

  // With both codes in the query the success box is shown. The user name field is read-only
  // because the stamp is one day old.
  http::Response page = send(HandleUserProfilePage, request("GET", "/user/profile?ok=1&err=cooldown"));
  EXPECT_EQ(page.status, 200);
  EXPECT_THAT(page.body, HasSubstr("profile-ok"));
  EXPECT_THAT(page.body, HasSubstr(R"(name="username" maxlength="32" autocomplete="username" value="alice" readonly)"));
  // A code the page does not know shows no error box, so the query cannot make an arbitrary
  // message appear.
  EXPECT_THAT(send(HandleUserProfilePage, request("GET", "/user/profile?err=nonsense")).body,
              Not(HasSubstr("profile-err")));
}

// A failed read of the signed-in member's own record is a logged 500, not a trip to the sign-in page.
TEST_F(ProfileSecurity, FailedProfileReadIsAnError) {
  // The user is resolved on this request before the column is renamed. That shows the session was
  // good, so the 500 belongs to the read that comes later.
  http::Request req = withContext(request("GET", "/user/profile"));
  ASSERT_TRUE(requestContext(req)->user()) << "signed in before the read fails";
  // Renaming the column makes a query that names it fail while the database itself stays
  // reachable. The name is put back before the results are checked.
  ASSERT_TRUE(db->UpdatePrepared("ALTER TABLE vt_users RENAME COLUMN profile_identity_changed_at TO changed_gone"));
  http::Response res;
  {
    LocaleBinding bound("en");
    test::callHandler(HandleUserProfilePage, req, res);
  }
  ASSERT_TRUE(db->UpdatePrepared("ALTER TABLE vt_users RENAME COLUMN changed_gone TO profile_identity_changed_at"));
  EXPECT_EQ(res.status, 500);
  EXPECT_EQ(res.headers.get("Location"), "");
}

TEST_F(ProfileSecurity, IdentityChecksInOrder) {
  addUser("bob", "Secret-pass-2", 0, 1, "bob@example.org");
  struct Case {
    const char* username;
    const char* email;
    const char* location;
  } cases[] = {
      {"a!", "alice@example.org", "/user/profile?err=user"},
      {"alice2", "", "/user/profile?err=emailreq"},
      {"alice2", "not-an-address", "/user/profile?err=email"},
      {"bob", "alice@example.org", "/user/profile?err=taken"},
      {"alice", " BOB@example.org", "/user/profile?err=emailtaken"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.username);
    EXPECT_EQ(saveProfile(c.username, c.email, "Al"), c.location);
  }
  EXPECT_EQ(toString(user("alice")["nickname"]), "Nick") << "nothing is written when a check fails";

  // The two sides of the limit: 29 days is refused and exactly 30 is accepted. The clock can only
  // move on between the stamp and the check, so the 30-day case cannot fall short.
  identityChangedDaysAgo(29);
  EXPECT_EQ(saveProfile("alice_new", "alice@example.org", "Al"), "/user/profile?err=cooldown");
  identityChangedDaysAgo(30);
  EXPECT_EQ(saveProfile("alice_new", "alice@example.org", "Al"), "/user/profile?ok=1");
  // The same cookies must now lead to the new name. The rename has also set a fresh stamp, which
  // is why the page below shows the name read-only again.
  auto signedIn = test::signedInUser(browser.request());
  ASSERT_TRUE(signedIn) << "the renamed member stays signed in";
  EXPECT_EQ(signedIn->Username, "alice_new");
  EXPECT_THAT(send(HandleUserProfilePage, request("GET", "/user/profile")).body,
              HasSubstr(R"(value="alice_new" readonly)"))
      << "the next change waits 30 days";
}

// A session alone (a borrowed browser, a stolen cookie) cannot move the account's name or address.
TEST_F(ProfileSecurity, IdentityChangeNeedsTheCurrentPassword) {
  struct Case {
    const char* name;
    const char* username;
    const char* email;
    const char* password;
  } cases[] = {
      {"new name, no password", "mallory", "alice@example.org", ""},
      {"new name, wrong password", "mallory", "alice@example.org", "Secret-pass-2"},
      {"new address, wrong password", "alice", "mallory@example.org", "secret-pass-1"},
      {"new address, password with a space", "alice", "mallory@example.org", " Secret-pass-1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(saveProfile(c.username, c.email, "Mal", c.password), "/user/profile?err=password") << c.name;
  }
  Row row = user("alice");
  EXPECT_EQ(toString(row["email"]), "alice@example.org");
  EXPECT_EQ(toString(row["nickname"]), "Nick") << "a refused change writes nothing";
  // A refused attempt must not start the cool-down either, or wrong guesses could lock the owner
  // out of a change.
  EXPECT_EQ(toInt64(row["profile_identity_changed_at"]), 0);

  http::Response page = send(HandleUserProfilePage, request("GET", "/user/profile?err=password"));
  EXPECT_THAT(page.body, HasSubstr(R"(name="current_password" type="password")"));
  EXPECT_THAT(page.body, HasSubstr("profile-err"));

  EXPECT_EQ(saveProfile("alice", "alice.new@example.org", "Al"), "/user/profile?ok=1");
  EXPECT_EQ(toString(user("alice")["email"]), "alice.new@example.org");
  // The address change just above restarted the cool-down. Moving the stamp 31 days back leaves
  // the wrong password as the only reason for a refusal.
  identityChangedDaysAgo(31);
  EXPECT_EQ(saveProfile("alice2", "alice.new@example.org", "Al", "wrong"), "/user/profile?err=password");
  EXPECT_EQ(toString(user("alice")["username"]), "alice");
}

// Each row gives the repeat explicitly, so the marker default of changePassword is not used. The
// "policy" rows are a common password and one of 73 bytes, both with the right old password and a
// matching repeat.
TEST_F(ProfileSecurity, PasswordChangeOutcomes) {
  struct Case {
    const char* oldPassword;
    std::string newPassword;
    std::string again;
    const char* code;
  } cases[] = {
      {"Secret-pass-1", "abc", "abc", "short"},
      {"Secret-pass-1", "Another-1", "Another-2", "mismatch"},
      {"wrong-password", "Another-1", "Another-1", "old"},
      {"", "Another-1", "Another-1", "old"},
      {"Secret-pass-1", "password", "password", "policy"},
      {"Secret-pass-1", std::string(73, 'x'), std::string(73, 'x'), "policy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(changePassword(c.oldPassword, c.newPassword, c.again), std::string("/user/security?pwd=") + c.code);
  }
  http::Response shown = send(HandleUserSecurityPage, request("GET", "/user/security?pwd=policy"));
  EXPECT_THAT(shown.body, HasSubstr("pwd-err"));
  EXPECT_THAT(send(HandleUserSecurityPage, request("GET", "/user/security?pwd=zzz")).body, Not(HasSubstr("pwd-err")));
}

TEST_F(ProfileSecurity, ChangedPasswordRefusesTheOldCookie) {
  // The copy is taken before the change, so it keeps the old cookies while send stores the new
  // ones in browser only.
  test::Browser stolen = browser;  // another browser holding the same login
  EXPECT_EQ(changePassword("Secret-pass-1", "Brand-new-pass-9"), "/user/security?pwd=ok");
  EXPECT_FALSE(test::signedInUser(stolen.request())) << "the old token stops working at once";
  ASSERT_TRUE(test::signedInUser(browser.request())) << "this browser got the new cookies";
  EXPECT_TRUE(CheckPasswordHash("Brand-new-pass-9", toString(user("alice")["password"])));
  EXPECT_THAT(send(HandleUserSecurityPage, request("GET", "/user/security?pwd=ok")).body, HasSubstr("pwd-ok"));
}

}  // namespace
}  // namespace vt::accounts

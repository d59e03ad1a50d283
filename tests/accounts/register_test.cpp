/*
 * The tests post the registration form to HandleRegisterPost, read the outcome from the redirect's
 * query, and then check the vt_users row or the page that HandleRegisterPage shows next.
 * postRegister begins with a form that would succeed and lays a test's changes over it, so each
 * test names only the fields that matter to it. The fixture's browser links a refused post to the
 * page that follows, which is how typed values can come back once.
 */
#include "accounts/register.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "accounts_fixture.h"

namespace vt::accounts {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;

namespace {

using ::testing::MatchesRegex;

class AccountsRegister : public test::AccountsTest {
 protected:
  // Opens a fresh captcha for every post, so that a case fails for the field it changes and not
  // for a captcha used before.
  http::Response postRegister(std::initializer_list<std::pair<std::string, std::string>> changes) {
    http::Values form;
    form.add("username", "newbie_1");
    form.add("email", "newbie@example.org");
    form.add("password", "Good-pass-77");
    form.add("password2", "Good-pass-77");
    form.add("captcha_key", openCaptcha("Q9W2"));
    form.add("captcha", "q9w2");
    // The changes go in last, so a case can replace any field, even the captcha key opened just
    // above.
    for (const auto& [k, v] : changes) form.set(k, v);
    return send(HandleRegisterPost, request("POST", "/register", form.encode()));
  }
};

TEST_F(AccountsRegister, NewAccountIsStoredAndNotSignedIn) {
  // Spaces around both fields and capitals in the address are sent on purpose: the row must be
  // found as newbie_1 and hold the address trimmed and in lower case.
  http::Response res = postRegister({{"username", " newbie_1 "}, {"email", "  NewBie@Example.ORG "}});
  EXPECT_EQ(res.status, 302);
  EXPECT_EQ(res.headers.get("Location"), "/login?ok=1");
  EXPECT_TRUE(browser.empty());

  Row row = user("newbie_1");
  ASSERT_FALSE(row.empty());
  EXPECT_EQ(toString(row["email"]), "newbie@example.org");
  EXPECT_EQ(toInt64(row["group_id"]), 2);
  EXPECT_EQ(toInt64(row["role"]), 0);
  EXPECT_EQ(toInt64(row["status"]), 1);
  // "User" and six characters from a set without the look-alikes I, O, l, o, 0 and 1.
  EXPECT_THAT(toString(row["nickname"]), MatchesRegex("User[A-HJ-NP-Za-km-np-z2-9]{6}"));
  EXPECT_TRUE(CheckPasswordHash("Good-pass-77", toString(row["password"])));
  // clientAddr is host:port and only the part before the first colon is stored.
  EXPECT_EQ(toString(row["reg_ip"]), clientAddr.substr(0, clientAddr.find(':')));
  EXPECT_EQ(toString(row["last_ip"]), toString(row["reg_ip"]));
  const int64_t now = toInt64(row["reg_time"]);
  EXPECT_GT(now, 0);
  // All the time columns must hold the same second, so one clock value has to serve the whole
  // insert.
  for (const char* column : {"last_time", "created_at", "updated_at"}) EXPECT_EQ(toInt64(row[column]), now) << column;
}

// Some rows break two rules to fix the order of the checks: a wrong captcha wins over the user
// name "x", the name "ab" over an empty address, and a bad address over the password "x".
TEST_F(AccountsRegister, RefusalsInOrder) {
  addUser("taken_name", "Whatever-1", 0, 1, " Taken@Example.org");
  struct Case {
    const char* name;
    std::initializer_list<std::pair<std::string, std::string>> changes;
    const char* code;
  };
  const Case cases[] = {
      {"wrong captcha", {{"captcha", "nope"}, {"username", "x"}}, "captcha"},
      {"missing captcha", {{"captcha_key", ""}}, "captcha"},
      {"short user name", {{"username", "ab"}, {"email", ""}}, "user"},
      {"user name with a dot", {{"username", "a.b.c"}}, "user"},
      {"user name too long", {{"username", std::string(33, 'a')}}, "user"},
      {"no e-mail", {{"email", "  "}}, "emailreq"},
      {"bad e-mail", {{"email", "not-an-address"}, {"password", "x"}}, "email"},
      {"e-mail too long", {{"email", std::string(120, 'a') + "@example.org"}}, "email"},
      {"short password", {{"password", "12345"}, {"password2", "12345"}}, "pwdlen"},
      {"passwords differ", {{"password2", "Good-pass-78"}}, "pwd2"},
      {"common password", {{"password", "password"}, {"password2", "password"}}, "pwdpolicy"},
      {"password over 72 bytes",
       {{"password", std::string(73, 'k')}, {"password2", std::string(73, 'k')}},
       "pwdpolicy"},
      {"user name taken", {{"username", "taken_name"}}, "taken"},
      {"e-mail taken in another case", {{"email", "TAKEN@example.org"}}, "emailtaken"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    http::Response res = postRegister(c.changes);
    EXPECT_EQ(res.status, 302);
    EXPECT_EQ(res.headers.get("Location"), std::string("/register?err=") + c.code);
  }
  // Only taken_name is there, so none of the refused forms left a row.
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_users"), 1);
}

TEST_F(AccountsRegister, ARefusedFormComesBackWithWhatWasTyped) {
  for (const auto& [change, field] : std::initializer_list<std::pair<std::pair<std::string, std::string>, std::string>>{
           {{"password2", "Other-pass-78"}, "reg-password"}, {{"captcha", "nope"}, "auth-captcha"}}) {
    SCOPED_TRACE(change.first);
    // A new browser for each round, so that the values kept from the round before cannot make this
    // one pass.
    browser = test::Browser();
    postRegister({change});
    http::Response page = send(HandleRegisterPage, request("GET", "/register?err=x"));
    EXPECT_THAT(page.body, ::testing::HasSubstr("value=\"newbie_1\""));
    EXPECT_THAT(page.body, ::testing::HasSubstr("value=\"newbie@example.org\""));
    EXPECT_THAT(page.body, ::testing::Not(::testing::HasSubstr("Good-pass-77")));
    EXPECT_THAT(page.body, ::testing::Not(::testing::HasSubstr("q9w2")));
    // Once shown, the values are gone: a later visit starts blank.
    http::Response again = send(HandleRegisterPage, request("GET", "/register"));
    EXPECT_THAT(again.body, ::testing::Not(::testing::HasSubstr("newbie_1")));
  }
  postRegister({{"password2", "Other-pass-78"}});
  // The error code decides which field is marked: pwd2 belongs to the repeated password.
  http::Response marked = send(HandleRegisterPage, request("GET", "/register?err=pwd2"));
  EXPECT_THAT(marked.body, ::testing::HasSubstr("id=\"reg-password2\" name=\"password2\" type=\"password\" "
                                                "autocomplete=\"new-password\" minlength=\"6\" required "
                                                "aria-invalid=\"true\""));
}

// Four characters of three bytes and two of one byte: 14 bytes in UTF-8 but exactly 6 code points,
// the smallest length allowed.
TEST_F(AccountsRegister, SixCharactersCountAsCodePoints) {
  EXPECT_EQ(postRegister({{"password", "密码密码ab"}, {"password2", "密码密码ab"}}).headers.get("Location"),
            "/login?ok=1");
}

TEST_F(AccountsRegister, ClosedRegistration) {
  Config config;
  config.app.registerEnabled = false;
  useConfig(config);
  // The form is otherwise valid, so the closed registration is the only reason to refuse it.
  EXPECT_EQ(postRegister({}).headers.get("Location"), "/register?err=disabled");
  http::Response page = send(HandleRegisterPage, request("GET", "/register"));
  EXPECT_EQ(page.status, 200) << "the form is still shown";
}

}  // namespace
}  // namespace vt::accounts

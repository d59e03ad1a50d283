/*
 * Drives the sign-in and sign-out handlers with form posts and checks where they redirect, which
 * cookies they set and what the user row holds afterwards. The fixture's browser keeps cookies
 * from one request to the next, so a test signs in by posting the form and then asks whether the
 * browser's next request belongs to a user. Users are added, and a special configuration put in
 * place, before the first post that depends on them. Failed sign-ins add up within a test, which
 * the throttling tests rely on and the others stay below.
 */
#include "accounts/login.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>

#include "accounts/logout.h"
#include "accounts_fixture.h"
#include "core/session/session_user.h"
#include "support/request_context.h"

namespace vt::accounts {

using namespace vt::db;
using namespace vt::core;

namespace {

using test::encodeForm;
using ::testing::HasSubstr;
using ::testing::Not;

class AccountsLogin : public test::AccountsTest {
 protected:
  // Builds a complete form with a fresh captcha, so a test names only what differs. The captcha is
  // opened as AB7K and answered as ab7k, which makes each successful sign-in also show that case
  // does not matter.
  http::Response postLogin(const std::string& username, const std::string& password,
                           std::initializer_list<std::pair<std::string, std::string>> extra = {},
                           bool withCaptcha = true) {
    http::Values form;
    form.add("username", username);
    form.add("password", password);
    if (withCaptcha) {
      form.add("captcha_key", openCaptcha("AB7K"));
      form.add("captcha", "ab7k");
    }
    // The extra fields go in last and through set, so {"captcha", "ZZZZ"} takes the place of the
    // right answer instead of standing beside it.
    for (const auto& [k, v] : extra) form.set(k, v);
    return send(HandleLoginPost, request("POST", "/login", form.encode()));
  }
};

struct SignInCase {
  const char* name;
  const char* username;  // typed into the form
  const char* password;
  std::initializer_list<std::pair<std::string, std::string>> extra;
  const char* location;
  bool signedIn;
};

TEST_F(AccountsLogin, SignInOutcomes) {
  addUser("alice", "s3cret-pass", 0, 1, "Alice@Example.org");
  addUser("boss", "s3cret-pass", 1);
  addUser("sleepy", "s3cret-pass", 0, 0);
  // Where a sign-in leads depends on the return path first and the account second: a local path is
  // followed, anything that could leave the site is dropped for /user or, for an administrator,
  // /admin. A wrong password loses the return path, a wrong captcha carries it along
  // percent-encoded.
  const SignInCase cases[] = {
      {"good password", "alice", "s3cret-pass", {}, "/user", true},
      {"by e-mail as stored", "Alice@Example.org", "s3cret-pass", {}, "/user", true},
      {"name with spaces around", "  alice ", "s3cret-pass", {}, "/user", true},
      {"administrator", "boss", "s3cret-pass", {}, "/admin", true},
      {"return path", "alice", "s3cret-pass", {{"redirect", "/user/profile?tab=1"}}, "/user/profile?tab=1", true},
      {"protocol-relative return path ignored",
       "alice",
       "s3cret-pass",
       {{"redirect", "//evil.example/"}},
       "/user",
       true},
      {"absolute return path ignored", "boss", "s3cret-pass", {{"redirect", "https://evil.example/"}}, "/admin", true},
      {"backslash return path ignored", "alice", "s3cret-pass", {{"redirect", "/\\evil.example"}}, "/user", true},
      {"wrong password", "alice", "wrong-pass", {}, "/login?err=1", false},
      {"wrong password drops the return path", "alice", "wrong-pass", {{"redirect", "/user/x"}}, "/login?err=1", false},
      {"unknown user", "nobody", "s3cret-pass", {}, "/login?err=1", false},
      {"disabled account", "sleepy", "s3cret-pass", {}, "/login?err=1", false},
      {"empty password", "alice", "", {}, "/login?err=1", false},
      {"wrong captcha", "alice", "s3cret-pass", {{"captcha", "ZZZZ"}}, "/login?err=captcha", false},
      {"wrong captcha keeps the return path",
       "alice",
       "s3cret-pass",
       {{"captcha", "x"}, {"redirect", "/user/profile"}},
       "/login?err=captcha&redirect=%2Fuser%2Fprofile",
       false},
  };
  for (const SignInCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts without cookies, otherwise the session from a successful row would make a
    // later refusal look signed in.
    browser = test::Browser();
    http::Response res = postLogin(c.username, c.password, c.extra);
    EXPECT_EQ(res.status, 302);
    EXPECT_EQ(res.headers.get("Location"), c.location);
    // The redirect alone proves little, so the cookies the browser now holds are checked for a
    // working session too.
    EXPECT_EQ(test::signedInUser(browser.request()).has_value(), c.signedIn);
  }
}

TEST_F(AccountsLogin, ARefusedSignInKeepsTheNameButNeverThePassword) {
  addUser("alice", "s3cret-pass");
  // The first answer passes the captcha and fails on the password, the second fails on the
  // captcha, so both ways of being refused are covered.
  for (const char* captcha : {"ab7k", "ZZZZ"}) {
    SCOPED_TRACE(captcha);
    postLogin("alice", "wrong-pass", {{"captcha", captcha}});
    http::Response page = send(HandleLoginPage, request("GET", "/login?err=1"));
    EXPECT_THAT(page.body, HasSubstr("name=\"username\" autocomplete=\"username\" required value=\"alice\""));
    EXPECT_THAT(page.body, Not(HasSubstr("wrong-pass")));
    // The name comes back only on the page that reports the error; a plain visit afterwards has an
    // empty field.
    EXPECT_THAT(send(HandleLoginPage, request("GET", "/login")).body, Not(HasSubstr("value=\"alice\"")));
  }
}

TEST_F(AccountsLogin, MissingCaptchaRefuses) {
  addUser("alice", "s3cret-pass");
  // Leaves out both the key and the answer, so the right password is refused on the captcha alone.
  http::Response res = postLogin("alice", "s3cret-pass", {}, false);
  EXPECT_EQ(res.headers.get("Location"), "/login?err=captcha");
}

TEST_F(AccountsLogin, CaptchaKeyWorksOnce) {
  addUser("alice", "s3cret-pass");
  const std::string key = openCaptcha("AB7K");
  // The same form is posted twice with everything correct. The first post uses up the key, so the
  // second is refused even though the answer matches.
  auto form =
      encodeForm({{"username", "alice"}, {"password", "s3cret-pass"}, {"captcha_key", key}, {"captcha", "AB7K"}});
  EXPECT_EQ(send(HandleLoginPost, request("POST", "/login", form)).headers.get("Location"), "/user");
  EXPECT_EQ(send(HandleLoginPost, request("POST", "/login", form)).headers.get("Location"), "/login?err=captcha");
}

TEST_F(AccountsLogin, RememberChoosesTheLifetime) {
  addUser("alice", "s3cret-pass");
  // 2592000 seconds are 30 days and 86400 are one day. Of the values tried, "on" and "1" give the
  // long life, while "yes" and an empty value count as not ticked.
  const std::pair<const char*, const char*> cases[] = {
      {"on", "2592000"}, {"1", "2592000"}, {"yes", "86400"}, {"", "86400"}};
  for (const auto& [value, maxAge] : cases) {
    SCOPED_TRACE(value);
    http::Response res = postLogin("alice", "s3cret-pass", {{"remember", value}});
    auto cookies = test::setCookies(res);
    ASSERT_TRUE(cookies.contains("vt_token"));
    EXPECT_EQ(cookies["vt_token"].attributes["Max-Age"], maxAge);
  }
}

TEST_F(AccountsLogin, AjaxRepliesWithJSON) {
  addUser("alice", "s3cret-pass");
  // With _ajax the reply is a 200 with a JSON body in place of the 302, and the return path
  // travels inside the body.
  http::Response ok = postLogin("alice", "s3cret-pass", {{"_ajax", "1"}, {"redirect", "/user/items"}});
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.headers.get("Content-Type"), "application/json; charset=utf-8");
  EXPECT_THAT(ok.body, HasSubstr(R"("redirect":"/user/items","success":true)"));

  // A refusal is also a 200, so a script has to read success and not the status.
  http::Response bad = postLogin("alice", "nope-nope", {{"_ajax", "1"}});
  EXPECT_EQ(bad.status, 200);
  EXPECT_THAT(bad.body, HasSubstr(R"("message":")" + T("error_login_failed") + R"(","success":false)"));
}

TEST_F(AccountsLogin, FailedSessionStoreIsAFailedSignIn) {
  addUser("alice", "s3cret-pass");
  // The trigger rejects an update that leaves a token in the row, so the name, password and
  // captcha are all accepted and only storing the session fails.
  ASSERT_TRUE(db->UpdatePrepared(
      "CREATE TRIGGER vt_test_refuse_token BEFORE UPDATE ON vt_users FOR EACH ROW "
      "BEGIN IF NEW.login_token IS NOT NULL THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'no tokens'; END IF; END"));
  http::Response res = postLogin("alice", "s3cret-pass");
  EXPECT_EQ(res.headers.get("Location"), "/login?err=session");
  // A cookie for a token that was never stored would look like a sign-in to the browser and match
  // nothing in the database.
  EXPECT_FALSE(test::setCookies(res).contains("vt_token"));

  http::Response ajax = postLogin("alice", "s3cret-pass", {{"_ajax", "1"}});
  EXPECT_THAT(ajax.body, HasSubstr(R"("success":false)"));
}

TEST_F(AccountsLogin, RepeatedFailuresAreSlowedPerAccount) {
  addUser("victim", "right-pass-1");
  addUser("bystander", "right-pass-2");
  // Five wrong passwords are each answered as ordinary failures; the sixth attempt is the first to
  // be throttled.
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(postLogin("victim", "guess-" + std::to_string(i)).headers.get("Location"), "/login?err=1");
  // Even the right password waits now from the guessing address, in any case of the name.
  EXPECT_EQ(postLogin("VICTIM", "right-pass-1").headers.get("Location"), "/login?err=throttled");
  // The bystander signs in from the same address, which shows that five failures block the account
  // name there and not the address as a whole.
  EXPECT_EQ(postLogin("bystander", "right-pass-2").headers.get("Location"), "/user");
  // Guesses from one address cannot lock the owner out of the account elsewhere.
  clientAddr = "192.0.2.200:1234";
  EXPECT_EQ(postLogin("victim", "right-pass-1").headers.get("Location"), "/user");
}

// An unknown name costs a password check as a known one does, so timing tells no names apart.
TEST_F(AccountsLogin, UnknownNamesTakeAsLongAsKnownOnes) {
  addUser("alice", "s3cret-pass");
  // The check runs on this thread: its CPU time, which a busy machine does not stretch as it does
  // the wall clock; the least of a few tries.
  auto threadCpu = [] {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
  };
  // Three tries for each of two names make six failures, below the five that slow one account and
  // the twenty that slow an address. Past either limit the answer would be err=throttled and the
  // timing would no longer measure a password check.
  auto quickest = [&](const std::string& name) {
    auto best = std::chrono::nanoseconds::max();
    for (int i = 0; i < 3; ++i) {
      const auto start = threadCpu();
      EXPECT_EQ(postLogin(name, "wrong-pass-1").headers.get("Location"), "/login?err=1");
      best = std::min(best, threadCpu() - start);
    }
    return best;
  };
  const auto unknown = quickest("nobody");
  const auto known = quickest("alice");
  // The bound is loose and one-sided: if the known name takes 100 ms, the unknown one must take
  // more than 50 ms, and taking longer than the known one is fine.
  EXPECT_GT(unknown * 2, known) << "an unknown name answers much faster than a known one";
}

TEST_F(AccountsLogin, RepeatedFailuresAreSlowedPerAddress) {
  addUser("owner", "right-pass-1");
  // Each guess uses a different name, so no account collects more than one failure and only the
  // count for the address can cause the refusal below. The owner has no failures at all.
  for (int i = 0; i < 20; ++i) postLogin("guess" + std::to_string(i), "whatever");
  EXPECT_EQ(postLogin("owner", "right-pass-1").headers.get("Location"), "/login?err=throttled");
}

TEST_F(AccountsLogin, SingleSignOnOnlyRefusesTheForm) {
  Config config;
  // With this configuration the password form is turned down even for the right password and
  // captcha, for scripts as well as for browsers.
  config.oauth2 = test::readyOAuth2("https://idp.test");
  useConfig(config);
  addUser("alice", "s3cret-pass");
  EXPECT_EQ(postLogin("alice", "s3cret-pass").headers.get("Location"), "/login?err=oauth_failed");
  EXPECT_THAT(postLogin("alice", "s3cret-pass", {{"_ajax", "1"}}).body, HasSubstr(R"("success":false)"));
}

TEST_F(AccountsLogin, LogoutEndsTheSession) {
  addUser("alice", "s3cret-pass");
  postLogin("alice", "s3cret-pass");
  ASSERT_TRUE(test::signedInUser(browser.request()));
  // The token is copied now because signing out removes it from the browser, and the end of the
  // test needs it again.
  const std::string oldToken = browser.get("vt_token");

  http::Response res = send(HandleLogoutPost, request("POST", "/logout"));
  EXPECT_EQ(res.status, 302);
  EXPECT_EQ(res.headers.get("Location"), "/");
  // Clearing the stored token is what ends the session; expiring the cookies only tidies the
  // browser.
  EXPECT_TRUE(user("alice")["login_token"].isNull());
  EXPECT_TRUE(browser.empty()) << "the three cookies are expired";

  // The old cookies are worthless even when a browser kept them.
  browser.set("vt_token", oldToken);
  browser.set("vt_uid", std::to_string(toInt64(user("alice")["id"])));
  browser.set("vt_uname", "alice");
  EXPECT_FALSE(test::signedInUser(browser.request()));
}

// A GET (another site's link or image) only shows the button that posts the sign-out.
TEST_F(AccountsLogin, ASignOutLinkOnlyShowsTheButton) {
  addUser("alice", "s3cret-pass");
  postLogin("alice", "s3cret-pass");
  http::Response page = send(HandleLogoutPage, request("GET", "/logout"));
  EXPECT_EQ(page.status, 200);
  EXPECT_THAT(page.body, HasSubstr(R"(<form class="error-actions" method="post" action="/logout">)"));
  EXPECT_THAT(page.body, HasSubstr(R"(<meta name="robots" content="noindex">)"));
  // Neither side of the session may change on a GET: no cookie is set and the token stays in the
  // row.
  EXPECT_TRUE(test::setCookies(page).empty());
  EXPECT_FALSE(user("alice")["login_token"].isNull());
  EXPECT_TRUE(test::signedInUser(browser.request())) << "still signed in";

  // Only the browser forgets the session here. A visitor without cookies has nothing to sign out
  // of and is sent to the front page instead of being shown the button.
  for (const char* cookie : {"vt_token", "vt_uid", "vt_uname"}) browser.erase(cookie);
  http::Response visitor = send(HandleLogoutPage, request("GET", "/logout"));
  EXPECT_EQ(visitor.status, 302);
  EXPECT_EQ(visitor.headers.get("Location"), "/");
}

TEST_F(AccountsLogin, LogoutThroughTheProvider) {
  struct Case {
    const char* logoutURL;
    const char* query;
    const char* location;
  };
  // The return address is added with ? or, when the provider's URL already has a query, with &,
  // and spaces around the URL are trimmed. A from_main=1 in the query or in the form body keeps
  // the sign-out local, as does an empty provider URL.
  const Case cases[] = {
      {"https://idp.test/logout", "", "https://idp.test/logout?post_logout_redirect_uri=http%3A%2F%2Fexample.test%2F"},
      {" https://idp.test/logout?x=1 ", "",
       "https://idp.test/logout?x=1&post_logout_redirect_uri=http%3A%2F%2Fexample.test%2F"},
      {"https://idp.test/logout", "?from_main=1", "/"},
      {"https://idp.test/logout", "from_main=1", "/"},
      {"", "", "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logoutURL);
    Config config;
    config.oauth2 = test::readyOAuth2("https://idp.test");
    config.oauth2->logoutURL = c.logoutURL;
    useConfig(config);
    const std::string query(c.query);
    // A leading ? marks a row whose parameters belong in the address; other rows send theirs as
    // the form body.
    http::Response res = query.starts_with("?") ? send(HandleLogoutPost, request("POST", "/logout" + query))
                                                : send(HandleLogoutPost, request("POST", "/logout", query));
    EXPECT_EQ(res.headers.get("Location"), c.location);
    // Nobody is signed in during this test, yet the three cookies are sent each time, whether the
    // redirect stays local or goes to the provider.
    EXPECT_EQ(test::setCookies(res).size(), 3u);
  }
  // The provider is told the configured site address, never the Host the request named.
  Config config;
  config.oauth2 = test::readyOAuth2("https://idp.test");
  config.oauth2->logoutURL = "https://idp.test/logout";
  config.admin.siteURL = "https://www.example/";
  useConfig(config);
  EXPECT_EQ(send(HandleLogoutPost, request("POST", "/logout")).headers.get("Location"),
            "https://idp.test/logout?post_logout_redirect_uri=https%3A%2F%2Fwww.example%2F");
}

}  // namespace
}  // namespace vt::accounts

// The sign-in and registration pages as visitors see them in each sign-in mode.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "accounts/captcha_checks.h"
#include "accounts/login.h"
#include "accounts/oauth_status.h"
#include "accounts/register.h"
#include "accounts_fixture.h"
#include "platform/http/escape.h"

namespace vt::accounts {

using namespace vt::core;

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The authorize URL gets a query of its own, so the tests can see that the flow's parameters are
// merged into it instead of being added behind a second question mark.
OAuth2Config readyProvider() {
  OAuth2Config o = test::readyOAuth2("https://idp.test");
  o.authorizeURL += "?tenant=x";
  return o;
}

class AccountsPages : public test::AccountsTest {
 protected:
  // The handler is passed in directly, so it is this argument and not the path in target that
  // decides which page answers.
  http::Response get(const std::string& target, core::RouteHandler handler = HandleLoginPage) {
    return send(handler, request("GET", target));
  }
};

TEST_F(AccountsPages, LoginMessagesFromTheQuery) {
  struct Case {
    const char* query;
    const char* shown;  // message key, or null for none
  };
  // No provider is configured here, and the oauth_failed code then shows nothing. The last code
  // decodes to a script tag: an unknown code must not be echoed into a message.
  const Case cases[] = {{"?err=1", "error_login_failed"},
                        {"?err=captcha", "error_captcha_invalid"},
                        {"?err=oauth_failed", nullptr},
                        {"?ok=1", "register_ok"},
                        {"?err=%3Cscript%3E", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    http::Response res = get(std::string("/login") + c.query);
    EXPECT_EQ(res.status, 200);
    EXPECT_THAT(res.body, HasSubstr("name=\"captcha_key\""));
    if (c.shown) {
      // The page escapes its texts, so the expected message is escaped too; otherwise one with a
      // quote or an ampersand would not be found.
      EXPECT_THAT(res.body, HasSubstr(http::htmlEscape(TLocale("en", c.shown))));
    } else {
      // The closing quote limits the search to an attribute value ending in flash-error, so the
      // bare name elsewhere in the page does not count.
      EXPECT_THAT(res.body, Not(HasSubstr("flash-error\"")));
    }
  }
}

TEST_F(AccountsPages, LoginKeepsOnlyASafeReturnPath) {
  EXPECT_THAT(get("/login?redirect=%2Fuser%2Fitems").body, HasSubstr(R"(name="redirect" value="/user/items")"));
  // "//evil.example" would lead to another host, so the hidden field is left out altogether
  // instead of being filled with a default.
  EXPECT_THAT(get("/login?redirect=%2F%2Fevil.example").body, Not(HasSubstr(R"(name="redirect")")));
}

// A return from the provider shows its outcome: the success note only for oauth_link=1, the
// error only for a code that is not blank, an unknown code as the general failure.
TEST_F(AccountsPages, OAuthBindFieldsShowTheLinkOutcome) {
  Config config;
  config.oauth2 = readyProvider();
  useConfig(config);
  const int64_t userID = addUser("binder", "Password-1");
  struct Case {
    const char* query;
    bool bindOk;
    const char* errorKey;  // null: no error field
  };
  // "%20" decodes to a single space, which counts as blank, and oauth_link=0 shows that the value
  // matters and not just the parameter's presence.
  const Case cases[] = {{"", false, nullptr},
                        {"?oauth_link=1", true, nullptr},
                        {"?oauth_link=0", false, nullptr},
                        {"?oauth_err=%20", false, nullptr},
                        {"?oauth_err=oauth_denied", false, "oauth.err_denied"},
                        {"?oauth_err=made_up", false, "oauth.err_failed"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    // A new map for each case, since a key left from an earlier one would break the checks for
    // absent keys.
    Map data;
    const http::Request req = withContext(request("GET", std::string("/admin/config") + c.query));
    core::SessionUser admin;
    // The user exists but has no link row, which is why OAuthLinked is false throughout, even with
    // oauth_link=1: the query selects only the message.
    admin.ID = userID;
    ASSERT_TRUE(attachOAuthBindPageData(data, req, test::memberContext(req, admin)));
    EXPECT_EQ(data.at("OAuthReady"), Value(true));
    EXPECT_EQ(data.at("OAuthLinked"), Value(false));
    EXPECT_EQ(data.at("OAuthProvider"), Value(config.oauth2->ProviderOrDefault()));
    EXPECT_EQ(data.contains("OAuthBindOk"), c.bindOk);
    if (c.errorKey) {
      EXPECT_EQ(data.at("OAuthErrMsg"), Value(T(c.errorKey)));
    } else {
      EXPECT_FALSE(data.contains("OAuthErrMsg"));
    }
  }
}

TEST_F(AccountsPages, HybridModeOffersTheProvider) {
  Config config;
  config.oauth2 = readyProvider();
  // These two flags keep the local forms next to the provider button. Without them the pages
  // redirect, as the next test shows.
  config.oauth2->enableLocalLogin = true;
  config.oauth2->enableLocalRegister = true;
  useConfig(config);
  http::Response login = get("/login?redirect=%2Fuser%2Fitems");
  // The return path is encoded again inside the start link, so it survives as one parameter.
  EXPECT_THAT(login.body, HasSubstr(R"(href="/oauth/start?redirect=%2Fuser%2Fitems")"));
  EXPECT_THAT(login.body, HasSubstr(R"(name="password")"));
  EXPECT_THAT(login.body, HasSubstr("https://idp.test/oauth/embed/session")) << "the session probe";
  // The origin is the scheme and host alone, without the path of the probe address.
  EXPECT_THAT(login.body, HasSubstr(R"(var idpOrigin = "https://idp.test";)"));
  EXPECT_THAT(login.body, HasSubstr(R"(var startURL = "/oauth/start?redirect=%2Fuser%2Fitems";)"));
  http::Response reg = get("/register", HandleRegisterPage);
  // The quote right after the path shows that no empty redirect parameter is added when there is
  // no return path.
  EXPECT_THAT(reg.body, HasSubstr(R"(href="/oauth/start")"));
}

TEST_F(AccountsPages, SingleSignOnOnlyGoesToTheProvider) {
  Config config;
  // Neither local flag is set, which makes this provider-only sign-in.
  config.oauth2 = readyProvider();
  useConfig(config);
  for (const core::RouteHandler& handler :
       {core::RouteHandler(HandleLoginPage), core::RouteHandler(HandleRegisterPage)}) {
    http::Response res = get("/login?redirect=%2Fuser", handler);
    EXPECT_EQ(res.status, 302);
    const std::string location = res.headers.get("Location");
    // client_id comes first and the configured tenant=x follows later, so the two queries have
    // been merged into one.
    EXPECT_THAT(location, HasSubstr("https://idp.test/authorize?client_id=client-1&"));
    EXPECT_THAT(location, HasSubstr("&tenant=x"));
    // Both pages start a plain sign-in, registration included, since the first sign-in creates the
    // account.
    EXPECT_EQ(test::setCookies(res)["oauth_intent"].value, "login");
  }
  // A provider error is shown instead of starting over.
  http::Response shown = get("/login?err=oauth_denied");
  // Redirecting here as well would send a refused visitor straight back to the provider in a loop.
  EXPECT_EQ(shown.status, 200);
  EXPECT_THAT(shown.body, HasSubstr(http::htmlEscape(TLocale("en", "error_oauth_denied"))));
  EXPECT_THAT(shown.body, Not(HasSubstr(R"(name="password")")));
  EXPECT_EQ(get("/register?err=oauth_failed", HandleRegisterPage).status, 200);
}

TEST_F(AccountsPages, RegisterMessages) {
  // Several codes can share a message: db and invalid both show the general invalid request text.
  const std::pair<const char*, const char*> cases[] = {
      {"db", "error_invalid_request"},        {"invalid", "error_invalid_request"},
      {"captcha", "error_captcha_invalid"},   {"user", "error_username_rule"},
      {"email", "error_email_invalid"},       {"emailreq", "error_email_required"},
      {"taken", "error_username_taken"},      {"emailtaken", "error_email_taken"},
      {"pwdlen", "error_password_short"},     {"pwd2", "error_password_mismatch"},
      {"pwdpolicy", "error_password_policy"}, {"disabled", "error_register_disabled"},
  };
  for (const auto& [code, key] : cases) {
    SCOPED_TRACE(code);
    EXPECT_THAT(get(std::string("/register?err=") + code, HandleRegisterPage).body,
                HasSubstr(http::htmlEscape(TLocale("en", key))));
  }
  // An unknown code shows no message box at all, not a general one.
  EXPECT_THAT(get("/register?err=other", HandleRegisterPage).body, Not(HasSubstr("flash-error\"")));
}

TEST_F(AccountsPages, ChineseTexts) {
  // The binding lasts until the end of the test, so the handler below runs under this locale.
  LocaleBinding zh("zh-cn");
  http::Request req = withContext(request("GET", "/login?err=1"));
  http::Response res;
  test::callHandler(HandleLoginPage, req, res);
  EXPECT_THAT(res.body, HasSubstr(TLocale("zh-cn", "error_login_failed")));
  // Guards the check above: if the Chinese text were missing and fell back to English, that check
  // could still pass.
  EXPECT_NE(TLocale("zh-cn", "error_login_failed"), TLocale("en", "error_login_failed"));
}

TEST_F(AccountsPages, CaptchaEndpoint) {
  http::Response res = get("/api/captcha/new", HandleAPICaptchaNew);
  EXPECT_EQ(res.status, 200);
  // MatchesRegex has to match the whole body, so extra fields fail. The key must be exactly 32
  // lower-case hex digits and the image data must not be empty; only white space may follow.
  EXPECT_THAT(
      res.body,
      ::testing::MatchesRegex(
          R"(\{"data":\{"image":"data:image/png;base64,[A-Za-z0-9+/=]+","key":"[0-9a-f]{32}"\},"success":true\}[[:space:]]*)"));
}

}  // namespace
}  // namespace vt::accounts

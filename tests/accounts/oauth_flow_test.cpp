// The whole provider flow against the test identity provider (scripts/services/oauth.sh).
#include "accounts/oauth_flow.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "accounts/oauth_status.h"
#include "accounts/security_page.h"
#include "accounts_fixture.h"
#include "core/session/login_session.h"
#include "core/session/session_user.h"
#include "platform/net/http_client.h"
#include "support/request_context.h"
#include "support/test_call.h"

namespace vt::accounts {

using namespace vt::db;
using namespace vt::core;
using namespace vt::net;

namespace {

using test::encodeForm;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Who the provider says signs in.
struct Person {
  std::string sub{};
  std::string username{};
  std::string email{};
  bool emailVerified = false;
  std::string error{};  // an OAuth2 error instead of a code
};

// Drives a sign-in in three steps that feed each other: start() yields the provider URL in its
// Location header, authorize() turns that URL into a callback target, and callback() finishes on
// this site. The steps share the browser member, whose cookies tie the callback to the start, so a
// test can alter a cookie between two steps.
class AccountsOAuthFlow : public test::AccountsTest {
 protected:
  void SetUp() override {
    const char* issuer = std::getenv("VANTREL_TEST_OAUTH_ISSUER");
    // Checked before the base set-up runs, so without a provider the test is skipped before any
    // other preparation. An empty variable counts as unset.
    if (!issuer || !*issuer)
      GTEST_SKIP() << "no test provider: scripts/services/oauth.sh start prints VANTREL_TEST_OAUTH_ISSUER";
    issuer_ = issuer;
    AccountsTest::SetUp();
    // A skip or fatal failure inside the base SetUp only returns from that function, so it has to
    // be checked here before configure() builds on the fixture.
    if (IsSkipped() || HasFatalFailure()) return;
    configure([](OAuth2Config&) {});
  }

  // Starts from a fresh Config on each call, so a change made by an earlier call does not carry
  // over. The callback runs after the defaults and can therefore override or reset them, as the
  // provider-only tests do with enableLocalLogin.
  void configure(const std::function<void(OAuth2Config&)>& change) {
    Config config;
    config.oauth2 = test::readyOAuth2(issuer_);
    // links() and the rows inserted by hand use this same provider name; a different name here
    // would make them miss the links the flow writes.
    config.oauth2->provider = "mockidp";
    config.oauth2->enableLocalLogin = true;
    change(*config.oauth2);
    useConfig(config);
  }

  // /oauth/start as the browser: the reply that sends it to the provider.
  http::Response start(const std::string& query, const std::string& referer = "") {
    // The query is appended as it stands, so callers include the leading question mark, or pass an
    // empty string for a plain start.
    http::Request req = request("GET", "/oauth/start" + query);
    if (!referer.empty()) req.headers.set("Referer", referer);
    return send(HandleOAuthStart, req);
  }

  // The provider's answer to its authorize redirect: the callback target on this site.
  std::string authorize(const std::string& providerURL, const Person& who) {
    http::Values extra;
    // The subject is sent even when empty, while an empty name, address or error is left out of
    // the request altogether.
    extra.add("test_sub", who.sub);
    if (!who.username.empty()) extra.add("test_username", who.username);
    if (!who.email.empty()) extra.add("test_email", who.email);
    extra.add("test_email_verified", who.emailVerified ? "true" : "false");
    if (!who.error.empty()) extra.add("test_error", who.error);
    OutgoingRequest get;
    // Joined with an ampersand because the authorize URL already carries its own query, such as
    // client_id and state.
    get.url = providerURL + "&" + extra.encode();
    auto reply = sendRequest(get, test::testCall());
    EXPECT_TRUE(reply) << (reply ? "" : reply.error().message);
    // EXPECT is used with an explicit return since gtest's ASSERT macros work only in functions
    // returning void. The caller then gets an empty target.
    if (!reply) return "";
    EXPECT_EQ(reply->status, 302) << reply->body;
    std::string location = reply->header("location");
    const std::string site = "http://example.test";
    EXPECT_THAT(location, StartsWith(site + "/oauth/callback?"));
    return location.substr(site.size());
  }

  http::Response callback(const std::string& target) { return send(HandleOAuthCallback, request("GET", target)); }

  // Start, provider and callback in one go.
  http::Response flow(const Person& who, const std::string& startQuery = "") {
    // startQuery reaches only the start step. Intent and return path get to the callback through
    // the cookies set there, not through the provider.
    http::Response started = start(startQuery);
    EXPECT_EQ(started.status, 302);
    return callback(authorize(started.headers.get("Location"), who));
  }

  int64_t links(int64_t userID) {
    return count("SELECT COUNT(*) FROM vt_oauth_identities WHERE user_id = ? AND provider = 'mockidp'", {userID});
  }

  // Reads the session from the browser's current cookies, so replacing the browser signs the user
  // out as far as the tests can see.
  std::optional<SessionUser> signedIn() { return test::signedInUser(browser.request()); }

  std::string issuer_;
};

TEST_F(AccountsOAuthFlow, StartSendsTheBrowserToTheProvider) {
  http::Response res = start("?redirect=%2Fuser%2Fitems");
  ASSERT_EQ(res.status, 302);
  const std::string location = res.headers.get("Location");
  auto cookies = test::setCookies(res);
  // The state is random per start, so it is read from the cookie and then expected in the URL.
  // This proves both carry the same value.
  const std::string state = cookies["oauth_csrf"].value;
  EXPECT_EQ(state.size(), 32u);
  EXPECT_EQ(location, issuer_ +
                          "/authorize?client_id=client-1&redirect_uri=http%3A%2F%2Fexample.test%2Foauth%2Fcallback"
                          "&response_type=code&scope=openid+profile+email&state=" +
                          state);
  // The three flow cookies expire together after ten minutes, and HttpOnly keeps them from page
  // scripts.
  for (const char* name : {"oauth_csrf", "oauth_intent", "oauth_next"}) {
    EXPECT_EQ(cookies[name].attributes["Max-Age"], "600") << name;
    EXPECT_TRUE(cookies[name].has("HttpOnly")) << name;
  }
  EXPECT_EQ(cookies["oauth_next"].value, "/user/items");

  // Decodes to "//evil.example", which starts with a slash like a local path but which browsers
  // resolve to another host. Max-Age 0 deletes the cookie, so a path left by an earlier start
  // cannot survive either.
  http::Response unsafe = start("?redirect=%2F%2Fevil.example");
  EXPECT_EQ(test::setCookies(unsafe)["oauth_next"].attributes["Max-Age"], "0") << "no return path is kept";
}

TEST_F(AccountsOAuthFlow, FirstSignInCreatesTheAccount) {
  http::Response res = flow({.sub = "sub-100", .username = "John.Doe-Smith", .email = "John@Example.org"});
  EXPECT_EQ(res.headers.get("Location"), "/user");
  auto me = signedIn();
  ASSERT_TRUE(me);
  // The dot and the hyphen of "John.Doe-Smith" each become an underscore, while the address below
  // keeps its capitals.
  EXPECT_EQ(me->Username, "John_Doe_Smith");
  Row row = user("John_Doe_Smith");
  EXPECT_EQ(toString(row["email"]), "John@Example.org");
  EXPECT_EQ(toInt64(row["group_id"]), 2);
  EXPECT_EQ(toInt64(row["role"]), 0);
  EXPECT_THAT(toString(row["nickname"]), StartsWith("User"));
  EXPECT_EQ(links(me->ID), 1);
  // 2592000 seconds is 30 days (30 * 86400).
  EXPECT_EQ(test::setCookies(res)["vt_token"].attributes["Max-Age"], "2592000");
  // The flow cookies are deleted once the callback is done, so they cannot serve a second one.
  for (const char* name : {"oauth_csrf", "oauth_intent", "oauth_next"}) {
    EXPECT_EQ(test::setCookies(res)[name].attributes["Max-Age"], "0") << name;
  }
}

TEST_F(AccountsOAuthFlow, LaterSignInsFindTheLinkAndFollowTheName) {
  flow({.sub = "sub-200", .username = "firstname"});
  const int64_t id = toInt64(user("firstname")["id"]);
  // A new browser has no session, so the second sign-in can reach the account only through the
  // stored subject.
  browser = test::Browser();
  http::Response again = flow({.sub = "sub-200", .username = "renamed"}, "?redirect=%2Fuser%2Fitems");
  EXPECT_EQ(again.headers.get("Location"), "/user/items");
  auto me = signedIn();
  ASSERT_TRUE(me);
  EXPECT_EQ(me->ID, id);
  EXPECT_EQ(me->Username, "renamed");
  // Still one user: the changed name updated the existing row instead of creating another.
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_users"), 1);
}

TEST_F(AccountsOAuthFlow, TakenNamesGetANumber) {
  // The local account shares only its name with the provider's person. That is no reason to open
  // it, so a new account is made as alice_1.
  addUser("alice", "Whatever-1");
  flow({.sub = "sub-300", .username = "alice"});
  EXPECT_EQ(signedIn()->Username, "alice_1");
}

TEST_F(AccountsOAuthFlow, AdministratorLandsInTheBackOffice) {
  flow({.sub = "sub-400", .username = "chief"});
  // New accounts start with role 0, so the role is raised after the first sign-in and takes effect
  // on the next.
  ASSERT_TRUE(db->UpdatePrepared("UPDATE vt_users SET role = 1 WHERE username = 'chief'"));
  browser = test::Browser();
  EXPECT_EQ(flow({.sub = "sub-400", .username = "chief"}).headers.get("Location"), "/admin");
}

TEST_F(AccountsOAuthFlow, DisabledAccountCannotSignIn) {
  flow({.sub = "sub-500", .username = "gone"});
  ASSERT_TRUE(db->UpdatePrepared("UPDATE vt_users SET status = 0 WHERE username = 'gone'"));
  browser = test::Browser();
  // The link is still found, but status 0 stops the sign-in. The count below shows that the
  // refusal does not fall through to creating a fresh account.
  EXPECT_EQ(flow({.sub = "sub-500", .username = "gone"}).headers.get("Location"), "/login?err=oauth_failed");
  EXPECT_FALSE(signedIn());
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_users"), 1) << "nothing was created";
}

TEST_F(AccountsOAuthFlow, StateMustMatchTheFlowCookie) {
  http::Response started = start("");
  std::string target = authorize(started.headers.get("Location"), {.sub = "sub-600"});
  // Only the cookie changes; the target still holds the provider's real code and state. The
  // mismatch alone must therefore stop the callback before any account is made.
  browser.set("oauth_csrf", "another-state-value");
  http::Response res = callback(target);
  EXPECT_EQ(res.headers.get("Location"), "/login?err=oauth_state");
  EXPECT_FALSE(signedIn());
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_users"), 0);
}

TEST_F(AccountsOAuthFlow, ExpiredFlowCookieFailsTheState) {
  http::Response started = start("");
  std::string target = authorize(started.headers.get("Location"), {.sub = "sub-700"});
  browser.erase("oauth_csrf");  // gone after its 600 seconds
  EXPECT_EQ(callback(target).headers.get("Location"), "/login?err=oauth_state");
  // Here both the cookie and the state parameter are missing. Two absent values must not count as
  // a match.
  EXPECT_EQ(callback("/oauth/callback?code=abc").headers.get("Location"), "/login?err=oauth_state");
}

TEST_F(AccountsOAuthFlow, ProviderRefusal) {
  // Only access_denied gets its own message; another provider error, like server_error, is
  // reported as the general failure.
  EXPECT_EQ(flow({.sub = "x", .error = "access_denied"}).headers.get("Location"), "/login?err=oauth_denied");
  EXPECT_EQ(flow({.sub = "x", .error = "server_error"}).headers.get("Location"), "/login?err=oauth_failed");
}

TEST_F(AccountsOAuthFlow, UnreachableTokenEndpointFails) {
  // Only the token URL is replaced, so the start and authorize steps still succeed and the failure
  // comes when the callback exchanges the code.
  configure([](OAuth2Config& o) { o.tokenURL = "http://127.0.0.1:9/token"; });
  EXPECT_EQ(flow({.sub = "sub-800"}).headers.get("Location"), "/login?err=oauth_failed");
}

// The same provider with trustEmailLink on, which lets a verified address open an existing account
// that has no link yet.
class AccountsOAuthTrustedEmail : public AccountsOAuthFlow {
 protected:
  void SetUp() override {
    AccountsOAuthFlow::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // Replaces the configuration set by the parent's SetUp; configure() puts the common defaults
    // back before this change.
    configure([](OAuth2Config& o) { o.trustEmailLink = true; });
  }
};

TEST_F(AccountsOAuthTrustedEmail, VerifiedAddressOpensTheMemberAccount) {
  const int64_t member = addUser("member", "Whatever-1", 0, 1, "member@example.org");
  // The address differs from the stored one in case only, so the match has to ignore case. The
  // link written here lets later sign-ins go by subject.
  flow({.sub = "sub-900", .email = "MEMBER@example.org", .emailVerified = true});
  ASSERT_TRUE(signedIn());
  EXPECT_EQ(signedIn()->ID, member);
  EXPECT_EQ(links(member), 1);
}

TEST_F(AccountsOAuthTrustedEmail, UnverifiedAddressGetsANewAccount) {
  const int64_t member = addUser("member", "Whatever-1", 0, 1, "member@example.org");
  // The address is identical to the member's; only the missing verification keeps the two apart.
  flow({.sub = "sub-901", .email = "member@example.org", .emailVerified = false});
  ASSERT_TRUE(signedIn());
  EXPECT_NE(signedIn()->ID, member);
  EXPECT_EQ(links(member), 0);
}

TEST_F(AccountsOAuthTrustedEmail, AdministratorIsNeverOpenedByEmail) {
  const int64_t admin = addUser("siteadmin", "Whatever-1", 1, 1, "admin@example.org");
  // Verified and matching, which would be enough for a member. For an administrator the flow
  // creates a separate member account and leaves the admin without a link.
  flow({.sub = "sub-902", .email = "admin@example.org", .emailVerified = true});
  ASSERT_TRUE(signedIn());
  EXPECT_NE(signedIn()->ID, admin);
  EXPECT_EQ(signedIn()->Role, stores::UserRole::Member);
  EXPECT_EQ(links(admin), 0);
}

class AccountsOAuthLink : public AccountsOAuthFlow {
 protected:
  // Signs the browser in as a local user.
  int64_t signInLocally(const std::string& username) {
    const int64_t id = addUser(username, "Whatever-1");
    http::Response res;
    http::Request req = request("GET", "/");
    // The session is written into res as cookies; without browser.take() below, later requests
    // would still be anonymous.
    EXPECT_TRUE(performLoginSession(req, res, *GetDB(), GetConfig().get(), id, username, false));
    browser.take(res);
    return id;
  }
};

TEST_F(AccountsOAuthLink, LinkingNeedsASignedInUser) {
  // The next parameter holds the encoded "/oauth/start?intent=link", so that linking can resume
  // after the sign-in.
  EXPECT_EQ(start("?intent=link").headers.get("Location"),
            "/login?err=oauth_login_required&next=%2Foauth%2Fstart%3Fintent%3Dlink");
}

TEST_F(AccountsOAuthLink, LinkAndUnlink) {
  const int64_t me = signInLocally("linker");
  // The intent is given in capitals here and in lower case below; both must start a link. With no
  // return path, the outcome goes to the security page.
  http::Response linked = flow({.sub = "sub-1000"}, "?intent=LINK");
  EXPECT_EQ(linked.headers.get("Location"), "/user/security?oauth_link=1");
  EXPECT_EQ(links(me), 1);

  http::Response status = send(HandleAPIUserOAuthStatus, request("GET", "/api/user/oauth/status"));
  EXPECT_EQ(status.body, "{\"data\":{\"linked\":true,\"provider\":\"mockidp\",\"ready\":true},\"success\":true}\n");

  // Linking the same subject again changes nothing.
  EXPECT_EQ(flow({.sub = "sub-1000"}, "?intent=link").headers.get("Location"), "/user/security?oauth_link=1");
  EXPECT_EQ(links(me), 1);
  // Another subject for the same user is refused.
  EXPECT_EQ(flow({.sub = "sub-1001"}, "?intent=link&redirect=%2Fuser%2Fsecurity%3Ftab%3D2").headers.get("Location"),
            "/user/security?tab=2&oauth_err=oauth_already_linked");

  // Unlinking the only link is allowed here because local sign-in is on, as configure() sets it by
  // default.
  http::Response unlink = send(HandleAPIUserOAuthUnlink, request("POST", "/api/user/oauth/unlink"));
  EXPECT_EQ(unlink.status, 200);
  EXPECT_THAT(unlink.body, HasSubstr(R"("data":{"linked":false})"));
  EXPECT_EQ(links(me), 0);
}

TEST_F(AccountsOAuthLink, SubjectOfAnotherUserIsRefused) {
  const int64_t other = addUser("other", "Whatever-1");
  // The row is inserted directly, so the subject belongs to the other user without running a
  // sign-in for them.
  ASSERT_TRUE(db->InsertPrepared(
      "INSERT INTO vt_oauth_identities (provider, subject, user_id) VALUES ('mockidp', 'sub-1100', ?)", {other}));
  signInLocally("me_user");
  EXPECT_EQ(flow({.sub = "sub-1100"}, "?intent=link").headers.get("Location"),
            "/user/security?oauth_err=oauth_subject_taken");
}

TEST_F(AccountsOAuthLink, BackOfficeLinkReturnsToTheSettings) {
  signInLocally("admin_user");
  // No redirect parameter is given, so the return path comes from the Referer header, reduced to
  // its path.
  http::Response started = start("?intent=link", "http://example.test/admin/config");
  EXPECT_EQ(test::setCookies(started)["oauth_next"].value, "/admin/config");
  http::Response denied = callback(authorize(started.headers.get("Location"), {.sub = "s", .error = "access_denied"}));
  // The stored return path is used for errors as well. It has no query, so the code is added with
  // a question mark; a path that already has one, like "?tab=2" above, gets an ampersand.
  EXPECT_EQ(denied.headers.get("Location"), "/admin/config?oauth_err=oauth_denied");
}

TEST_F(AccountsOAuthLink, UnlinkRules) {
  const int64_t me = signInLocally("unlinker");
  // Local sign-in on: unlinking without a link still answers 200.
  EXPECT_EQ(send(HandleAPIUserOAuthUnlink, request("POST", "/api/user/oauth/unlink")).status, 200);
  // Provider-only sign-in with one link: refused, the link is the only way in.
  configure([](OAuth2Config& o) { o.enableLocalLogin.reset(); });
  ASSERT_TRUE(db->InsertPrepared(
      "INSERT INTO vt_oauth_identities (provider, subject, user_id) VALUES ('mockidp', 'sub-1200', ?)", {me}));
  http::Response blocked = send(HandleAPIUserOAuthUnlink, request("POST", "/api/user/oauth/unlink"));
  EXPECT_EQ(blocked.status, 403);
  // The refusal must leave the row in place, not just answer 403.
  EXPECT_EQ(links(me), 1);
}

// A link read that fails is a 500, never "not linked" or a refusal to unlink the last link.
TEST_F(AccountsOAuthLink, FailedLinkReadsAreErrors) {
  const int64_t me = signInLocally("reader");
  configure([](OAuth2Config& o) { o.enableLocalLogin.reset(); });
  ASSERT_TRUE(db->InsertPrepared(
      "INSERT INTO vt_oauth_identities (provider, subject, user_id) VALUES ('mockidp', 'sub-1300', ?)", {me}));
  // Renaming the column makes queries on user_id fail while the table and its row stay intact.
  ASSERT_TRUE(db->UpdatePrepared("ALTER TABLE vt_oauth_identities RENAME COLUMN user_id TO user_id_gone"));
  http::Response status = send(HandleAPIUserOAuthStatus, request("GET", "/api/user/oauth/status"));
  http::Response unlink = send(HandleAPIUserOAuthUnlink, request("POST", "/api/user/oauth/unlink"));
  http::Response page = send(HandleUserSecurityPage, request("GET", "/user/security"));
  // The column is restored before the expectations, since links() needs it and a failed check
  // should not leave the schema changed.
  ASSERT_TRUE(db->UpdatePrepared("ALTER TABLE vt_oauth_identities RENAME COLUMN user_id_gone TO user_id"));
  EXPECT_EQ(status.status, 500);
  // An error body that still carried the field could be read by a client as a real answer.
  EXPECT_THAT(status.body, Not(HasSubstr(R"("linked")")));
  EXPECT_EQ(unlink.status, 500);
  EXPECT_EQ(page.status, 500) << "the security page does not show the link as missing";
  EXPECT_EQ(links(me), 1);
}

}  // namespace
}  // namespace vt::accounts

/*
 * Follows a login through the database and the browser's cookies. performLoginSession stores the
 * token's digest with its expiry and writes three cookies; signedInUser later accepts a request
 * only while cookies and row agree. Around that, the tests cover a failing store, logout, and a
 * rename, after which syncAuthUsernameCookie has to reissue the cookies. Results are read from
 * both sides, the Set-Cookie lines and the user's row, since either could be right without the
 * other.
 */
#include <gtest/gtest.h>

#include "core/session/auth_cookies.h"
#include "core/session/login_session.h"
#include "core/session/login_token.h"
#include "core/session/session_user.h"
#include "session_fixture.h"
#include "support/request_context.h"

namespace vt::core {

using namespace db;

namespace {

using test::Browser;
using test::setCookies;
using test::unixNow;

class SessionLoginTest : public test::SessionDatabaseTest {};

TEST_F(SessionLoginTest, LoginStoresOnlyTheDigestAndSetsCookiesForTheLifetime) {
  int64_t id = addUser("alice");
  for (bool remember : {false, true}) {
    // Thirty days when remembered, otherwise one day, in seconds.
    const int64_t lifetime = remember ? 2592000 : 86400;
    http::Request req = Browser().request();
    http::Response res;
    // The clock is read before and after the call, so the stored expiry is checked against a range
    // and a second ticking over in between does no harm.
    const int64_t before = unixNow();
    ASSERT_TRUE(performLoginSession(req, res, *GetDB(), GetConfig().get(), id, "alice", remember));
    const int64_t after = unixNow();

    auto cookies = setCookies(res);
    // Must stop the test on a mismatch: the lookups below use operator[], which would quietly
    // create an empty entry for a missing cookie.
    ASSERT_EQ(cookies.size(), 3u);
    const std::string token = cookies["vt_token"].value;
    EXPECT_EQ(token.size(), 44u);
    EXPECT_EQ(cookies["vt_uid"].value, std::to_string(id));
    EXPECT_EQ(cookies["vt_uname"].value, "alice");
    for (auto& [name, c] : cookies) {
      EXPECT_EQ(c.attributes["Max-Age"], std::to_string(lifetime)) << name;
      EXPECT_EQ(c.attributes["Path"], "/") << name;
      EXPECT_EQ(c.attributes["SameSite"], "Lax") << name;
      // The name cookie is the one that page scripts can read; the token and the id stay hidden
      // from them.
      EXPECT_EQ(c.has("HttpOnly"), name != "vt_uname") << name;
      EXPECT_FALSE(c.has("Secure")) << name;
    }

    Row row = userRow(id);
    // The row holds the digest while the cookie holds the token itself, so the stored value cannot
    // be sent back as a cookie. In the second round it must match the new token, which has
    // replaced the first.
    EXPECT_EQ(row["login_token"], Value(tokenDigest(token)));
    EXPECT_GE(toInt64(row["token_expire_at"]), before + lifetime);
    EXPECT_LE(toInt64(row["token_expire_at"]), after + lifetime);
    EXPECT_EQ(row["last_ip"], Value("198.51.100.7"));
    EXPECT_GE(toInt64(row["last_time"]), before);
    EXPECT_GE(toInt64(row["updated_at"]), before);
  }
}

// A proxy's https counts only on a request that came through a trusted proxy: a client that
// reaches the site directly may send the header too.
TEST_F(SessionLoginTest, ATrustedProxysHttpsMarksEveryCookieSecure) {
  int64_t id = addUser("alice");
  // Both rounds send the same header, with upper case and a trailing blank, so only the trusted
  // mark can account for the difference in Secure.
  for (bool trusted : {true, false}) {
    http::Request req = Browser().request();
    req.headers.set("X-Forwarded-Proto", "HTTPS ");
    req.viaTrustedProxy = trusted;
    http::Response res;
    ASSERT_TRUE(performLoginSession(req, res, *GetDB(), GetConfig().get(), id, "alice", false));
    auto cookies = setCookies(res);
    ASSERT_EQ(cookies.size(), 3u);
    for (auto& [name, c] : cookies) EXPECT_EQ(c.has("Secure"), trusted) << name << " trusted=" << trusted;
  }
}

TEST_F(SessionLoginTest, TrustedProxyAddressIsRecordedAndDebugLogsTheLogin) {
  Config config;
  config.app.debug = true;
  // Has to be in place before the login, which is handed its settings from GetConfig().
  test::ScopedSiteConfig scoped(config);
  int64_t id = addUser("alice");
  http::Request req = Browser().request();
  // As the server marks a request whose proxy appended the client: "10.0.0.1, 203.0.113.9".
  req.viaTrustedProxy = true;
  req.clientAddress = "203.0.113.9";
  http::Response res;

  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(performLoginSession(req, res, *GetDB(), GetConfig().get(), id, "alice", false));
  const std::string log = ::testing::internal::GetCapturedStderr();
  // The newline is part of the match, so id 1 is not mistaken for the start of id 12.
  EXPECT_NE(log.find("[login] user=alice id=" + std::to_string(id) + "\n"), std::string::npos) << log;
  EXPECT_EQ(userRow(id)["last_ip"], Value("203.0.113.9"));
}

TEST_F(SessionLoginTest, FailedTokenStoreIsReportedLoggedAndWritesNoCookie) {
  int64_t id = addUser("alice");
  struct Case {
    const char* what;
    int64_t userID;
    const char* breakSQL;  // null: nothing broken
  };
  // The order matters, because the damage adds up within this test: the table must still exist for
  // the ALTER, so the DROP comes last. For the unknown user the SQL itself is valid but matches no
  // row, and that has to count as a failure too. The next test gets a fresh schema from SetUp.
  const Case cases[] = {
      {"unknown user", id + 100, nullptr},
      {"token column refuses the digest", id, "ALTER TABLE vt_users MODIFY login_token CHAR(8) NULL"},
      {"users table gone", id, "DROP TABLE vt_users"},
  };
  for (const Case& c : cases) {
    if (c.breakSQL) {
      ASSERT_TRUE(db->UpdatePrepared(c.breakSQL)) << c.what;
    }
    http::Response res;
    ::testing::internal::CaptureStderr();
    Status started =
        performLoginSession(Browser().request(), res, *GetDB(), GetConfig().get(), c.userID, "alice", true);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(started) << c.what;
    // Cookies may be written only after the digest is stored, otherwise the browser would hold a
    // token that no row knows.
    EXPECT_TRUE(res.headers.values("Set-Cookie").empty()) << c.what;
    EXPECT_NE(log.find("[login] token update failed: "), std::string::npos) << c.what << ": " << log;
  }
}

TEST_F(SessionLoginTest, LogoutEndsTheServerSessionAndClearsTheCookies) {
  int64_t id = addUser("alice");
  Browser browser;
  http::Response login;
  ASSERT_TRUE(performLoginSession(browser.request(), login, *GetDB(), GetConfig().get(), id, "alice", false));
  browser.take(login);
  // Copied before the logout, so it keeps all three cookies when the real browser loses its own.
  Browser stolenCopy = browser;

  auto user = test::signedInUser(browser.request());
  ASSERT_TRUE(user);
  ASSERT_TRUE(clearServerSession(*GetDB(), user->ID));
  http::Response logout;
  clearAuthCookies(logout);
  browser.take(logout);

  EXPECT_TRUE(browser.empty());
  // Clearing cookies reaches one browser only. This copy still sends the old token and is refused
  // because the row no longer holds a digest.
  EXPECT_FALSE(test::signedInUser(stolenCopy.request()));
  Row row = userRow(id);
  EXPECT_TRUE(row["login_token"].isNull());
  EXPECT_TRUE(row["token_expire_at"].isNull());
}

TEST_F(SessionLoginTest, RenameReissuesCookiesForTheTokensRemainingLifetime) {
  int64_t id = addUser("alice");
  Browser browser;
  http::Response login;
  ASSERT_TRUE(performLoginSession(browser.request(), login, *GetDB(), GetConfig().get(), id, "alice", true));
  browser.take(login);
  const std::string token = browser.get("vt_token");
  ASSERT_TRUE(db->UpdatePrepared("UPDATE vt_users SET username = 'alicia' WHERE id = ?", {id}));
  // The token is still valid, but the name cookie says alice while the row says alicia, and that
  // mismatch alone ends the sign-in.
  EXPECT_FALSE(test::signedInUser(browser.request()));

  struct Case {
    const char* what;
    std::optional<int64_t> expiresIn;  // none: stored without expiry
    // The bounds allow for time passing between storing the expiry and computing Max-Age: 600
    // seconds left may come out as 598.
    int64_t wantLow, wantHigh;
  };
  // The remaining time is used as it is only between now and thirty days. A missing or past expiry
  // falls back to one day, 86400, and ninety days, 7776000, are cut to 2592000.
  const Case cases[] = {
      {"no expiry", std::nullopt, 86400, 86400},
      {"ten minutes left", 600, 598, 600},
      {"already expired", -5, 86400, 86400},
      {"beyond thirty days", 90 * 86400, 2592000, 2592000},
  };
  for (const Case& c : cases) {
    setExpiry(id, c.expiresIn ? Value(unixNow() + *c.expiresIn) : Value());
    http::Response res;
    // The browser does not take these responses, so every round sends the same token and the old
    // name.
    syncAuthUsernameCookie(browser.request(), res, *GetDB(), id, "alicia");
    auto cookies = setCookies(res);
    ASSERT_EQ(cookies.size(), 3u) << c.what;
    EXPECT_EQ(cookies["vt_token"].value, token) << c.what;
    EXPECT_EQ(cookies["vt_uname"].value, "alicia") << c.what;
    const int64_t maxAge = std::stoll(cookies["vt_uid"].attributes["Max-Age"]);
    EXPECT_GE(maxAge, c.wantLow) << c.what;
    EXPECT_LE(maxAge, c.wantHigh) << c.what;
  }

  // The last case left an expiry ninety days ahead; this sets it back to none before the browser
  // takes the new cookies and has to be signed in again under the new name.
  setExpiry(id, Value());
  http::Response renamed;
  syncAuthUsernameCookie(browser.request(), renamed, *GetDB(), id, "alicia");
  browser.take(renamed);
  auto user = test::signedInUser(browser.request());
  ASSERT_TRUE(user);
  EXPECT_EQ(user->Username, "alicia");
}

// The cookies are reissued only if the request's token belongs to the very user being renamed.
// Each variant breaks one part of that: no token cookie, a token whose digest is not stored, and a
// live token used with another user's id.
TEST_F(SessionLoginTest, RenameWithoutTheLiveTokenWritesNothing) {
  int64_t id = addUser("alice");
  Browser browser;
  http::Response login;
  ASSERT_TRUE(performLoginSession(browser.request(), login, *GetDB(), GetConfig().get(), id, "alice", false));
  browser.take(login);

  Browser noToken = browser;
  noToken.erase("vt_token");
  Browser staleToken = browser;
  staleToken.set("vt_token", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=");
  Browser otherUser = browser;
  for (auto [what, req, userID] :
       {std::tuple{"no token", noToken.request(), id}, std::tuple{"stale token", staleToken.request(), id},
        std::tuple{"someone else's id", otherUser.request(), id + 1}}) {
    http::Response res;
    syncAuthUsernameCookie(req, res, *GetDB(), userID, "mallory");
    EXPECT_TRUE(res.headers.values("Set-Cookie").empty()) << what;
  }
}

}  // namespace
}  // namespace vt::core

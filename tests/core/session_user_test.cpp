/*
 * Signs users in through the real login code, then asks who the request belongs to after one thing
 * has changed. A Browser carries the vt_token, vt_uid and vt_uname cookies from the login response
 * into later requests, while the tests edit the user's row through db. Most tests look the user up
 * directly with test::signedInUser; the last two attach a request context and go through
 * GetSessionUser or the context itself, where the answer is kept for the request. The login writes
 * through the handle from GetDB(), so signing in has to happen while that handle is open.
 */
#include "core/session/session_user.h"

#include <gtest/gtest.h>

#include "core/session/login_session.h"
#include "core/session/login_token.h"
#include "session_fixture.h"
#include "support/request_context.h"

namespace vt::core {

using namespace db;

namespace {

using test::Browser;
using test::unixNow;

class SessionUserTest : public test::SessionDatabaseTest {
 protected:
  // A browser that has just signed in as the user.
  Browser signIn(int64_t id, const std::string& username, bool remember = false) {
    // The login answers with cookies on res, and take(res) moves them into the browser, so it must
    // come after the login. EXPECT is used because ASSERT macros need a function returning void,
    // and this one returns the browser.
    Browser browser;
    http::Response res;
    auto started = performLoginSession(browser.request(), res, *GetDB(), GetConfig().get(), id, username, remember);
    EXPECT_TRUE(started) << started.error().message;
    browser.take(res);
    return browser;
  }
};

TEST_F(SessionUserTest, MatchingCookiesGiveTheUserWithTheirGroup) {
  int64_t admin = addUser("root", 1);
  // A NULL email must come back as an empty string, and role 1 as Administrator.
  ASSERT_TRUE(db->UpdatePrepared("UPDATE vt_users SET role = 1, email = NULL WHERE id = ?", {admin}));
  // Mode 0 differs from the 1 given when no group applies, so the 0 expected below can only come
  // from the group's row.
  ASSERT_TRUE(db->UpdatePrepared("UPDATE vt_groups SET categories_scope_mode = 0 WHERE id = 1"));
  Browser browser = signIn(admin, "root");

  auto user = test::signedInUser(browser.request());
  ASSERT_TRUE(user);
  EXPECT_EQ(*user, (SessionUser{admin, "root", "Nick root", "", stores::UserRole::Administrator, 1, "admin", 0}));
}

TEST_F(SessionUserTest, DisabledOrMissingGroupLeavesSlugEmptyAndScopeOne) {
  int64_t member = addUser("carol", 2);
  int64_t orphan = addUser("dave", 99);
  // The disabled group also stores mode 0, so the expected 1 shows that its row is ignored. Dave's
  // group 99 stands for the other case, a group id without a usable group.
  ASSERT_TRUE(db->UpdatePrepared("UPDATE vt_groups SET status = 0, categories_scope_mode = 0 WHERE id = 2"));
  for (auto [id, name] : {std::pair{member, "carol"}, std::pair{orphan, "dave"}}) {
    auto user = test::signedInUser(signIn(id, name).request());
    ASSERT_TRUE(user) << name;
    EXPECT_EQ(user->GroupSlug, "") << name;
    EXPECT_EQ(user->CategoriesScopeMode, 1) << name;
    EXPECT_EQ(user->Email, std::string(name) + "@example.org");
  }
}

TEST_F(SessionUserTest, AnyMissingOrWrongCookieMeansNoUser) {
  int64_t id = addUser("alice");
  int64_t other = addUser("bob");
  Browser good = signIn(id, "alice");
  // Bob signs in too, so his id and name belong to an account with a live login. Mixing them with
  // Alice's token must still fail.
  signIn(other, "bob");
  const std::string token = good.get("vt_token");
  std::string tampered = token;
  // The replacement always differs from the original character: 'A' becomes 'B' and anything else
  // becomes 'A'. The length stays the same, so only the content is wrong.
  tampered[5] = tampered[5] == 'A' ? 'B' : 'A';

  struct Case {
    const char* what;
    const char* cookie;
    std::optional<std::string> value;  // none: cookie removed
  };
  // Each case spoils one cookie and leaves the other two valid. The row holds a digest of the
  // token, so sending that digest as the cookie must not work in place of the token.
  const Case cases[] = {
      {"no token", "vt_token", std::nullopt},
      {"empty token", "vt_token", ""},
      {"tampered token", "vt_token", tampered},
      {"unknown token", "vt_token", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="},
      {"stored digest sent as token", "vt_token", tokenDigest(token)},
      {"no id", "vt_uid", std::nullopt},
      {"id not a number", "vt_uid", "1x"},
      {"id zero", "vt_uid", "0"},
      {"another user's id", "vt_uid", std::to_string(other)},
      {"no name", "vt_uname", std::nullopt},
      {"empty name", "vt_uname", ""},
      {"another user's name", "vt_uname", "bob"},
  };
  // The untouched cookies must work first; otherwise the rejections below would prove nothing.
  ASSERT_TRUE(test::signedInUser(good.request()));
  for (const Case& c : cases) {
    // A fresh copy for each case keeps one case's change out of the next.
    Browser browser = good;
    if (c.value) {
      browser.set(c.cookie, *c.value);
    } else {
      browser.erase(c.cookie);
    }
    EXPECT_FALSE(test::signedInUser(browser.request())) << c.what;
  }
  // The name is compared under the column's collation, as the unique key is.
  Browser upper = good;
  upper.set("vt_uname", "ALICE");
  EXPECT_TRUE(test::signedInUser(upper.request()));
}

TEST_F(SessionUserTest, ExpiredTokenIsClearedAndTheExpirySecondStillCounts) {
  int64_t id = addUser("alice");
  Browser browser = signIn(id, "alice");
  // Kept to restore the row before each try below and to check that a lookup which succeeds leaves
  // the token alone.
  const Value digest = userRow(id)["login_token"];

  // A NULL expiry and an expiry of 0 both mean that the token does not run out.
  setExpiry(id, Value());
  EXPECT_TRUE(test::signedInUser(browser.request())) << "no expiry";
  setExpiry(id, 0);
  EXPECT_TRUE(test::signedInUser(browser.request())) << "expiry 0";

  // Retried when the clock ticks between setting the expiry and the check; the tick may have let
  // the lookup find the token expired and clear it, so each try starts from the signed-in row.
  bool checkedWithinTheSecond = false;
  for (int attempt = 0; attempt < 3 && !checkedWithinTheSecond; ++attempt) {
    ASSERT_TRUE(db->UpdatePrepared("UPDATE vt_users SET login_token = ? WHERE id = ?", {digest, id}));
    const int64_t now = unixNow();
    setExpiry(id, now);
    const bool signedIn = test::signedInUser(browser.request()).has_value();
    // If the second has changed, the lookup may have run after the expiry, so its result is thrown
    // away and another try is made.
    if (unixNow() != now) continue;
    // The expiry second itself is still valid: with an expiry of 1000 the user is signed in at
    // 1000 and signed out from 1001.
    EXPECT_TRUE(signedIn);
    checkedWithinTheSecond = true;
  }
  EXPECT_TRUE(checkedWithinTheSecond);
  EXPECT_EQ(userRow(id)["login_token"], digest);

  // One second in the past needs no retry, since a clock tick only moves the expiry further back.
  setExpiry(id, unixNow() - 1);
  EXPECT_FALSE(test::signedInUser(browser.request()));
  // The failed lookup itself empties both columns, unlike the lookup of an inactive user, which
  // leaves the token in place.
  Row after = userRow(id);
  EXPECT_TRUE(after["login_token"].isNull());
  EXPECT_TRUE(after["token_expire_at"].isNull());
}

TEST_F(SessionUserTest, InactiveOrDeletedUserIsNotSignedInAndTheTokenStays) {
  int64_t id = addUser("alice");
  Browser browser = signIn(id, "alice");
  const Value digest = userRow(id)["login_token"];

  ASSERT_TRUE(db->UpdatePrepared("UPDATE vt_users SET status = 0 WHERE id = ?", {id}));
  EXPECT_FALSE(test::signedInUser(browser.request()));
  EXPECT_EQ(userRow(id)["login_token"], digest);

  ASSERT_TRUE(db->DeletePrepared("DELETE FROM vt_users WHERE id = ?", {id}));
  EXPECT_FALSE(test::signedInUser(browser.request()));
}

TEST_F(SessionUserTest, ANewLoginSignsOutTheOtherBrowser) {
  int64_t id = addUser("alice");
  Browser first = signIn(id, "alice");
  // The row has room for one login_token, so the second login overwrites the digest that the first
  // browser's cookie matched.
  Browser second = signIn(id, "alice", true);
  EXPECT_NE(first.get("vt_token"), second.get("vt_token"));
  EXPECT_FALSE(test::signedInUser(first.request()));
  EXPECT_TRUE(test::signedInUser(second.request()));
}

TEST_F(SessionUserTest, NoUserWithoutADatabase) {
  int64_t id = addUser("alice");
  Browser browser = signIn(id, "alice");
  // The fixture gives up its own reference before the process's handle is closed. The cookies were
  // issued earlier and are still good, so only the closed database explains the missing user.
  db.reset();
  ASSERT_TRUE(CloseDB());
  EXPECT_FALSE(test::signedInUser(browser.request()));
}

// Within one request the user is looked up once: the handler, the administrator guard and the
// page frame share that answer, and a change made meanwhile shows from the next request on.
TEST_F(SessionUserTest, ARequestContextLooksTheUserUpOnce) {
  int64_t id = addUser("erin");
  Browser browser = signIn(id, "erin");
  http::Request req = browser.request();
  test::attachContext(req, db);
  // This first call fixes the answer for req, so disabling the user on the next line must not show
  // in it.
  ASSERT_TRUE(GetSessionUser(req));
  ASSERT_TRUE(db->UpdatePrepared("UPDATE vt_users SET status = 0 WHERE id = ?", {id}));

  auto same = GetSessionUser(req);
  ASSERT_TRUE(same);
  EXPECT_EQ(same->ID, id);
  EXPECT_FALSE(GetSessionUser(browser.request())) << "a request without a context has nobody signed in";
  http::Request next = browser.request();
  test::attachContext(next, db);
  EXPECT_FALSE(GetSessionUser(next));

  // The process still has an open database here, and Frank's cookies are valid. The empty answer
  // shows that the lookup uses the context's database and does not fall back to the process's.
  http::Request offline = signIn(addUser("frank"), "frank").request();
  test::attachContext(offline, nullptr);
  EXPECT_FALSE(GetSessionUser(offline)) << "a context without a database has no user";
}

TEST_F(SessionUserTest, TheContextCarriesTheRequestsUserAndConfiguration) {
  http::Request req = signIn(addUser("grace"), "grace").request();
  req.path = "/api/x";
  Config config;
  config.app.debug = true;
  // The r2 section is optional: emplace() creates it and returns a reference, so the address can
  // be set in the same statement.
  config.r2.emplace().publicURL = "https://cdn.example";
  test::attachContext(req, db, "en", std::make_shared<const Config>(config));
  const RequestContext* context = requestContext(req);
  ASSERT_NE(context, nullptr);
  EXPECT_TRUE(context->user());
  EXPECT_TRUE(context->debug());
  EXPECT_EQ(context->objectPublicURL(), "https://cdn.example");

  // Attaching again replaces the earlier context, so the debug flag and the address set above must
  // be gone.
  test::attachContext(req, db);
  EXPECT_FALSE(requestContext(req)->debug()) << "no configuration";
  EXPECT_EQ(requestContext(req)->objectPublicURL(), "");
}

}  // namespace
}  // namespace vt::core

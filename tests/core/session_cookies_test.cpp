/*
 * Checks the helpers behind a login one by one: the random token, the digest of a token, the
 * decision whether cookies are marked Secure, and the writing and clearing of the three cookies.
 * Requests and responses are built by hand. The cookie tests compare complete Set-Cookie lines in
 * order, so a changed attribute, or just a changed attribute order, fails them.
 */
#include <gtest/gtest.h>

#include <set>

#include "core/session/auth_cookies.h"
#include "core/session/login_token.h"
#include "support/request_context.h"

namespace vt::core {
namespace {

TEST(SessionTokenTest, TokensAre44UrlSafeCharactersEndingInPadding) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    auto token = generateToken();
    ASSERT_TRUE(token) << token.error().message;
    ASSERT_EQ(token->size(), 44u);
    EXPECT_EQ(token->back(), '=');
    // The alphabet leaves out "=", so the first character outside it must be the last one, at
    // index 43. Together with the length this allows exactly one padding character.
    EXPECT_EQ(token->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"), 43u)
        << *token;
    seen.insert(*token);
  }
  EXPECT_EQ(seen.size(), 64u);
}

// The login tests compare the stored column with tokenDigest itself, so only these fixed values
// would notice a change of the digest, which would leave tokens already stored unmatched.
TEST(SessionTokenTest, DigestIsLowerCaseHexSha256) {
  EXPECT_EQ(tokenDigest("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(tokenDigest(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// A proxy's X-Forwarded-Proto counts only on a request the server found to come through a
// trusted proxy.
TEST(SessionCookieTest, SecureFollowsTlsOrATrustedProxysHttps) {
  struct Case {
    bool tls;
    const char* proto;  // null: no header
    bool trusted;
    bool want;
  };
  // The connection's own TLS is enough, even when the proxy header says http. Otherwise the header
  // must read https, whatever its case and surrounding blanks, and the request must be marked as
  // coming through a trusted proxy.
  const Case cases[] = {
      {false, nullptr, true, false},   {true, nullptr, false, true},   {false, "https", true, true},
      {false, " HTTPS\t", true, true}, {false, "http", true, false},   {false, "", true, false},
      {true, "http", true, true},      {false, "https", false, false}, {false, "HTTPS", false, false},
  };
  for (const Case& c : cases) {
    http::Request req;
    req.tls = c.tls;
    // A null proto leaves the header out, which is a different case from a header with an empty
    // value.
    if (c.proto) req.headers.set("X-Forwarded-Proto", c.proto);
    req.viaTrustedProxy = c.trusted;
    EXPECT_EQ(cookieSecure(req), c.want) << c.tls << " " << (c.proto ? c.proto : "(none)") << " " << c.trusted;
  }
  http::Request unmarked;
  unmarked.headers.set("X-Forwarded-Proto", "https");
  auto trusting = std::make_shared<Config>();
  trusting->app.trustForwardedHost = true;
  test::attachContext(unmarked, nullptr, "en", trusting);
  EXPECT_FALSE(cookieSecure(unmarked)) << "the configuration alone believes no peer";
}

TEST(SessionCookieTest, AuthCookiesCarryTokenIdAndNameWithTheirFlags) {
  http::Request plain;
  http::Response res;
  setAuthCookies(plain, res, 42, "alice", "tok-en_=", 86400);
  EXPECT_EQ(res.headers.values("Set-Cookie"),
            (std::vector<std::string>{"vt_token=tok-en_=; Path=/; Max-Age=86400; HttpOnly; SameSite=Lax",
                                      "vt_uid=42; Path=/; Max-Age=86400; HttpOnly; SameSite=Lax",
                                      "vt_uname=alice; Path=/; Max-Age=86400; SameSite=Lax"}));

  http::Request forwarded;
  forwarded.tls = true;
  http::Response secure;
  setAuthCookies(forwarded, secure, 7, "bob", "t", 100);
  for (const std::string& line : secure.headers.values("Set-Cookie")) {
    EXPECT_NE(line.find("; Secure"), std::string::npos) << line;
  }
}

// Max-Age=0 makes a browser drop the cookie, but only when the path matches the one it was set
// with, so Path=/ has to stay the same here and in setAuthCookies.
TEST(SessionCookieTest, ClearingExpiresTheThreeCookiesInOrder) {
  http::Response res;
  clearAuthCookies(res);
  EXPECT_EQ(res.headers.values("Set-Cookie"), (std::vector<std::string>{"vt_token=; Path=/; Max-Age=0; SameSite=Lax",
                                                                        "vt_uid=; Path=/; Max-Age=0; SameSite=Lax",
                                                                        "vt_uname=; Path=/; Max-Age=0; SameSite=Lax"}));
}

}  // namespace
}  // namespace vt::core

/*
 * Sends hand-made requests through LocaleMiddleware and looks at both sides of it: the locale
 * bound while the route table runs, and the redirect or cookie in the response. A known locale in
 * the query wins, then the cookie of the site or admin surface, then the site default. A GET or
 * HEAD with a known query value is redirected and never reaches the route table.
 */
#include <gtest/gtest.h>

#include <optional>

#include "core/i18n/site_language.h"
#include "core/i18n/translate.h"
#include "core/session/request_locale.h"
#include "i18n_pack_fixture.h"

namespace vt::core {
namespace {

// path is given in decoded form and copied to rawPath as it is, so "/a b/ü" goes in without
// percent-encoding.
http::Request makeRequest(std::string method, std::string path, std::string query = "", std::string cookie = "") {
  http::Request req;
  req.method = std::move(method);
  req.path = path;
  req.rawPath = path;
  req.rawQuery = query;
  req.target = query.empty() ? path : path + "?" + query;
  if (!cookie.empty()) req.headers.add("Cookie", cookie);
  return req;
}

// What the route table saw of one request that passed the locale layer.
struct Served {
  http::Response res;
  std::optional<std::string> locale;  // the bound locale, when the route table was reached
  std::string greeting;
};

// viaProxy: the server found the peer to be a trusted proxy.
Served serveLocale(http::Request req, bool viaProxy = false) {
  Served out;
  // Stands in for the route table. It runs inside the binding, so the locale must be noted here;
  // once the handler has returned, the binding is gone. If it never runs, locale stays empty,
  // which is how the tests recognise a redirect.
  http::Handler handler = LocaleMiddleware([&](http::Request&, http::Response&) {
    out.locale = CurrentLocale();
    out.greeting = T("greet");
  });
  req.viaTrustedProxy = viaProxy;
  handler(req, out.res);
  return out;
}

std::vector<std::string> setCookies(const http::Response& res) { return res.headers.values("Set-Cookie"); }

// The full header line in the order the layer writes it; attributes are compared as text, so their
// order matters. 31536000 seconds are 365 days.
std::string cookieLine(const std::string& name, const std::string& value, bool secure = false) {
  return name + "=" + value + "; Path=/; Max-Age=31536000" + (secure ? "; Secure" : "") + "; SameSite=Lax";
}

class LocaleLayerTest : public test::LanguageDirTest {
 protected:
  void SetUp() override {
    LanguageDirTest::SetUp();
    // Loaded for each test, since published catalogs outlive a test and another may have left
    // different ones.
    loadStandardPacks();
  }
};

TEST_F(LocaleLayerTest, QueryParameterRedirectsWithoutItAndStoresTheChoice) {
  Served s = serveLocale(makeRequest("GET", "/source", "q=a&vt_locale=zh-cn&b=2"));
  EXPECT_FALSE(s.locale) << "the route table must not see the request";
  EXPECT_EQ(s.res.status, 302);
  // The remaining parameters come back ordered by key, b before q.
  EXPECT_EQ(s.res.headers.get("Location"), "/source?b=2&q=a");
  EXPECT_EQ(s.res.headers.get("Cache-Control"), "no-store");
  EXPECT_EQ(setCookies(s.res), std::vector<std::string>{cookieLine("vt_locale", "zh-cn")});
}

TEST_F(LocaleLayerTest, RedirectTargets) {
  const std::pair<http::Request, const char*> cases[] = {
      {makeRequest("GET", "/", "vt_locale=en"), "/"},
      {makeRequest("HEAD", "/items", "vt_locale=EN-us&vt_locale=zh"), "/items"},
      {makeRequest("GET", "//evil.example/x", "vt_locale=en&a=1"), "/"},
      {makeRequest("GET", "", "vt_locale=en&z=1"), "/?z=1"},
      {makeRequest("GET", "/a b/ü", "vt_locale=en&k=a+b"), "/a%20b/%C3%BC?k=a+b"},
  };
  // A Location that starts with two slashes would name another host, so that request goes to "/"
  // and loses its query too. An empty path becomes "/", both vt_locale parameters of the HEAD
  // request are removed, and ü is written as its UTF-8 bytes C3 BC.
  for (const auto& [req, want] : cases) {
    EXPECT_EQ(stripLocaleQueryURL(req), want) << req.path;
    Served s = serveLocale(req);
    EXPECT_EQ(s.res.status, 302) << req.path;
  }
  // Without the parameter there is nothing to strip, and the empty answer means no redirect.
  EXPECT_EQ(stripLocaleQueryURL(makeRequest("GET", "/items", "a=1")), "");
}

TEST_F(LocaleLayerTest, PostIsServedInTheAskedLocale) {
  // Many clients repeat a redirected POST as a GET without its body, so it is served at once, with
  // the choice stored in the same response.
  Served s = serveLocale(makeRequest("POST", "/api/items", "vt_locale=zh-cn"));
  ASSERT_TRUE(s.locale);
  EXPECT_EQ(*s.locale, "zh-cn");
  EXPECT_EQ(s.greeting, "你好");
  EXPECT_EQ(setCookies(s.res), std::vector<std::string>{cookieLine("vt_locale", "zh-cn")});
  EXPECT_EQ(CurrentLocale(), "en") << "binding must end with the request";
}

TEST_F(LocaleLayerTest, UnknownQueryValueFallsThroughToCookie) {
  // Only a known value causes a redirect: xx names no pack, so this GET reaches the route table.
  Served s = serveLocale(makeRequest("GET", "/items", "vt_locale=xx", "vt_locale=zh-cn"));
  ASSERT_TRUE(s.locale);
  EXPECT_EQ(*s.locale, "zh-cn");
  EXPECT_EQ(setCookies(s.res), std::vector<std::string>{cookieLine("vt_locale", "zh-cn")});
}

TEST_F(LocaleLayerTest, CookieOfTheSurfaceDecides) {
  struct Case {
    const char* path;
    const char* cookie;
    const char* wantLocale;
    const char* wantCookie;
  } cases[] = {
      {"/items", "vt_locale=zh-cn", "zh-cn", "vt_locale"},
      {"/items", "vt_admin_locale=zh-cn", "en", "vt_locale"},
      {"/admin/items", "vt_locale=zh-cn", "en", "vt_admin_locale"},
      {"/admin/items", "vt_admin_locale=zh-cn", "zh-cn", "vt_admin_locale"},
      {"/administration", "vt_admin_locale=cn", "zh-cn", "vt_admin_locale"},
      {"/items", "vt_locale=bogus", "en", "vt_locale"},
  };
  // The cookie of the other surface is ignored, and the locale that was served is written back to
  // the surface's own cookie. It is written in normalised form: "cn" comes back as "zh-cn", and
  // "bogus" is replaced by "en". The admin surface is told by the start of the path, so
  // /administration belongs to it.
  for (const Case& c : cases) {
    Served s = serveLocale(makeRequest("GET", c.path, "", c.cookie));
    ASSERT_TRUE(s.locale) << c.path;
    EXPECT_EQ(*s.locale, c.wantLocale) << c.path << " " << c.cookie;
    EXPECT_EQ(setCookies(s.res), std::vector<std::string>{cookieLine(c.wantCookie, c.wantLocale)})
        << c.path << " " << c.cookie;
  }
}

TEST_F(LocaleLayerTest, SiteDefaultWithoutChoice) {
  // Returns the code now in force; TearDown clears it again.
  EXPECT_EQ(ApplySiteLanguage("zh-cn"), "zh-cn");
  Served s = serveLocale(makeRequest("GET", "/items"));
  ASSERT_TRUE(s.locale);
  EXPECT_EQ(*s.locale, "zh-cn");
  EXPECT_EQ(s.greeting, "你好");
  // With no request to read from, the site default is the answer.
  EXPECT_EQ(ResolveLocale(nullptr), "zh-cn");
}

TEST_F(LocaleLayerTest, SwitchingDisabledIgnoresCookiesAndWritesNone) {
  SetLanguageSwitchAllowed(false);
  Served byCookie = serveLocale(makeRequest("GET", "/items", "", "vt_locale=zh-cn"));
  ASSERT_TRUE(byCookie.locale);
  EXPECT_EQ(*byCookie.locale, "en");
  EXPECT_TRUE(setCookies(byCookie.res).empty());

  // The address is still cleaned by the redirect, but the choice is not remembered.
  Served byQuery = serveLocale(makeRequest("GET", "/items", "vt_locale=zh-cn"));
  EXPECT_EQ(byQuery.res.status, 302);
  EXPECT_EQ(byQuery.res.headers.get("Location"), "/items");
  EXPECT_TRUE(setCookies(byQuery.res).empty());

  Served posted = serveLocale(makeRequest("POST", "/items", "vt_locale=zh-cn"));
  ASSERT_TRUE(posted.locale);
  EXPECT_EQ(*posted.locale, "zh-cn") << "the query counts even when switching is off";
}

TEST_F(LocaleLayerTest, SecureCookieBehindTLSOrATrustedProxysHTTPS) {
  http::Request viaProxy = makeRequest("GET", "/items");
  viaProxy.headers.add("X-Forwarded-Proto", " HTTPS ");
  // The header is read without regard to case or surrounding spaces, but counts only when the peer
  // is a trusted proxy.
  EXPECT_EQ(setCookies(serveLocale(viaProxy, true).res), std::vector<std::string>{cookieLine("vt_locale", "en", true)});
  EXPECT_EQ(setCookies(serveLocale(viaProxy, false).res), std::vector<std::string>{cookieLine("vt_locale", "en")})
      << "anyone may send the header to a site reached directly";

  http::Request direct = makeRequest("GET", "/items");
  direct.tls = true;
  EXPECT_EQ(setCookies(serveLocale(direct).res), std::vector<std::string>{cookieLine("vt_locale", "en", true)});

  // A trusted proxy that reports plain http gets no Secure attribute, so trust alone does not add
  // it.
  http::Request plain = makeRequest("GET", "/items");
  plain.headers.add("X-Forwarded-Proto", "http");
  EXPECT_EQ(setCookies(serveLocale(plain, true).res), std::vector<std::string>{cookieLine("vt_locale", "en")});
}

using SinglePackTest = test::LanguageDirTest;

TEST_F(SinglePackTest, OnlyTheLoadedPackIsServed) {
  write("en/common.json", R"({"greet":"Hello"})");
  write("zh-cn/common.json", "{broken");  // present on disk, not loaded
  // Succeeds despite the broken file because zh-cn is not the fallback.
  ASSERT_TRUE(InitLocales());

  // Both the query and the cookie ask for a locale that is not loaded, so there is no redirect and
  // en is served.
  Served other = serveLocale(makeRequest("GET", "/items", "vt_locale=zh-cn", "vt_locale=zh-cn"));
  ASSERT_TRUE(other.locale);
  EXPECT_EQ(*other.locale, "en");

  // The one loaded locale is still a known value, so the parameter is stripped as usual.
  Served same = serveLocale(makeRequest("GET", "/items", "vt_locale=en"));
  EXPECT_EQ(same.res.status, 302);
  EXPECT_EQ(same.res.headers.get("Location"), "/items");
}

}  // namespace
}  // namespace vt::core

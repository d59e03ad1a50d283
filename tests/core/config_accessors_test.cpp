/*
 * Checks the answers derived from a config record rather than stored in it: defaults for unset
 * values, whether OAuth2 and R2 hold enough to be used, the local sign-in switches, the session
 * embed URL and new item URL secrets. The records are built in memory, so blanks and absent
 * sections reach the accessors without a parser in between. The tables pair each changed input
 * with its expected answer and print the row's name or URL on failure. EnsureIPGeoDefaults writes
 * into the record it is given, so its assertions depend on their order.
 */
#include <gtest/gtest.h>

#include <set>

#include "core/config/config.h"
#include "core/config/item_url_secret.h"
#include "platform/base/ascii.h"

namespace vt::core {
namespace {

// Fills just the fields that readiness depends on, so a row that changes one of them shows the
// effect of that field alone.
OAuth2Config readyOAuth2() {
  OAuth2Config o;
  o.enabled = true;
  o.clientID = "id";
  o.clientSecret = "secret";
  o.authorizeURL = "https://sso.example/oauth/authorize";
  o.tokenURL = "https://sso.example/oauth/token";
  o.userinfoURL = "https://sso.example/userinfo";
  o.redirectURI = "https://site.example/callback";
  return o;
}

TEST(ConfigAccessorsTest, TriStatesDefaultToTrue) {
  AppConfig app;
  EXPECT_TRUE(app.IsRegisterEnabled());
  EXPECT_TRUE(app.ShowPublicBrowseFiltersEnabled());
  app.registerEnabled = false;
  app.showPublicBrowseFilters = false;
  EXPECT_FALSE(app.IsRegisterEnabled());
  EXPECT_FALSE(app.ShowPublicBrowseFiltersEnabled());
}

TEST(ConfigAccessorsTest, OAuth2Ready) {
  struct Case {
    const char* name;
    void (*change)(Config&);
    bool ready;
  };
  // Whitespace counts as blank: a client id of two spaces or an authorize URL of one tab makes the
  // section unready. Scopes may be blank because ScopesOrDefault supplies a value.
  const Case cases[] = {
      {"complete", [](Config&) {}, true},
      {"absent", [](Config& c) { c.oauth2.reset(); }, false},
      {"disabled", [](Config& c) { c.oauth2->enabled = false; }, false},
      {"blank client id", [](Config& c) { c.oauth2->clientID = "  "; }, false},
      {"blank client secret", [](Config& c) { c.oauth2->clientSecret = ""; }, false},
      {"blank authorize url", [](Config& c) { c.oauth2->authorizeURL = "\t"; }, false},
      {"blank token url", [](Config& c) { c.oauth2->tokenURL = ""; }, false},
      {"blank redirect uri", [](Config& c) { c.oauth2->redirectURI = ""; }, false},
      {"blank userinfo url", [](Config& c) { c.oauth2->userinfoURL = ""; }, false},
      {"blank scopes do not matter", [](Config& c) { c.oauth2->scopes = ""; }, true},
  };
  for (const Case& c : cases) {
    Config config;
    config.oauth2 = readyOAuth2();
    c.change(config);
    const OAuth2Config* ready = config.OAuth2Ready();
    EXPECT_EQ(ready != nullptr, c.ready) << c.name;
    // The result must point into the config itself, not at a copy, so it is usable only while that
    // section exists.
    if (ready) {
      EXPECT_EQ(ready, &*config.oauth2) << c.name;
    }
  }
}

TEST(ConfigAccessorsTest, ProviderAndScopesDefaults) {
  OAuth2Config o;
  EXPECT_EQ(o.ProviderOrDefault(), "wendral");
  EXPECT_EQ(o.ScopesOrDefault(), "openid profile email");
  o.provider = "  acme ";
  o.scopes = " openid ";
  EXPECT_EQ(o.ProviderOrDefault(), "acme");
  EXPECT_EQ(o.ScopesOrDefault(), "openid");
}

TEST(ConfigAccessorsTest, LocalLoginAndRegisterDisabling) {
  struct Case {
    const char* name;
    bool present;
    bool enabled;
    std::optional<bool> enable;
    std::optional<bool> disable;
    bool want;
  };
  // An absent or disabled section never turns local sign-in off, whatever its switches say. Once
  // enabled, an enable switch of true decides first, then the disable switch if set, and with
  // neither the answer is true. An enable switch of false does not decide by itself: with disable
  // also false the result is false.
  const Case cases[] = {
      {"absent section", false, true, {}, {}, false},
      {"not enabled", true, false, {}, true, false},
      {"enabled, nothing said", true, true, {}, {}, true},
      {"enable wins over disable", true, true, true, true, false},
      {"enable false falls to disable", true, true, false, false, false},
      {"disable true", true, true, {}, true, true},
      {"disable false", true, true, {}, false, false},
  };
  for (const Case& c : cases) {
    std::optional<OAuth2Config> login, reg;
    if (c.present) {
      login = reg = OAuth2Config{};
      login->enabled = reg->enabled = c.enabled;
      login->enableLocalLogin = c.enable;
      login->disableLocalLogin = c.disable;
      reg->enableLocalRegister = c.enable;
      reg->disableLocalRegister = c.disable;
    }
    EXPECT_EQ(DisableLocalLoginEffective(login), c.want) << c.name;
    EXPECT_EQ(DisableLocalRegisterEffective(reg), c.want) << c.name;
  }
}

// The login switch must not leak into registration, which here has nothing set and so stays
// disabled by default.
TEST(ConfigAccessorsTest, LoginAndRegisterSwitchesAreIndependent) {
  OAuth2Config o;
  o.enabled = true;
  o.enableLocalLogin = true;
  EXPECT_FALSE(DisableLocalLoginEffective(o));
  EXPECT_TRUE(DisableLocalRegisterEffective(o));
}

TEST(ConfigAccessorsTest, SessionEmbedURL) {
  struct Case {
    const char* own;
    const char* authorize;
    const char* want;
  };
  // A non-blank own URL wins after trimming. Otherwise the scheme and authority of the authorize
  // URL are kept, with port and user part, and its path, query and fragment give way to
  // /oauth/embed/session. Without both scheme and host the result is empty.
  const Case cases[] = {
      {" https://own.example/embed ", "https://sso.example/a", "https://own.example/embed"},
      {"", "https://sso.example:8443/oauth/authorize?client=1#frag", "https://sso.example:8443/oauth/embed/session"},
      {"  ", " https://user@sso.example ", "https://user@sso.example/oauth/embed/session"},
      {"", "sso.example/oauth/authorize", ""},
      {"", "/relative/path", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    OAuth2Config o;
    o.sessionEmbedURL = c.own;
    o.authorizeURL = c.authorize;
    EXPECT_EQ(SessionEmbedURLOrDerived(o), c.want) << c.authorize;
  }
  EXPECT_EQ(SessionEmbedURLOrDerived(std::nullopt), "");
}

TEST(ConfigAccessorsTest, R2Configured) {
  Config config;
  EXPECT_FALSE(config.R2Configured());
  // The account id is left empty here, and the section still counts as configured.
  config.r2 = R2Config{};
  config.r2->accessKeyID = "ak";
  config.r2->secretAccessKey = "sk";
  config.r2->bucket = "b";
  config.r2->endpoint = "https://e";
  EXPECT_TRUE(config.R2Configured());
  config.r2->bucket = " ";  // untrimmed: a blank is still a value here
  EXPECT_TRUE(config.R2Configured());
  config.r2->endpoint = "";
  EXPECT_FALSE(config.R2Configured());
}

TEST(ConfigAccessorsTest, EnsureIPGeoDefaults) {
  EXPECT_FALSE(EnsureIPGeoDefaults(nullptr));
  Config config;
  config.ipgeo.v6XdbPath = "custom/v6.xdb";
  config.ipgeo.v4XdbPath = "  ";
  EXPECT_TRUE(EnsureIPGeoDefaults(&config));
  EXPECT_EQ(config.ipgeo.v4XdbPath, "data/ip2region/ip2region_v4.xdb");
  EXPECT_EQ(config.ipgeo.v6XdbPath, "custom/v6.xdb");
  // The return value tells whether anything was filled in, so a second call on the completed
  // record reports false.
  EXPECT_FALSE(EnsureIPGeoDefaults(&config));
}

TEST(ItemURLSecretTest, PrefixAndUrlSafeAlphabet) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    auto secret = GenerateItemURLSecret();
    ASSERT_TRUE(secret);
    // Eight characters of prefix and 48 of random part; checking the length first keeps substr(8)
    // within the string.
    ASSERT_EQ(secret->size(), 8u + 48u);
    EXPECT_TRUE(secret->starts_with("vantrel_"));
    for (char c : secret->substr(8)) EXPECT_TRUE(isAsciiAlnum(c) || c == '-' || c == '_') << *secret;
    seen.insert(*secret);
  }
  // A set drops duplicates, so 20 entries mean that no two of the 20 secrets were equal.
  EXPECT_EQ(seen.size(), 20u);
}

}  // namespace
}  // namespace vt::core

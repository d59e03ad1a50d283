/*
 * Pins down the account rules by example: which names and addresses may register, which sign-in
 * modes a configuration yields, and how an outside provider's claims become a local user name.
 * Most tests run a table of inputs through one function and print the failing input. No database
 * or server is involved.
 */
#include "accounts/account_rules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "accounts/oauth_accounts.h"
#include "accounts/oauth_provider.h"
#include "accounts_fixture.h"

namespace vt::accounts {

using namespace vt::services;
using namespace vt::core;

namespace {

// Three to 32 ASCII letters, digits or underscores pass; the last two long names have 32 and 33
// characters. The name is not trimmed first, so a leading space fails it.
TEST(AccountRules, UserNames) {
  const std::pair<const char*, bool> cases[] = {{"abc", true},
                                                {"A_b_9", true},
                                                {"ab", false},
                                                {"a-b-c", false},
                                                {"名字名字", false},
                                                {" abc", false},
                                                {"abcdefghijabcdefghijabcdefghij12", true},
                                                {"abcdefghijabcdefghijabcdefghij123", false},
                                                {"", false}};
  for (const auto& [name, ok] : cases) EXPECT_EQ(usernameOK(name), ok) << name;
}

// "@example.org" has 12 characters, so the two long addresses total 128 and 129 and mark the
// limit. A one-letter ending such as ".c" is refused, while ".co" passes.
TEST(AccountRules, EmailAddresses) {
  const std::pair<std::string, bool> cases[] = {{"a@b.co", true},
                                                {"first.last+tag@mail.example.org", true},
                                                {"a@b.c", false},
                                                {"a@b", false},
                                                {"a b@c.org", false},
                                                {"", false},
                                                {std::string(116, 'a') + "@example.org", true},
                                                {std::string(117, 'a') + "@example.org", false}};
  for (const auto& [email, ok] : cases) EXPECT_EQ(registerEmailOK(email), ok) << email;
}

TEST(AccountRules, DefaultNicknames) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    std::string name = defaultDisplayNickname();
    EXPECT_THAT(name, ::testing::MatchesRegex("User[ABCDEFGHJKLMNPQRSTUVWXYZ23456789abcdefghjkmnpqrstuvwxyz]{6}"));
    seen.insert(name);
  }
  EXPECT_GT(seen.size(), 15u);
}

// A usable provider section turns the local forms off unless a switch says otherwise, and login
// and registration are decided separately.
TEST(AccountRules, SignInModes) {
  auto ready = [] { return test::readyOAuth2("https://idp.test"); };
  struct Case {
    const char* name;
    std::optional<OAuth2Config> oauth;
    AuthMode login;
    AuthMode reg;
  };
  OAuth2Config hybridLogin = ready();
  hybridLogin.enableLocalLogin = true;
  OAuth2Config explicitOff = ready();
  // An explicit false is not the same as an unset switch: left unset, as in "defaults", the result
  // is SSOOnly, while false gives Hybrid.
  explicitOff.disableLocalLogin = false;
  explicitOff.disableLocalRegister = false;
  OAuth2Config incomplete = ready();
  // A URL of blanks counts as missing, which makes the section incomplete and falls back to local
  // accounts.
  incomplete.tokenURL = " ";
  const Case cases[] = {
      {"no section", std::nullopt, AuthMode::LocalOnly, AuthMode::LocalOnly},
      {"incomplete", incomplete, AuthMode::LocalOnly, AuthMode::LocalOnly},
      {"defaults", ready(), AuthMode::SSOOnly, AuthMode::SSOOnly},
      {"local login on", hybridLogin, AuthMode::Hybrid, AuthMode::SSOOnly},
      {"disable switches false", explicitOff, AuthMode::Hybrid, AuthMode::Hybrid},
  };
  for (const Case& c : cases) {
    Config config;
    config.oauth2 = c.oauth;
    EXPECT_EQ(loginMode(&config), c.login) << c.name;
    EXPECT_EQ(registerMode(&config), c.reg) << c.name;
  }
}

// Other characters turn into underscores, and underscores at the ends are dropped. The long input
// has 34 characters: cutting it to 32 leaves a final underscore, which goes too, so 31 remain.
TEST(OAuthUsernames, Sanitising) {
  const std::pair<const char*, const char*> cases[] = {
      {"John.Doe-Smith", "John_Doe_Smith"},
      {"  a b ", "a_b"},
      {"__x__", "x"},
      {"a___b", "a__b"},
      {"名字ab", "ab"},
      {"a..b", "a_b"},
      {"abcdefghijabcdefghijabcdefghija_yz", "abcdefghijabcdefghijabcdefghija"},
      {"", ""}};
  for (const auto& [in, out] : cases) EXPECT_EQ(oauthSanitizeUsername(in), out) << in;
}

// The provider's name is tried first, then the part of the email before the @. "jd" and "ab" are
// too short after cleaning, so the last case gets a generated name of 12 characters.
TEST(OAuthUsernames, Picking) {
  EXPECT_EQ(oauthPickUsername("jdoe", "x@y.org"), "jdoe");
  EXPECT_EQ(oauthPickUsername("jd", "mail.box@y.org"), "mail_box");
  EXPECT_EQ(oauthPickUsername("j d", ""), "j_d");
  EXPECT_THAT(oauthPickUsername("", "ab@y.org"), ::testing::MatchesRegex("u[A-Za-z0-9_-]{11}"));
}

// Claims of other JSON types are read as text: 123 stays "123", but 1234567 takes the exponent
// form, and the string "true" counts as verified. An empty preferred name gives way to username,
// and a missing sub is an error.
TEST(OAuthClaims, ReadAsText) {
  struct Case {
    const char* body;
    OAuthClaims want;
  };
  const Case cases[] = {
      {R"({"sub":" s1 ","preferred_username":"pu","username":"u","email":"e@x.org","email_verified":true})",
       {"s1", "pu", "e@x.org", true}},
      {R"({"sub":123,"username":"u","email":null,"email_verified":"true"})", {"123", "u", "", true}},
      {R"({"sub":1234567,"preferred_username":"","username":"fallback","email_verified":false})",
       {"1.234567e+06", "fallback", "", false}},
  };
  for (const Case& c : cases) {
    auto claims = parseUserinfoClaims(c.body);
    ASSERT_TRUE(claims) << c.body;
    EXPECT_EQ(claims->Sub, c.want.Sub);
    EXPECT_EQ(claims->PreferredUsername, c.want.PreferredUsername);
    EXPECT_EQ(claims->Email, c.want.Email);
    EXPECT_EQ(claims->EmailVerified, c.want.EmailVerified);
  }
  EXPECT_EQ(parseUserinfoClaims(R"({"email":"a@b.org"})").error().message, "missing sub");
  EXPECT_FALSE(parseUserinfoClaims("[1]"));
  EXPECT_FALSE(parseUserinfoClaims("not json"));
}

}  // namespace
}  // namespace vt::accounts

/*
 * Checks how a site default language resolves to a loaded pack, how packs are listed with labels
 * and flags, and how the locale switch endpoint answers. Packs are files in the fixture's language
 * directory and take effect when InitLocales reads them, so a test writes its files first and
 * loads afterwards. The endpoint tests pass a built request straight to the handler and compare
 * status, JSON body and cookies. The default language and the switch flag persist between calls,
 * so the steps inside a test depend on their order.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "core/i18n/locale_options.h"
#include "core/i18n/site_language.h"
#include "core/i18n/translate.h"
#include "core/session/locale_switch.h"
#include "i18n_pack_fixture.h"

namespace vt::core {
namespace {

using SiteLanguageTest = test::LanguageDirTest;

TEST_F(SiteLanguageTest, DefaultLanguageKeepsOnlyLoadedCodes) {
  loadStandardPacks();
  EXPECT_EQ(GetSiteLanguageDefault(), "en");  // nothing stored: the brand default
  SetSiteLanguageDefault("zh-TW");
  EXPECT_EQ(GetSiteLanguageDefault(), "zh-cn");
  // An unknown code does not leave the earlier zh-cn in force: the getter answers "en".
  // ApplySiteLanguage below treats the same code differently.
  SetSiteLanguageDefault("xx");
  EXPECT_EQ(GetSiteLanguageDefault(), "en");
}

TEST_F(SiteLanguageTest, ApplySiteLanguageFallsBackToALoadedPack) {
  loadStandardPacks();
  write("fr/common.json", "{broken");  // on disk, never loaded
  ASSERT_TRUE(InitLocales());

  // These calls build on each other. "zh" stores zh-cn, "xx" has no folder and leaves it, and "fr"
  // has a folder but no loaded pack, so it moves the default to "en".
  EXPECT_EQ(ApplySiteLanguage("zh"), "zh-cn");
  EXPECT_EQ(ApplySiteLanguage("xx"), "zh-cn") << "a code that names no pack keeps the current default";
  EXPECT_EQ(ApplySiteLanguage("fr"), "en") << "a pack that did not load gives the fallback";
  EXPECT_EQ(GetSiteLanguageDefault(), "en");
  EXPECT_EQ(ApplySiteLanguage(""), "en");
}

TEST_F(SiteLanguageTest, SwitchFlag) {
  EXPECT_TRUE(LanguageSwitchAllowed());
  SetLanguageSwitchAllowed(false);
  EXPECT_FALSE(LanguageSwitchAllowed());
}

TEST_F(SiteLanguageTest, OptionsListLoadedPacksWithLabelsAndFlags) {
  loadStandardPacks();
  write("en/gb.svg", "<svg/>");
  write("zh-cn/flag.svg", "<svg/>");
  write("pt-br/common.json", R"({"lang.pack.label":"  Português  "})");
  write("pt-br/z.svg", "<svg/>");
  // Two candidates, written in reverse name order: b.SVG is expected, so the choice does not
  // follow creation order and the extension matches in either case.
  write("pt-br/b.SVG", "<svg/>");
  write("sr-latn/common.json", "{}");
  mkdir("sr-latn/flag.svg");  // a directory is no flag
  ASSERT_TRUE(InitLocales());
  write("de/common.json", "{}");  // added after start-up: listed on disk, offered nowhere

  const std::vector<LocaleOption> options = AvailableLocaleOptions();
  ASSERT_EQ(options.size(), 4u);
  // en and zh-cn come first, then the other codes. A label key is "lang_" plus the code with "-"
  // turned into "_", as in pt-br to lang_pt_br.
  const std::tuple<const char*, const char*, const char*> want[] = {
      {"en", "lang_en", "/language/en/gb.svg"},
      {"zh-cn", "lang_zh_cn", "/language/zh-cn/flag.svg"},
      {"pt-br", "lang_pt_br", "/language/pt-br/b.SVG"},
      {"sr-latn", "lang_sr_latn", ""},
  };
  for (size_t i = 0; i < options.size(); ++i) {
    EXPECT_EQ(options[i].Code, std::get<0>(want[i]));
    EXPECT_EQ(options[i].LabelKey, std::get<1>(want[i]));
    EXPECT_EQ(options[i].FlagURL, std::get<2>(want[i]));
  }

  // With an empty argument the active pack is the stored default, here index 2.
  SetSiteLanguageDefault("pt-br");
  const std::vector<LanguagePackInfo> infos = ListLanguagePackInfos("");
  ASSERT_EQ(infos.size(), 4u);
  EXPECT_EQ(infos[0].NativeName, "English");
  EXPECT_EQ(infos[1].NativeName, "简体中文");
  EXPECT_EQ(infos[2].NativeName, "Português");
  // A pack without a label shows its code; the pt-br label above loses its surrounding blanks.
  EXPECT_EQ(infos[3].NativeName, "sr-latn");
  EXPECT_EQ(infos[2].FlagIconURL, "/language/pt-br/b.SVG");
  for (size_t i = 0; i < infos.size(); ++i) EXPECT_EQ(infos[i].Active, i == 2) << infos[i].Code;
  // An argument overrides the stored pt-br, and "zh" resolves to zh-cn at index 1.
  EXPECT_TRUE(ListLanguagePackInfos("zh")[1].Active);
  EXPECT_EQ(LanguagePackNativeName("nope"), "");
}

// ---- POST /api/locale/switch

http::Request switchRequest(std::string method, std::string body, std::string referer = "") {
  http::Request req;
  req.method = std::move(method);
  req.path = "/api/locale/switch";
  req.body = std::move(body);
  req.headers.add("Content-Type", "application/json");
  if (!referer.empty()) req.headers.add("Referer", referer);
  return req;
}

struct SwitchReply {
  int status;
  boost::json::value body;
  std::vector<std::string> cookies;
};

SwitchReply callSwitch(http::Request req) {
  http::Response res;
  HandleAPILocaleSwitch(req, res);
  return {res.status, boost::json::parse(res.body), res.headers.values("Set-Cookie")};
}

TEST_F(SiteLanguageTest, SwitchEndpointRefusals) {
  loadStandardPacks();
  LocaleBinding served("zh-cn");  // error texts come from the request's current locale
  // The first body is valid, so its 403 can come from the flag alone. The others fail on syntax, a
  // non-object, a non-string locale, an unknown code and a missing locale.
  struct Case {
    const char* method;
    const char* body;
    bool allowed;
    int status;
    const char* message;
  } cases[] = {
      {"POST", R"({"locale":"en"})", false, 403, "已关闭切换。"},
      {"POST", "not json", true, 400, "请求无效。"},
      {"POST", R"(["en"])", true, 400, "请求无效。"},
      {"POST", R"({"locale":1})", true, 400, "请求无效。"},
      {"POST", R"({"locale":"xx"})", true, 400, "请求无效。"},
      {"POST", R"({"surface":"admin"})", true, 400, "请求无效。"},
  };
  for (const Case& c : cases) {
    SetLanguageSwitchAllowed(c.allowed);
    SwitchReply r = callSwitch(switchRequest(c.method, c.body));
    EXPECT_EQ(r.status, c.status) << c.body;
    // Comparing parsed values keeps the check independent of member order.
    EXPECT_EQ(r.body, boost::json::parse(std::string(R"({"message":")") + c.message + R"(","success":false})"))
        << c.body;
    EXPECT_TRUE(r.cookies.empty());
  }
}

TEST_F(SiteLanguageTest, SwitchEndpointSetsTheSurfaceCookie) {
  loadStandardPacks();
  // The rows show that extra members are ignored, that an admin Referer picks the admin cookie
  // when no surface is given, that surface is trimmed and case-blind, and that an explicit "user"
  // beats the Referer.
  struct Case {
    const char* body;
    const char* referer;
    const char* cookie;
  } cases[] = {
      {R"({"locale":"zh-CN","extra":true})", "", "vt_locale=zh-cn"},
      {R"({"locale":"zh"})", "https://site.example/admin/items", "vt_admin_locale=zh-cn"},
      {R"({"locale":"zh","surface":" ADMIN "})", "", "vt_admin_locale=zh-cn"},
      {R"({"locale":"zh","surface":"user"})", "https://site.example/admin", "vt_locale=zh-cn"},
  };
  for (const Case& c : cases) {
    SwitchReply r = callSwitch(switchRequest("POST", c.body, c.referer));
    EXPECT_EQ(r.status, 200) << c.body;
    // The confirmation is in the language just chosen, not the one the request arrived with.
    EXPECT_EQ(r.body, boost::json::parse(R"({"data":{"locale":"zh-cn","message":"语言已切换。"},"success":true})"));
    ASSERT_EQ(r.cookies.size(), 1u);
    // The lifetime is 365 days: 365 * 86400 = 31536000 seconds.
    EXPECT_EQ(r.cookies[0], std::string(c.cookie) + "; Path=/; Max-Age=31536000; SameSite=Lax") << c.body;
  }
  EXPECT_EQ(CurrentLocale(), "en") << "the handler's rebinding ends with the handler";
}

}  // namespace
}  // namespace vt::core

/*
 * Requests the install page through its handler in a temporary working directory and compares the
 * HTML with exact expected text. The fixture writes a small template and two language bundles,
 * then page() sends one GET through HandleInstallPage and hands back the reply. The language
 * directory is shared by the whole process, so it is saved before a test and put back afterwards.
 * The last two tests skip the handler: one calls injectInstallPageData on short strings, the other
 * looks for the markers in the shipped page.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "core/brand/brand_texts.h"
#include "core/i18n/locale_code.h"
#include "setup/install_state.h"
#include "setup/install_wizard.h"
#include "setup/install_wizard_support.h"

namespace vt::setup {

using namespace vt::core;

namespace {

// The list marker occurs twice, once before an array spread over lines, so a replacement that
// stops at the first hit or at a line break fails. The list marker itself stays in the output,
// while the other three vanish together with their default value.
constexpr const char* kPage =
    "<script>var T=/*__XQ_INSTALL_I18N__*/{}, E=/*__XQ_INSTALL_I18N_EN__*/{},\n"
    "L=/*__vt_install_langS__*/[\n{\"code\":\"old\"}\n], L2=/*__vt_install_langS__*/[],\n"
    "C=/*__vt_install_lang__*/\"\";</script>";

class InstallPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = LanguageDir();
    SetLanguageDir(dir.root() / "language");
    dir.write("language/en/install.json", R"({"lang.label": "English", "t": "EN"})");
    // The label holds a closing script tag, so a value injected without escaping would show up in
    // the expected body.
    dir.write("language/zh-cn/install.json", R"({"lang.label": "简体中文</script><b>", "t": "中"})");
    dir.write("install/index.html", kPage);
  }
  void TearDown() override { SetLanguageDir(previous_); }

  http::Response page(std::string query, std::vector<std::pair<std::string, std::string>> headers = {}) {
    http::Request req = test::wizardRequest("GET", "/install", std::move(query), std::move(headers));
    http::Response res;
    HandleInstallPage(req, res);
    return res;
  }

  test::ScopedWorkdir dir;

 private:
  std::filesystem::path previous_;
};

TEST_F(InstallPageTest, InjectsTheChosenLanguageAndSetsItsCookie) {
  http::Response res = page("lang=zh");
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.headers.get("Content-Type"), "text/html; charset=utf-8");
  // The short name zh resolves to the zh-cn bundle, and the cookie stores the resolved code. Its
  // lifetime is 365 days of 86400 seconds, 31536000.
  EXPECT_EQ(res.headers.values("Set-Cookie"),
            std::vector<std::string>{"vt_install_lang=zh-cn; Path=/; Max-Age=31536000; SameSite=Lax"});
  // The label's closing tag cannot end the page's script.
  std::string languages =
      R"([{"code":"en","label":"English"},{"code":"zh-cn","label":"简体中文\u003c/script\u003e\u003cb\u003e"}])";
  std::string bundle = R"({"lang.label":"简体中文\u003c/script\u003e\u003cb\u003e","t":"中"})";
  std::string english = R"({"lang.label":"English","t":"EN"})";
  EXPECT_EQ(res.body, "<script>var T=" + bundle + ", E=" + english + ",\nL=/*__vt_install_langS__*/" + languages +
                          ", L2=/*__vt_install_langS__*/" + languages + ",\nC=\"zh-cn\";</script>");
}

TEST_F(InstallPageTest, UnknownOrHostileLanguagesNeverReachThePage) {
  // The first two queries are percent-encoded and decode to a parent path and to a quote followed
  // by a closing tag. The third is well formed but has no bundle here.
  for (const char* query : {"lang=..%2F..%2Fetc", "lang=%22%3C%2Fscript%3E", "lang=zh-tw"}) {
    http::Response res = page(query);
    EXPECT_TRUE(res.headers.values("Set-Cookie").empty()) << query;
    EXPECT_NE(res.body.find("C=\"" + GetDefaultLocale() + "\";"), std::string::npos) << query << "\n" << res.body;
  }
  // A code from the cookie has to pass the same check as one from the query.
  http::Response cookie = page("", {{"Cookie", "vt_install_lang=../zh-cn"}});
  EXPECT_NE(cookie.body.find("C=\"" + GetDefaultLocale() + "\";"), std::string::npos);
}

TEST_F(InstallPageTest, LanguageWithoutBundleGetsEmptyTexts) {
  std::filesystem::remove_all(dir.root() / "language");
  http::Response res = page("lang=en");
  EXPECT_EQ(res.status, 200);
  // With no bundle on disk even en is not offered, so the page falls back to the default locale,
  // zh-cn.
  EXPECT_EQ(res.body,
            "<script>var T={}, E={},\nL=/*__vt_install_langS__*/[], L2=/*__vt_install_langS__*/[],\n"
            "C=\"zh-cn\";</script>");
}

TEST_F(InstallPageTest, LockOrMissingPage) {
  std::filesystem::remove(dir.root() / "install/index.html");
  http::Response missing = page("");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "Install page not found\n");

  // The page is still missing at this point, so a 503 instead of 404 shows that the lock is
  // checked before the page is looked up.
  dir.write("cache/install.lock", "");
  http::Response locked = page("");
  EXPECT_EQ(locked.status, 503);
  EXPECT_EQ(locked.headers.get("Cache-Control"), "no-store");
}

TEST(InstallPageMarkers, InjectedTextIsNotSearchedAgainAndMissingMarkersStay) {
  // The injected text contains a list marker followed by an array. A second pass over the result
  // would turn [x] into [] inside the string.
  InstallPageData data{R"({"k":"/*__vt_install_langS__*/[x]"})", "{}", "[]", "en"};
  EXPECT_EQ(injectInstallPageData("a=/*__XQ_INSTALL_I18N__*/{}; b=/*__vt_install_lang__*/\"\"", data),
            R"(a={"k":"/*__vt_install_langS__*/[x]"}; b="en")");
  // This marker has no array after it, so there is nothing to replace and the text comes back
  // unchanged.
  EXPECT_EQ(injectInstallPageData("no markers /*__vt_install_langS__*/ here", data),
            "no markers /*__vt_install_langS__*/ here");
  // The language code is written as a JSON string with < and & escaped as well, so it can't break
  // out of the quotes or the script.
  data.lang = "a\"<&";
  EXPECT_EQ(injectInstallPageData("/*__vt_install_lang__*/\"\"", data), R"("a\"\u003c\u0026")");
}

TEST(InstallPageMarkers, ShippedPageCarriesAllFour) {
  auto schema = test::installSchemaPath();
  ASSERT_TRUE(schema) << schema.error().message;
  std::ifstream in(std::filesystem::path(*schema).parent_path() / "index.html");
  std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const char* marker : {"/*__XQ_INSTALL_I18N__*/{}", "/*__XQ_INSTALL_I18N_EN__*/{}", "/*__vt_install_langS__*/[]",
                             "/*__vt_install_lang__*/\"\""}) {
    EXPECT_NE(page.find(marker), std::string::npos) << marker;
  }
}

}  // namespace
}  // namespace vt::setup

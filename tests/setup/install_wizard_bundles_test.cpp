/*
 * Checks how the install wizard picks its language and finds its texts: alias folding, listing of
 * folders that hold an install.json, the order of language sources, the cookie, loading with
 * fallback, and the agreement file. The bundle tests build a small language tree in a scratch
 * directory and point the process-wide language directory at it. Bundles are cached once loaded,
 * so rewriting a file within a test does not change texts already served.
 */
#include <gtest/gtest.h>

#include "core/brand/brand_texts.h"
#include "core/i18n/install_bundles.h"
#include "core/i18n/locale_code.h"
#include "setup/install_wizard_support.h"

namespace vt::setup {

using namespace vt::core;

namespace {

// A language directory of its own per test; the bundle cache is keyed by file, so tests never
// see each other's texts.
class InstallBundlesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The language directory is global to the process, so the old value is kept for TearDown;
    // otherwise later tests would look into a scratch directory that is gone.
    previous_ = LanguageDir();
    SetLanguageDir(dir.root() / "language");
  }
  void TearDown() override { SetLanguageDir(previous_); }

  void bundle(const std::string& folder, const std::string& json) {
    dir.write("language/" + folder + "/install.json", json);
  }

  test::ScopedWorkdir dir;

 private:
  std::filesystem::path previous_;
};

// An empty cookie argument sends no Cookie header at all. The query is passed as written, so
// percent escapes such as ..%2F reach the code under test undecoded.
http::Request withQueryAndCookie(std::string query, std::string cookie) {
  std::vector<std::pair<std::string, std::string>> headers;
  if (!cookie.empty()) headers.emplace_back("Cookie", cookie);
  return test::wizardRequest("GET", "/install", std::move(query), std::move(headers));
}

TEST(InstallLangFolder, NormalisesAliasesAndRefusesPaths) {
  struct Case {
    const char* in;
    const char* folder;
  } cases[] = {
      {"zh", "zh-cn"}, {" ZH_CN ", "zh-cn"}, {"zh-Hans", "zh-cn"}, {"zh-cn", "zh-cn"}, {"en-GB", "en"}, {"en-us", "en"},
      {"EN_US", "en"}, {"en", "en"},         {"zh-tw", "zh-tw"},   {"cn", "cn"},       {"../en", ""},   {"en/..", ""},
      {"a\\b", ""},    {".hidden", ""},      {"..", ""},           {"e\nn", ""},       {"", ""},
  };
  // Codes are trimmed, lower-cased and have underscores turned into hyphens before aliases apply,
  // so " ZH_CN " ends as zh-cn. An unknown but harmless code such as cn stays itself, while
  // separators, a leading dot, control characters and empty input give an empty folder.
  for (const Case& c : cases) EXPECT_EQ(InstallLangFolder(c.in), c.folder) << c.in;
}

TEST_F(InstallBundlesTest, ListsFoldersWithABundleOnly) {
  bundle("zh-cn", "{}");
  bundle("en", "{}");
  dir.write("language/fr/common.json", "{}");  // a site pack without wizard texts
  bundle(".hidden", "{}");
  dir.write("language/stray.json", "{}");
  // The expected list is in sorted order although zh-cn was written first; the fallback to the
  // first listed language depends on that order.
  EXPECT_EQ(ListInstallLanguages(), (std::vector<std::string>{"en", "zh-cn"}));
  EXPECT_TRUE(isInstallLanguage("ZH"));
  EXPECT_FALSE(isInstallLanguage("fr"));
  EXPECT_FALSE(isInstallLanguage("../language/en"));
}

TEST_F(InstallBundlesTest, ResolvesQueryThenCookieThenBrandDefaultThenFirst) {
  bundle("zh-cn", "{}");
  bundle("en", "{}");
  EXPECT_EQ(ResolveInstallLang(withQueryAndCookie("lang=ZH", "")), "zh-cn");
  // zh-tw is a well-formed code but has no bundle here, so the query is passed over and the cookie
  // decides.
  EXPECT_EQ(ResolveInstallLang(withQueryAndCookie("lang=zh-tw", "vt_install_lang=zh-cn")), "zh-cn");
  EXPECT_EQ(ResolveInstallLang(withQueryAndCookie("lang=zh-tw", "")), GetDefaultLocale());
  EXPECT_EQ(ResolveInstallLang(withQueryAndCookie("lang=..%2Fzh-cn", "vt_install_lang=../en")), GetDefaultLocale());
  // Without the default locale's own folder, the first listed language takes over. Once the whole
  // tree is gone, even an explicit lang=en ends at zh-cn.
  std::filesystem::remove_all(dir.root() / "language" / GetDefaultLocale());
  EXPECT_EQ(ResolveInstallLang(withQueryAndCookie("", "")), ListInstallLanguages().front());
  std::filesystem::remove_all(dir.root() / "language");
  EXPECT_EQ(ResolveInstallLang(withQueryAndCookie("lang=en", "")), "zh-cn");
}

TEST_F(InstallBundlesTest, CookieOnlyForInstallLanguages) {
  bundle("zh-cn", "{}");
  http::Response res;
  SetInstallLangCookie(&res, "ZH");
  EXPECT_EQ(res.headers.values("Set-Cookie"),
            std::vector<std::string>{"vt_install_lang=zh-cn; Path=/; Max-Age=31536000; SameSite=Lax"});
  http::Response refused;
  // en and zh-tw are valid codes without a bundle here, the others fail as folder names; none may
  // leave a cookie behind.
  for (const char* code : {"en", "../zh-cn", "", "zh-tw"}) SetInstallLangCookie(&refused, code);
  EXPECT_TRUE(refused.headers.values("Set-Cookie").empty());
  // A null response must be tolerated; returning normally is the whole check.
  SetInstallLangCookie(nullptr, "zh-cn");
}

TEST_F(InstallBundlesTest, LoadsFallsBackAndTranslates) {
  bundle("en", R"({"greet": "  Hello  ", "blank": "   "})");
  bundle("zh-cn", R"({"greet": "你好"})");
  auto fr = LoadInstallBundle("fr");  // no bundle: the first listed language serves
  ASSERT_TRUE(fr) << fr.error().message;
  // The loaded bundle keeps values as written. Trimming belongs to InstallTr, which treats a value
  // that trims to nothing, such as blank, like a missing key.
  EXPECT_EQ((*fr)->at("greet"), "  Hello  ");
  EXPECT_EQ(InstallTr("en", "greet", "x"), "Hello");
  EXPECT_EQ(InstallTr("zh", "greet", "x"), "你好");
  EXPECT_EQ(InstallTr("en", "blank", "fallback"), "fallback");
  EXPECT_EQ(InstallTr("en", "missing", "fallback"), "fallback");

  bundle("en", R"({"greet": "changed"})");  // kept for the life of the process
  EXPECT_EQ(InstallTr("en", "greet", "x"), "Hello");
}

TEST_F(InstallBundlesTest, BrokenOrMissingBundlesFail) {
  // One value that is not a string makes the whole bundle fail to load, and InstallTr then answers
  // with the caller's fallback instead of an error.
  bundle("en", R"({"greet": 1})");
  auto broken = LoadInstallBundle("en");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().message.starts_with("i18n: json ")) << broken.error().message;
  EXPECT_EQ(InstallTr("en", "greet", "fallback"), "fallback");

  std::filesystem::remove_all(dir.root() / "language");
  auto none = LoadInstallBundle("en");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "file does not exist");
}

TEST_F(InstallBundlesTest, AgreementPathPrefersTheLanguagesOwnFile) {
  EXPECT_EQ(InstallAgreementPath("en"), "./install/product_agreement.md");  // even when missing
  // The contents do not matter here, as the lookup is by existence: en-US folds to en and finds
  // the _en file, while zh-cn and fr have no file of their own and share the plain one.
  dir.write("install/product_agreement.md", "zh");
  dir.write("install/product_agreement_en.md", "en");
  EXPECT_EQ(InstallAgreementPath("en-US"), "./install/product_agreement_en.md");
  EXPECT_EQ(InstallAgreementPath("zh-cn"), "./install/product_agreement.md");
  EXPECT_EQ(InstallAgreementPath("fr"), "./install/product_agreement.md");
}

}  // namespace
}  // namespace vt::setup

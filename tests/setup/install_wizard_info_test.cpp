/*
 * Exercises the wizard's read-only endpoints: installed state, product agreement, language bundle,
 * language list, and version with brand data. The fixture writes two small bundles into a scratch
 * directory, makes it the global language directory and calls handlers directly, without a router.
 * Where the wizard's pages depend on the exact reply, the tests compare whole bodies, including
 * member order, escaping and the final newline. The language comes from the query or the cookie of
 * the request.
 */
#include <gtest/gtest.h>

#include "core/brand/brand_texts.h"
#include "core/i18n/locale_code.h"
#include "setup/install_wizard.h"
#include "setup/install_wizard_support.h"

namespace vt::setup {

using namespace vt::core;

namespace {

class InstallInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The language directory is shared by the process, so the previous one is saved and put back
    // after each test.
    previous_ = LanguageDir();
    SetLanguageDir(dir.root() / "language");
    dir.write("language/en/install.json", R"({"lang.label": "English", "t": "<b>EN</b>"})");
    dir.write("language/zh-cn/install.json", R"({"lang.label": "简体中文", "t": "中"})");
  }
  void TearDown() override { SetLanguageDir(previous_); }

  using Handler = void (*)(const http::Request&, http::Response&);
  // The path is a dummy, since the handler is called directly and no routing takes place; what
  // varies is the method, the query and the headers.
  http::Response call(Handler handler, std::string method, std::string query = "",
                      std::vector<std::pair<std::string, std::string>> headers = {}) {
    http::Request req = test::wizardRequest(std::move(method), "/api/install/x", std::move(query), std::move(headers));
    http::Response res;
    handler(req, res);
    return res;
  }

  test::ScopedWorkdir dir;

 private:
  std::filesystem::path previous_;
};

TEST_F(InstallInfoTest, InstalledFlagFollowsTheLock) {
  http::Response before = call(HandleCheckInstall, "GET");
  EXPECT_EQ(before.headers.get("Content-Type"), "application/json");
  // The test requests come from another machine, which has no setup code yet.
  EXPECT_EQ(before.body, "{\"installed\":false,\"setup_code_required\":true,\"success\":true}\n");
  // An empty file is enough, because the lock counts by its existence and not its content. The
  // setup code requirement must stay the same when the flag flips.
  dir.write("cache/install.lock", "");
  EXPECT_EQ(call(HandleCheckInstall, "GET").body,
            "{\"installed\":true,\"setup_code_required\":true,\"success\":true}\n");
}

TEST_F(InstallInfoTest, TermsInTheRequestsLanguage) {
  // With no agreement file written yet, even a valid language gives a failure reply instead of
  // empty terms.
  http::Response missing = call(HandleGetTerms, "GET", "lang=en");
  EXPECT_EQ(missing.body, "{\"message\":\"Unable to read product agreement file\",\"success\":false}\n");

  dir.write("install/product_agreement.md", "# 协议\n");
  dir.write("install/product_agreement_en.md", "# Terms & <conditions>\n");
  // The same choice works through either source: the cookie selects the _en file here, and lang=zh
  // below folds to zh-cn, which has no file of its own and gets the plain one.
  auto english = test::replyObject(call(HandleGetTerms, "GET", "", {{"Cookie", "vt_install_lang=en"}}));
  EXPECT_EQ(english.at("data").at("content").as_string(), "# Terms & <conditions>\n");
  auto chinese = test::replyObject(call(HandleGetTerms, "GET", "lang=zh"));
  EXPECT_EQ(chinese.at("data").at("content").as_string(), "# 协议\n");
}

TEST_F(InstallInfoTest, BundleEndpoint) {
  http::Response zh = call(HandleInstallI18n, "GET", "lang=zh_CN");
  EXPECT_EQ(zh.status, 200);
  EXPECT_EQ(zh.headers.get("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(zh.headers.get("Cache-Control"), "public, max-age=300");
  // Asking for a listed language also remembers it, under the folded name zh-cn and not the zh_CN
  // that was sent.
  EXPECT_EQ(zh.headers.values("Set-Cookie"),
            std::vector<std::string>{"vt_install_lang=zh-cn; Path=/; Max-Age=31536000; SameSite=Lax"});
  EXPECT_EQ(zh.body, "{\"lang.label\":\"简体中文\",\"t\":\"中\"}\n");

  http::Response unknown = call(HandleInstallI18n, "GET", "lang=..%2Fzh-cn");  // first listed language instead
  EXPECT_TRUE(unknown.headers.values("Set-Cookie").empty());
  EXPECT_EQ(unknown.body, "{\"lang.label\":\"English\",\"t\":\"\\u003cb\\u003eEN\\u003c/b\\u003e\"}\n");

  // English was served just before, yet with its folder gone the answer is 404, so an earlier load
  // does not keep a removed language available. This reply is plain text, not JSON.
  std::filesystem::remove_all(dir.root() / "language");
  http::Response none = call(HandleInstallI18n, "GET", "lang=en");
  EXPECT_EQ(none.status, 404);
  EXPECT_EQ(none.body, "install language pack not found\n");
}

TEST_F(InstallInfoTest, LanguageList) {
  // The cookie's language is reported as default, while the list itself stays in folder order with
  // en first.
  http::Response res = call(HandleInstallLanguages, "GET", "", {{"Cookie", "vt_install_lang=zh-cn"}});
  EXPECT_EQ(res.body,
            "{\"data\":{\"default\":\"zh-cn\",\"languages\":[{\"code\":\"en\",\"label\":\"English\"},"
            "{\"code\":\"zh-cn\",\"label\":\"简体中文\"}]},\"success\":true}\n");
  dir.write("language/fr/install.json", "{}");  // no label: the folder stands in
  auto reply = test::replyObject(call(HandleInstallLanguages, "GET"));
  // Sorted order puts fr between en and zh-cn, hence index 1. The list is read again for each
  // request, so the new folder shows up at once.
  EXPECT_EQ(reply.at("data").at("languages").as_array().at(1).at("label").as_string(), "fr");
}

TEST_F(InstallInfoTest, VersionAndBrand) {
  http::Response res = call(HandleGetVersion, "GET");
  EXPECT_EQ(res.headers.get("Content-Type"), "application/json");
  auto data = test::replyObject(res).at("data").as_object();
  // These literals must be changed together with the release data they mirror, or the test fails.
  EXPECT_EQ(data.at("version").as_string(), "3.47.5");
  EXPECT_EQ(data.at("release_time").as_string(), "20261118");
  EXPECT_EQ(data.at("edition").as_string(), "free");
  EXPECT_EQ(data.at("edition_name").as_string(), "Free");
  EXPECT_FALSE(data.at("is_pro").as_bool());
  EXPECT_EQ(data.at("default_locale").as_string(), GetDefaultLocale());
  // Comparing the serialised text fixes the member order and also fails if a feature is added or
  // dropped.
  EXPECT_EQ(boost::json::serialize(data.at("features")), R"({"advanced_stats":false,"ai":false,"storage_ops":false})");
  // Brand texts have to be present and filled, but their wording is not fixed here, so they can
  // change without touching this test.
  for (const char* key : {"product_code", "product_name", "brand_name", "brand_team", "brand_url", "brand_host",
                          "generator", "copyright_meta"}) {
    EXPECT_FALSE(data.at(key).as_string().empty()) << key;
  }
}

}  // namespace
}  // namespace vt::setup

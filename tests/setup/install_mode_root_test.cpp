/*
 * Checks what the server answers at its root address while it is in install mode. Without a lock
 * file the visitor is sent to the wizard; with one, the installation is done and a page asks for a
 * restart. Requests are built by hand and passed straight to the handlers, so no server or socket
 * takes part. The later tests call the restart page directly, without a lock, to check how its
 * language is chosen and what its markup contains.
 */
#include "setup/install_mode_root.h"

#include <gtest/gtest.h>

#include "support/scoped_workdir.h"

namespace vt::setup {
namespace {

class InstallModeRootTest : public ::testing::Test {
 protected:
  // Empty content by default: the lock's presence is enough for the root handler to change its
  // answer.
  void writeLock(const std::string& content = "") { dir_.write("cache/install.lock", content); }
  test::ScopedWorkdir dir_;
};

// Path and target are equal because these requests carry no query string.
http::Request get(std::string path) {
  http::Request req;
  req.method = "GET";
  req.path = path;
  req.target = path;
  return req;
}

TEST_F(InstallModeRootTest, PathsOtherThanRootAreNotFoundWhateverTheLock) {
  // The unlocked round must come first, since a lock once written stays for the rest of the test.
  for (bool locked : {false, true}) {
    if (locked) writeLock();
    // "//" is included because it must not be normalised to the root.
    for (const char* path : {"/x", "/user", "//", "/index.html"}) {
      http::Request req = get(path);
      http::Response res;
      HandleInstallModeRoot(req, res);
      EXPECT_EQ(res.status, 404) << path;
      EXPECT_EQ(res.body, "404 page not found\n") << path;
    }
  }
}

TEST_F(InstallModeRootTest, RootRedirectsToInstallWithoutLock) {
  http::Request req = get("/");
  http::Response res;
  HandleInstallModeRoot(req, res);
  EXPECT_EQ(res.status, 302);
  EXPECT_EQ(res.headers.get("Location"), "/install");
}

TEST_F(InstallModeRootTest, RootShowsRestartPageWithLock) {
  writeLock();
  http::Request req = get("/");
  http::Response res;
  HandleInstallModeRoot(req, res);
  // 503 marks the state as temporary, and no-store keeps a browser from showing a saved copy of
  // this page once the restarted server answers at the same address.
  EXPECT_EQ(res.status, 503);
  EXPECT_EQ(res.headers.get("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(res.headers.get("Cache-Control"), "no-store");
  EXPECT_TRUE(res.body.starts_with("<!DOCTYPE html>")) << res.body;
}

// Folder name and page attribute are separate fields because their case differs: zh-cn against
// zh-CN.
struct LangCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string lang;      // resolved folder
  std::string htmlLang;  // lang attribute of the page
  bool english;
};

TEST(RestartPromptLangTest, CookiesThenBrowserThenDefault) {
  // The order is the wizard's cookie, then the lang cookie, then Accept-Language, then English. In
  // "browser weights" en-GB wins with 0.7 over 0.4 although it is listed second. In "browser
  // refuses zh" the weight 0 rules Chinese out and French has no texts, which leaves English. A
  // cookie naming ja or pt-br is kept as it is, whereas a browser asking for French falls back.
  const LangCase cases[] = {
      {"nothing", {}, "en", "en", true},
      {"wizard cookie en-us", {{"Cookie", "vt_install_lang=EN-US"}}, "en", "en", true},
      {"wizard cookie zh", {{"Cookie", "vt_install_lang=zh"}}, "zh-cn", "zh-CN", false},
      {"wizard cookie ja", {{"Cookie", "vt_install_lang=ja"}}, "ja", "ja", false},
      {"wizard cookie pt-br", {{"Cookie", "vt_install_lang=pt-br"}}, "pt-br", "pt-BR", false},
      {"wizard cookie beats lang", {{"Cookie", "lang=zh_cn; vt_install_lang=en_us"}}, "en", "en", true},
      {"blank wizard cookie falls to lang", {{"Cookie", "vt_install_lang=; lang=zh-hans"}}, "zh-cn", "zh-CN", false},
      {"cookie beats browser", {{"Cookie", "lang=en"}, {"Accept-Language", "zh-CN"}}, "en", "en", true},
      {"browser zh", {{"Accept-Language", "zh-CN,zh;q=0.9,en;q=0.8"}}, "zh-cn", "zh-CN", false},
      {"browser weights", {{"Accept-Language", "zh;q=0.4, en-GB;q=0.7"}}, "en", "en", true},
      {"browser without texts", {{"Accept-Language", "fr-FR,fr;q=0.9"}}, "en", "en", true},
      {"browser wildcard", {{"Accept-Language", "*"}}, "en", "en", true},
      {"browser refuses zh", {{"Accept-Language", "zh;q=0, fr"}}, "en", "en", true},
  };
  for (const auto& c : cases) {
    http::Request req = get("/");
    for (const auto& [k, v] : c.headers) req.headers.add(k, v);
    // The resolved folder and the rendered page are checked separately, so a failure shows whether
    // the choice or the output is wrong.
    EXPECT_EQ(resolveRestartPromptLang(req), c.lang) << c.name;

    http::Response res;
    ServeInstallRestartRequired(req, res);
    EXPECT_NE(res.body.find("<html lang=\"" + c.htmlLang + "\">"), std::string::npos) << c.name;
    // There are only two sets of texts here: languages other than English, ja and pt-br included,
    // get the Chinese heading under their own lang attribute.
    EXPECT_NE(res.body.find(c.english ? "<h1>Restart Required</h1>" : "<h1>需要重启服务</h1>"), std::string::npos)
        << c.name;
  }
}

TEST(RestartPageTest, EnglishPageIsCompleteAndSelfContained) {
  http::Request req = get("/");
  req.headers.add("Cookie", "vt_install_lang=en");
  http::Response res;
  ServeInstallRestartRequired(req, res);
  const std::string& b = res.body;
  EXPECT_EQ(res.status, 503);
  for (const char* part :
       {"<meta charset=\"utf-8\">", "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">",
        "<title>Restart Required</title>", "<main class=\"card\">",
        "<p>Installation completed successfully, but the application must be restarted before it can work "
        "normally (language packs, database, and templates load only after restart).<br><br>Please stop the "
        "current process and start it again (for example, run start.bat again).</p>",
        "<button type=\"button\" onclick=\"location.reload()\">Got it</button>", "</html>"}) {
    EXPECT_NE(b.find(part), std::string::npos) << part;
  }
  // The page must display without a second request, since the root handler answers other paths
  // with 404.
  EXPECT_EQ(b.find("src="), std::string::npos);  // no external assets
  EXPECT_EQ(b.find("href="), std::string::npos);
}

TEST(RestartPageTest, ChinesePageTexts) {
  http::Request req = get("/");
  req.headers.add("Cookie", "vt_install_lang=zh-cn");
  http::Response res;
  ServeInstallRestartRequired(req, res);
  EXPECT_NE(res.body.find("<title>需要重启服务</title>"), std::string::npos);
  // The Chinese texts are compared literally, so any change of wording has to be made here too.
  EXPECT_NE(res.body.find("<p>安装已成功，但必须重启项目服务后才能正常使用（语言包、数据库连接与模板均在重启后加载）。"
                          "<br><br>请停止当前进程后重新启动（例如再次运行 start.bat）。</p>"),
            std::string::npos);
  EXPECT_NE(res.body.find(">我知道了</button>"), std::string::npos);
}

// A cookie value that matches no known language still reaches the lang attribute, so it must be
// escaped there. The ampersand is escaped exactly once: x<b>&y becomes x&lt;b&gt;&amp;y, not a
// doubly escaped &amp;lt;.
TEST(RestartPageTest, LanguageFromCookieIsEscaped) {
  http::Request req = get("/");
  req.headers.add("Cookie", "vt_install_lang=x<b>&y");
  http::Response res;
  ServeInstallRestartRequired(req, res);
  EXPECT_NE(res.body.find("<html lang=\"x&lt;b&gt;&amp;y\">"), std::string::npos) << res.body;
}

}  // namespace
}  // namespace vt::setup

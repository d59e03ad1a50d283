/*
 * Answers browser requests that reach a process running in install mode: a 404, a redirect to the
 * wizard, or a 503 page asking for a restart. The page's language comes from two cookies, then the
 * Accept-Language header, then the default locale, and the search stops at the first source that
 * yields a folder. The HTML is then built from constants held here, so no template or language
 * pack has to be loaded. No state is kept between requests.
 */
#include "setup/install_mode_root.h"

#include <cstdlib>
#include <string_view>

#include "core/brand/brand_texts.h"
#include "core/i18n/install_bundles.h"
#include "core/i18n/locale_code.h"
#include "platform/base/html_escape.h"
#include "platform/base/utf8.h"
#include "setup/install_state.h"

namespace vt::setup {

using namespace vt::core;

namespace {

// The views point at string literals, so nothing here owns memory. Newlines in message are
// allowed: restartPage turns them into line breaks.
struct RestartTexts {
  std::string_view title;
  std::string_view message;
  std::string_view button;
};

constexpr RestartTexts kEnglish{
    "Restart Required",
    "Installation completed successfully, but the application must be restarted before it can work normally "
    "(language packs, database, and templates load only after restart).\n\n"
    "Please stop the current process and start it again (for example, run start.bat again).",
    "Got it"};

constexpr RestartTexts kChinese{
    "需要重启服务",
    "安装已成功，但必须重启项目服务后才能正常使用（语言包、数据库连接与模板均在重启后加载）。\n\n"
    "请停止当前进程后重新启动（例如再次运行 start.bat）。",
    "我知道了"};

// The browser's most wanted language among those the page has texts for ("en", "zh-cn"), or "".
std::string browserLangFolder(std::string_view acceptLanguage) {
  std::string best;
  // Starting at 0 with a strict comparison below means an entry with q=0 is not chosen, and of two
  // entries with equal weight the earlier one stays.
  double bestWeight = 0;
  while (!acceptLanguage.empty()) {
    size_t comma = acceptLanguage.find(',');
    std::string_view entry = acceptLanguage.substr(0, comma);
    acceptLanguage = comma == std::string_view::npos ? std::string_view() : acceptLanguage.substr(comma + 1);
    size_t semi = entry.find(';');
    std::string folder = InstallLangFolder(entry.substr(0, semi));
    // An entry without a q parameter weighs 1. In "fr,en;q=0.8,zh-CN;q=0.6" the first entry has
    // the highest weight but no texts here, so the choice falls between the other two and 0.8
    // wins.
    double weight = 1;
    if (semi != std::string_view::npos) {
      std::string_view param = utf8::trimSpace(entry.substr(semi + 1));
      // strtod needs a terminated string, hence the copy of the view. Text that is not a number
      // gives 0, which drops the entry.
      if (param.starts_with("q=")) weight = std::strtod(std::string(param.substr(2)).c_str(), nullptr);
    }
    if ((folder == "en" || folder == "zh-cn") && weight > bestWeight) {
      best = folder;
      bestWeight = weight;
    }
  }
  return best;
}

std::string withLineBreaks(std::string_view text) {
  std::string out;
  for (char c : text) {
    // A blank line in the source text, "\n\n", becomes two breaks, which keeps the paragraphs
    // apart inside one p element.
    if (c == '\n') {
      out += "<br>";
    } else {
      out += c;
    }
  }
  return out;
}

constexpr std::string_view kStyle =
    "body{margin:0;font-family:system-ui,-apple-system,Segoe UI,Roboto,sans-serif;background:#f4f6fb;"
    "color:#1a1a2e;display:flex;align-items:center;justify-content:center;min-height:100vh}"
    ".card{max-width:32rem;margin:1.5rem;padding:1.75rem 1.5rem;background:#fff;border:1px solid #e2e8f0;"
    "border-radius:12px;box-shadow:0 8px 24px rgba(15,23,42,.06)}"
    "h1{margin:0 0 .75rem;font-size:1.35rem}"
    "p{margin:0 0 1.25rem;line-height:1.55;color:#334155;white-space:normal}"
    "button{border:0;appearance:none;-webkit-appearance:none;background:#002FA7;color:#fff;"
    "padding:.65rem 1.1rem;border-radius:8px;font-size:.95rem;cursor:pointer}"
    "button:hover{background:#00248a}";

std::string restartPage(std::string_view lang) {
  // English is used for the folder "en" alone; any other result, an empty one included, selects
  // the Chinese texts.
  const RestartTexts& texts = InstallLangFolder(lang) == "en" ? kEnglish : kChinese;
  std::string title = escapeHtml(texts.title, HtmlQuotes::DoubleNamed);
  std::string page;
  page += "<!DOCTYPE html>\n<html lang=\"" + escapeHtml(HTMLLangAttr(lang), HtmlQuotes::DoubleNamed) + "\">\n<head>\n";
  page += "<meta charset=\"utf-8\">\n";
  page += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  page += "<title>" + title + "</title>\n";
  page += "<style>" + std::string(kStyle) + "</style>\n</head>\n<body>\n<main class=\"card\">\n";
  page += "<h1>" + title + "</h1>\n";
  // Escaping has to come first: done after withLineBreaks, it would turn the inserted br tags into
  // visible text.
  page += "<p>" + withLineBreaks(escapeHtml(texts.message, HtmlQuotes::DoubleNamed)) + "</p>\n";
  // Reloading repeats the same request, which the restarted process answers once it is up.
  page += "<button type=\"button\" onclick=\"location.reload()\">" + escapeHtml(texts.button, HtmlQuotes::DoubleNamed) +
          "</button>\n";
  page += "</main>\n</body>\n</html>\n";
  return page;
}

}  // namespace

std::string resolveRestartPromptLang(const http::Request& req) {
  // A cookie whose value maps to no folder is passed over, so a stale value does not block the
  // sources after it.
  for (std::string_view name : {"vt_install_lang", "lang"}) {
    if (auto value = req.cookie(name)) {
      std::string folder = InstallLangFolder(*value);
      if (!folder.empty()) return folder;
    }
  }
  std::string browser = browserLangFolder(req.header("Accept-Language"));
  if (!browser.empty()) return browser;
  std::string fallback = InstallLangFolder(GetDefaultLocale());
  return fallback.empty() ? "en" : fallback;
}

void ServeInstallRestartRequired(const http::Request& req, http::Response& res) {
  // Without this a browser could show a stored copy of the page after the restart.
  res.setHeader("Cache-Control", "no-store");
  // structure-allow(server-error): the install mode has no site, and no error page, to answer with
  res.write(503, "text/html; charset=utf-8", restartPage(resolveRestartPromptLang(req)));
}

void HandleInstallModeRoot(const http::Request& req, http::Response& res) {
  if (req.path != "/") {
    res.error(404, "404 page not found");
  } else if (!IsInstalled()) {
    // A temporary redirect, because browsers may remember a permanent one and keep leaving "/" for
    // the wizard after installation.
    res.redirect(req, "/install", 302);
  } else {
    // The lock exists although this process still routes as install mode, so the installation
    // finished during its lifetime.
    ServeInstallRestartRequired(req, res);
  }
}

}  // namespace vt::setup

/*
 * Serves the wizard's HTML page with language data written into its script. HandleInstallPage
 * resolves the language, reads the page from disk, gathers the bundles and the language list as
 * JSON, and passes them to injectInstallPageData. That function collects the replacements as
 * Splice records with offsets into the untouched page, sorts them, and builds the result in one
 * pass. Once the install lock exists, the restart page is served instead.
 */
#include <algorithm>
#include <vector>

#include "core/i18n/install_bundles.h"
#include "platform/base/json_encode.h"
#include "platform/base/log.h"
#include "platform/base/utf8.h"
#include "platform/base/whole_file.h"
#include "setup/install_mode_root.h"
#include "setup/install_state.h"
#include "setup/install_wizard.h"

namespace vt::setup {

using namespace vt::core;

namespace {

// The marker covers the empty object after the comment too, so the page as shipped is valid script
// and the replacement takes the place of both.
constexpr std::string_view kBundleMarker = "/*__XQ_INSTALL_I18N__*/{}";
constexpr std::string_view kEnglishMarker = "/*__XQ_INSTALL_I18N_EN__*/{}";
// Unlike the others, this marker covers no value: it stays in the page, and the bracketed list
// after it is what gets replaced.
constexpr std::string_view kLanguagesMarker = "/*__vt_install_langS__*/";
constexpr std::string_view kLangMarker = "/*__vt_install_lang__*/\"\"";

// Replaces length bytes at offset at of the original page by text.
struct Splice {
  size_t at;
  size_t length;
  std::string text;
};

void addFirst(std::vector<Splice>& splices, std::string_view page, std::string_view marker, std::string text) {
  size_t at = page.find(marker);
  // A page without the marker simply gets no replacement; a second occurrence is left as it is.
  if (at != std::string_view::npos) splices.push_back({at, marker.size(), std::move(text)});
}

// Every marker directly followed by a bracketed list gets the new list in place of the old one.
void addLanguageLists(std::vector<Splice>& splices, std::string_view page, const std::string& list) {
  for (size_t from = page.find(kLanguagesMarker); from != std::string_view::npos;
       from = page.find(kLanguagesMarker, from + 1)) {
    size_t open = from + kLanguagesMarker.size();
    if (open >= page.size() || page[open] != '[') continue;
    // The first "]" ends the list, so the shipped list must not contain one inside. For ["en"] the
    // splice is 6 bytes long, both brackets included.
    size_t close = page.find(']', open);
    if (close == std::string_view::npos) continue;
    splices.push_back({open, close + 1 - open, list});
  }
}

std::string bundleJSON(const std::string& lang, bool logFailure) {
  auto bundle = LoadInstallBundle(lang);
  if (!bundle) {
    if (logFailure)
      logf("[install] failed to preload install i18n (%s): %s", lang.c_str(), bundle.error().message.c_str());
    // An empty object keeps the page's script parseable when the bundle cannot be loaded.
    return "{}";
  }
  Map texts;
  for (const auto& [key, text] : **bundle) texts.emplace(key, text);
  return encodeJSON(texts);
}

}  // namespace

List installLanguageList() {
  List list;
  for (const std::string& folder : ListInstallLanguages()) {
    // A language whose bundle has no label is listed under its folder name.
    std::string label = InstallTr(folder, "lang.label", "");
    list.push_back(Map{{"code", folder}, {"label", label.empty() ? folder : label}});
  }
  return list;
}

std::string injectInstallPageData(std::string page, const InstallPageData& data) {
  // All markers are found in the page as shipped, so injected texts are never searched again.
  std::vector<Splice> splices;
  addFirst(splices, page, kBundleMarker, data.bundleJSON);
  addFirst(splices, page, kEnglishMarker, data.englishJSON);
  addLanguageLists(splices, page, data.languagesJSON);
  addFirst(splices, page, kLangMarker, encodeJSON(data.lang));
  // The splices were gathered marker by marker, but the copy loop needs them in page order.
  std::sort(splices.begin(), splices.end(), [](const Splice& a, const Splice& b) { return a.at < b.at; });
  std::string out;
  size_t copied = 0;
  for (const Splice& splice : splices) {
    // Skips a splice that starts inside text already replaced; otherwise the subtraction below
    // would wrap around. With at 10 and length 4, bytes 0 to 9 are copied, the text is added, and
    // copying resumes at 14.
    if (splice.at < copied) continue;
    out.append(page, copied, splice.at - copied);
    out += splice.text;
    copied = splice.at + splice.length;
  }
  out.append(page, copied);
  return out;
}

void HandleInstallPage(const http::Request& req, http::Response& res) {
  if (IsInstalled()) {
    ServeInstallRestartRequired(req, res);
    return;
  }
  // Only a language that has a folder reaches the cookie or the page's script.
  std::string lang = ResolveInstallLang(req);
  auto asked = req.query().all("lang");
  if (!asked.empty() && !utf8::trimSpace(asked.front()).empty()) SetInstallLangCookie(&res, asked.front());

  // Read on each request, relative to the working directory, so an edited page shows up without a
  // restart.
  auto page = readWholeFile("./install/index.html");
  if (!page) {
    logf("[install] failed to read install page: %s", page.error().message.c_str());
    res.error(404, "Install page not found");
    return;
  }
  List languages = installLanguageList();
  // The initialisers follow the field order of InstallPageData; all four are strings, so a swap
  // would still compile. English is loaded without logging, so a failure is not reported twice
  // when lang is "en" as well.
  InstallPageData data{bundleJSON(lang, true), bundleJSON("en", false),
                       languages.empty() ? std::string("[]") : encodeJSON(languages), lang};
  res.write(200, "text/html; charset=utf-8", injectInstallPageData(std::move(*page), data));
}

}  // namespace vt::setup

/*
 * Answers the wizard's informational requests: install state, product agreement, translations,
 * language list and version. The language comes from ResolveInstallLang, except that the
 * translation request lets a lang query value win and records the choice in a cookie. Most replies
 * go through writeInstallJSON, which the other wizard steps use as well, while the translations
 * and the language list call writeJSON directly.
 */
#include "core/brand/brand_settings.h"
#include "core/brand/brand_texts.h"
#include "core/i18n/install_bundles.h"
#include "core/web/json_reply.h"
#include "platform/base/log.h"
#include "platform/base/utf8.h"
#include "platform/base/whole_file.h"
#include "setup/install_setup_code.h"
#include "setup/install_state.h"
#include "setup/install_wizard.h"

namespace vt::setup {

using namespace vt::core;

// The header is set last, so the reply ends with this content type rather than with one chosen by
// writeJSON.
void writeInstallJSON(http::Response& res, int status, const Value& value) {
  writeJSON(res, status, value);
  res.setHeader("Content-Type", "application/json");
}

void HandleCheckInstall(const http::Request& req, http::Response& res) {
  writeInstallJSON(
      res, 200,
      Map{{"installed", IsInstalled()}, {"setup_code_required", installRequestNeedsSetupCode(req)}, {"success", true}});
}

void HandleGetTerms(const http::Request& req, http::Response& res) {
  std::string path = InstallAgreementPath(ResolveInstallLang(req));
  auto content = readWholeFile(path);
  if (!content) {
    // The path and the cause go only to the log; the client gets a general message that does not
    // reveal the server's file layout.
    logf("[install] failed to read product agreement (%s): %s", path.c_str(), content.error().message.c_str());
    writeInstallJSON(res, 200, Map{{"message", "Unable to read product agreement file"}, {"success", false}});
    return;
  }
  writeInstallJSON(res, 200, Map{{"data", Map{{"content", std::move(*content)}}}, {"success", true}});
}

void HandleInstallI18n(const http::Request& req, http::Response& res) {
  // Only the first lang value counts, and a blank one is treated as absent, so "?lang=%20" falls
  // back to ResolveInstallLang. A given value passes through InstallLangFolder before it is used
  // to load a bundle.
  auto asked = req.query().all("lang");
  std::string lang = !asked.empty() && !utf8::trimSpace(asked.front()).empty() ? InstallLangFolder(asked.front())
                                                                               : ResolveInstallLang(req);
  // Comes before the load, so the choice is recorded whether or not a pack is found for it.
  SetInstallLangCookie(&res, lang);
  auto bundle = LoadInstallBundle(lang);
  if (!bundle) {
    res.error(404, "install language pack not found");
    return;
  }
  // The reply is the bare object of keys and texts, without the success and data members used by
  // the other replies; a missing pack shows as status 404 instead.
  Map texts;
  for (const auto& [key, text] : **bundle) texts.emplace(key, text);
  writeJSON(res, 200, texts);
  // Caches may reuse the texts for 300 seconds, so an edited language pack can take five minutes
  // to show up in a browser.
  res.setHeader("Cache-Control", "public, max-age=300");
}

void HandleInstallLanguages(const http::Request& req, http::Response& res) {
  writeJSON(res, 200,
            Map{{"data", Map{{"default", ResolveInstallLang(req)}, {"languages", installLanguageList()}}},
                {"success", true}});
}

void HandleGetVersion(const http::Request&, http::Response& res) {
  // The edition, is_pro and feature values are fixed here, while the product, brand and locale
  // values are fetched again for each request.
  Map data{
      {"version", kReleaseVersion},
      {"release_time", kReleaseBuildDate},
      {"edition", "free"},
      {"edition_name", "Free"},
      {"is_pro", false},
      {"product_code", GetProductCode()},
      {"product_name", GetProductDisplayName()},
      {"brand_name", GetBrandName()},
      {"brand_team", GetBrandTeam()},
      {"brand_url", GetOfficialLinkURL()},
      {"brand_host", GetBrandHost()},
      {"default_locale", GetDefaultLocale()},
      {"generator", GetGeneratorMeta()},
      {"copyright_meta", GetCopyrightMeta("Free")},
      {"features", Map{{"advanced_stats", false}, {"ai", false}, {"storage_ops", false}}},
  };
  writeInstallJSON(res, 200, Map{{"data", std::move(data)}, {"success", true}});
}

}  // namespace vt::setup

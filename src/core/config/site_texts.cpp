/*
 * Supplies the site name, keywords and description to show, replacing blank settings with
 * defaults. The name also depends on the recorded product code: either product's stock name counts
 * as "not customised" and gives way to the current product's display name, so a configuration
 * carried over from the other brand does not show the wrong one.
 */
#include "core/config/site_texts.h"

#include <array>

#include "core/config/config_store.h"
#include "core/config/official_brand.h"
#include "platform/base/ascii.h"
#include "platform/base/utf8.h"

namespace vt::core {

namespace {

bool currentIsQuenmira() { return OfficialProductCode() == "quenmira"; }

bool isVantrelName(std::string_view name) { return equalFoldAscii(name, "Vantrel"); }

// The names in the list must be lower case, as the input is lowered first. Only ASCII letters
// change, so the default "澜岳(Quenmira)" matches its entry.
bool isQuenmiraName(std::string_view name) {
  static constexpr std::array<std::string_view, 5> kNames{"quenmira", "澜岳", "澜岳系统", "澜岳(quenmira)",
                                                          "澜岳系统(quenmira)"};
  std::string lower = lowerAscii(name);
  for (std::string_view n : kNames)
    if (lower == n) return true;
  return false;
}

bool isCurrentProductName(std::string_view name) {
  return currentIsQuenmira() ? isQuenmiraName(name) : isVantrelName(name);
}

bool isOtherProductName(std::string_view name) {
  return currentIsQuenmira() ? isVantrelName(name) : isQuenmiraName(name);
}

// The trimmed app field of config, or the fallback when blank or there is no configuration.
std::string appTextOr(const Config* config, std::string AppConfig::*field, std::string_view fallback) {
  std::string_view t = config ? utf8::trimSpace(config->app.*field) : std::string_view{};
  return std::string(t.empty() ? fallback : t);
}

}  // namespace

std::string DefaultSiteDisplayName() { return currentIsQuenmira() ? "澜岳(Quenmira)" : "Vantrel"; }

// Blank counts as stock, whereas isOppositeBrandPackLogo answers false for it.
bool isStockSiteLogo(std::string_view name) {
  std::string_view t = utf8::trimSpace(name);
  return t.empty() || isCurrentProductName(t);
}

bool isOppositeBrandPackLogo(std::string_view name) {
  std::string_view t = utf8::trimSpace(name);
  return !t.empty() && isOtherProductName(t);
}

// Under product code "quenmira" a stored "vantrel" gives "澜岳(Quenmira)", while a custom name comes
// back trimmed.
std::string AppSiteName(const Config* config) {
  std::string name(config ? utf8::trimSpace(config->app.name) : std::string_view{});
  if (isStockSiteLogo(name) || isOppositeBrandPackLogo(name)) return DefaultSiteDisplayName();
  return name;
}

std::string ResolveDisplayLogoText(std::string_view text) {
  std::string_view t = utf8::trimSpace(text);
  return t.empty() ? DefaultSiteDisplayName() : std::string(t);
}

std::string AppSiteKeywords(const Config* config) {
  return appTextOr(config, &AppConfig::keywords,
                   "source code sharing,source download,open source,software source code,code repository");
}

std::string AppSiteDescription(const Config* config) {
  return appTextOr(config, &AppConfig::description, "Source code and software sharing platform for developers");
}

// The temporary shared pointer lives until the call returns, which keeps the raw pointer valid,
// and the result is a separate string.
std::string AppSiteName() { return AppSiteName(GetConfig().get()); }

}  // namespace vt::core

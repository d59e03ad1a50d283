/*
 * Answers brand questions from one set of settings, falling back per variant where a setting is
 * blank. The longer texts and links are composed from the simpler answers, so a fallback in one
 * carries through to the others. The free functions ask a single shared instance made from the
 * build's product code.
 */
#include "core/brand/brand_texts.h"

#include "core/brand/text_util.h"
#include "core/brand/utm_link.h"
#include "platform/base/format.h"
#include "platform/base/utf8.h"
#include "platform/http/escape.h"

namespace vt::core {

namespace {}  // namespace

bool BrandTexts::isQuenmira() const { return equalFoldAscii(utf8::trimSpace(s_.productCode), "quenmira"); }

// Any code other than the second variant's, blank or unknown, becomes the first variant's, so
// links and meta texts carry one of two known codes.
std::string BrandTexts::productCode() const {
  return lowerAscii(utf8::trimSpace(s_.productCode)) == "quenmira" ? "quenmira" : "vantrel";
}

std::string BrandTexts::productName() const {
  std::string name = utf8::trimmedCopy(s_.productName);
  if (!name.empty()) return name;
  return isQuenmira() ? "澜岳系统" : "Vantrel";
}

std::string BrandTexts::productDisplayName() const {
  if (!isQuenmira()) return productName();
  return productName() + "(" + productCode() + ")";
}

std::string BrandTexts::brandName() const {
  std::string name = utf8::trimmedCopy(s_.brandName);
  if (!name.empty()) return name;
  return isQuenmira() ? "Halvenor" : "Keldrix";
}

// The built-in default team passes settings normalisation unchanged, as that replaces only the
// longer form; it is therefore mapped here, for both variants.
std::string BrandTexts::brandTeam() const {
  std::string team = utf8::trimmedCopy(s_.brandTeam);
  if (isQuenmira()) {
    if (team.empty() || team == "Keldrix" || team == "Keldrix Team") return "Halvenor";
  } else if (team.empty() || team == "Keldrix") {
    return "Keldrix Team";
  }
  return team;
}

std::string BrandTexts::brandURL() const {
  std::string url = withoutTrailingSlashes(utf8::trimmedCopy(s_.brandURL));
  if (!url.empty()) return url;
  return std::string(isQuenmira() ? kSecondBrandSiteURL : kMakerSiteURL);
}

std::string BrandTexts::brandHost() const {
  std::string host = utf8::trimmedCopy(s_.brandHost);
  if (!host.empty()) return host;
  std::string url = brandURL();
  std::string_view rest = url;
  if (rest.starts_with("https://")) rest.remove_prefix(8);
  if (rest.starts_with("http://")) rest.remove_prefix(7);
  rest = rest.substr(0, rest.find('/'));
  // Nothing is left when the text after the scheme starts with a slash.
  if (!rest.empty()) return std::string(rest);
  return std::string(kMakerSiteHost);
}

std::string BrandTexts::defaultLocale() const {
  std::string locale = lowerAscii(utf8::trimSpace(s_.defaultLocale));
  if (!locale.empty()) return locale;
  return isQuenmira() ? "zh-cn" : "en";
}

std::string BrandTexts::generatorMeta() const { return productName() + " (" + brandHost() + ")"; }

std::string BrandTexts::copyrightMeta(std::string_view edition) const {
  std::string ed = utf8::trimmedCopy(edition);
  if (ed.empty()) ed = kReleaseEdition;
  // The string_view constants are copied to std::string because %s needs a terminating null. These
  // temporaries live until the whole return expression ends, so the pointers hold while strf runs.
  return strf("Powered by %s, %s (%s) %s Edition %s build%s", brandTeam().c_str(), productName().c_str(),
              productCode().c_str(), ed.c_str(), std::string(kReleaseVersion).c_str(),
              std::string(kReleaseBuildDate).c_str());
}

std::string BrandTexts::officialLinkURL() const { return AppendUTMSource(brandURL(), productCode()); }

// The link carries the product code twice, as id and as utm_source; the second is merged into the
// query that already holds the first.
std::string BrandTexts::productDetailURL() const {
  std::string code = lowerAscii(productCode());
  std::string base = withoutTrailingSlashes(brandURL());
  if (code.empty() || base.empty()) return "";
  return AppendUTMSource(base + "/product-detail?id=" + http::queryEscape(code), code);
}

// A function-local static is initialised once even when threads race to the first call, and the
// reference stays valid until the process shuts down.
const BrandTexts& buildBrand() {
  static const BrandTexts brand(brandSettingsForProduct(VANTREL_PRODUCT_CODE));
  return brand;
}

// These wrappers work out a fresh string on each call; only the two link functions further down
// keep theirs.
bool IsQuenmira() { return buildBrand().isQuenmira(); }
std::string GetProductCode() { return buildBrand().productCode(); }
std::string GetProductName() { return buildBrand().productName(); }
std::string GetProductDisplayName() { return buildBrand().productDisplayName(); }
std::string GetBrandName() { return buildBrand().brandName(); }
std::string GetBrandTeam() { return buildBrand().brandTeam(); }
std::string GetBrandURL() { return buildBrand().brandURL(); }
std::string GetBrandHost() { return buildBrand().brandHost(); }
std::string GetDefaultLocale() { return buildBrand().defaultLocale(); }
std::string GetGeneratorMeta() { return buildBrand().generatorMeta(); }
std::string GetCopyrightMeta(std::string_view edition) { return buildBrand().copyrightMeta(edition); }
// Built from the fixed brand, so once: every page's footer shows them.
std::string GetOfficialLinkURL() {
  static const std::string url = buildBrand().officialLinkURL();
  return url;
}
std::string GetProductDetailURL() {
  static const std::string url = buildBrand().productDetailURL();
  return url;
}

// The visible brand is the team text, not the brand name.
FooterPowered resolveFooterPowered() { return {GetBrandTeam(), GetOfficialLinkURL()}; }

}  // namespace vt::core

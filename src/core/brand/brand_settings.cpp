/*
 * Builds the brand settings from compile-time values and adapts them to the product code given.
 * For the second variant, fields that are blank or still hold a first-variant stock value are
 * swapped, each on its own, so a customised field survives beside replaced ones.
 */
#include "core/brand/brand_settings.h"

#include "platform/base/ascii.h"
#include "platform/base/utf8.h"

namespace vt::core {

BrandSettings brandSettingsForProduct(std::string_view productCode) {
  return normalizeBrandDefaults(BrandSettings{
      .productCode = std::string(productCode),
      .productName = VANTREL_PRODUCT_NAME,
      .brandName = VANTREL_BRAND_NAME,
      .brandTeam = VANTREL_BRAND_TEAM,
      .brandURL = VANTREL_BRAND_URL,
      .brandHost = VANTREL_BRAND_HOST,
      .defaultLocale = VANTREL_DEFAULT_LOCALE,
  });
}

// For any other code the settings come back untouched, blanks included; BrandTexts supplies
// fallbacks for those.
BrandSettings normalizeBrandDefaults(BrandSettings s) {
  if (!equalFoldAscii(utf8::trimSpace(s.productCode), "quenmira")) return s;
  // Exact comparisons on purpose: only the untouched first-variant values are replaced.
  if (utf8::trimSpace(s.productName).empty() || s.productName == "Vantrel" || s.productName == "Quenmira" ||
      s.productName == "quenmira")
    s.productName = "澜岳系统";
  if (utf8::trimSpace(s.brandName).empty() || s.brandName == "Keldrix" || s.brandName == "Wendral")
    s.brandName = "Halvenor";
  if (utf8::trimSpace(s.brandTeam).empty() || s.brandTeam == "Keldrix Team" || s.brandTeam == "wendral Team")
    s.brandTeam = "Halvenor";
  // The maker's URL must match whole, but the other host counts anywhere in the text, whatever the
  // scheme or path.
  if (utf8::trimSpace(s.brandURL).empty() || s.brandURL == kMakerSiteURL ||
      s.brandURL.find(kWendralSiteHost) != std::string::npos)
    s.brandURL = kSecondBrandSiteURL;
  if (utf8::trimSpace(s.brandHost).empty() || s.brandHost == kMakerSiteHost || s.brandHost == kMakerLegacyCodeHost)
    s.brandHost = kSecondBrandSiteHost;
  // An "en" set on purpose looks like the default and also becomes "zh-cn"; "fr" would stay.
  if (utf8::trimSpace(s.defaultLocale).empty() || s.defaultLocale == "en") s.defaultLocale = "zh-cn";
  return s;
}

}  // namespace vt::core

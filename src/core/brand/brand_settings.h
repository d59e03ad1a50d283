#pragma once
// Build-time brand settings of the two product variants. Every value may be overridden by a
// compile definition of the same name; a blank value counts as "not set".
#include <string>
#include <string_view>

#ifndef VANTREL_PRODUCT_CODE
#define VANTREL_PRODUCT_CODE "vantrel"
#endif
#ifndef VANTREL_PRODUCT_NAME
#define VANTREL_PRODUCT_NAME "Vantrel"
#endif
#ifndef VANTREL_BRAND_NAME
#define VANTREL_BRAND_NAME "Keldrix"
#endif
#ifndef VANTREL_BRAND_TEAM
#define VANTREL_BRAND_TEAM "Keldrix"
#endif
#ifndef VANTREL_MAKER_SITE_URL
#define VANTREL_MAKER_SITE_URL "https://www.keldrix.com"
#endif
#ifndef VANTREL_MAKER_SITE_HOST
#define VANTREL_MAKER_SITE_HOST "www.keldrix.com"
#endif
#ifndef VANTREL_MAKER_LEGACY_CODE_HOST
#define VANTREL_MAKER_LEGACY_CODE_HOST "code.keldrix.com"
#endif
#ifndef VANTREL_WENDRAL_SITE_HOST
#define VANTREL_WENDRAL_SITE_HOST "www.wendral.com"
#endif
#ifndef VANTREL_SECOND_BRAND_SITE_URL
#define VANTREL_SECOND_BRAND_SITE_URL "https://www.halvenor.com"
#endif
#ifndef VANTREL_SECOND_BRAND_SITE_HOST
#define VANTREL_SECOND_BRAND_SITE_HOST "www.halvenor.com"
#endif
#ifndef VANTREL_BRAND_URL
#define VANTREL_BRAND_URL VANTREL_MAKER_SITE_URL
#endif
#ifndef VANTREL_BRAND_HOST
#define VANTREL_BRAND_HOST VANTREL_MAKER_SITE_HOST
#endif
#ifndef VANTREL_DEFAULT_LOCALE
#define VANTREL_DEFAULT_LOCALE "en"
#endif

namespace vt::core {

inline constexpr std::string_view kReleaseVersion = "3.47.5";
inline constexpr std::string_view kReleaseBuildDate = "20261118";
inline constexpr std::string_view kReleaseEdition = "Free";

inline constexpr std::string_view kMakerSiteURL = VANTREL_MAKER_SITE_URL;
inline constexpr std::string_view kMakerSiteHost = VANTREL_MAKER_SITE_HOST;
inline constexpr std::string_view kMakerLegacyCodeHost = VANTREL_MAKER_LEGACY_CODE_HOST;
inline constexpr std::string_view kWendralSiteHost = VANTREL_WENDRAL_SITE_HOST;
inline constexpr std::string_view kSecondBrandSiteURL = VANTREL_SECOND_BRAND_SITE_URL;
inline constexpr std::string_view kSecondBrandSiteHost = VANTREL_SECOND_BRAND_SITE_HOST;

struct BrandSettings {
  std::string productCode;
  std::string productName;
  std::string brandName;
  std::string brandTeam;
  std::string brandURL;
  std::string brandHost;
  std::string defaultLocale;

  bool operator==(const BrandSettings&) const = default;
};

// The settings as built, except for the product code given; normalised for the second variant
// when that code names it. The process's brand comes from this with the build's own code.
BrandSettings brandSettingsForProduct(std::string_view productCode);

// Replaces first-variant stock values by the second variant's when the code names it.
BrandSettings normalizeBrandDefaults(BrandSettings settings);

}  // namespace vt::core

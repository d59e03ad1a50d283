#pragma once
// Brand texts of a product variant: names, web-site links and the generator/copyright meta.
#include <string>
#include <string_view>
#include <utility>

#include "core/brand/brand_settings.h"

namespace vt::core {

// The answers for one set of brand settings; the Get* functions below answer for the build.
class BrandTexts {
 public:
  explicit BrandTexts(BrandSettings settings) : s_(std::move(settings)) {}

  bool isQuenmira() const;
  std::string productCode() const;  // always "vantrel" or "quenmira"
  std::string productName() const;
  std::string productDisplayName() const;
  std::string brandName() const;
  std::string brandTeam() const;
  std::string brandURL() const;
  std::string brandHost() const;
  std::string defaultLocale() const;
  std::string generatorMeta() const;
  std::string copyrightMeta(std::string_view edition) const;
  std::string officialLinkURL() const;
  std::string productDetailURL() const;

 private:
  BrandSettings s_;
};

// The build's brand, normalised once on first use.
const BrandTexts& buildBrand();

bool IsQuenmira();
std::string GetProductCode();
std::string GetProductName();
std::string GetProductDisplayName();
std::string GetBrandName();
std::string GetBrandTeam();
std::string GetBrandURL();
std::string GetBrandHost();
std::string GetDefaultLocale();
std::string GetGeneratorMeta();
std::string GetCopyrightMeta(std::string_view edition);
std::string GetOfficialLinkURL();
std::string GetProductDetailURL();

struct FooterPowered {
  std::string brand;
  std::string url;
};
// The powered-by link of the page footer.
FooterPowered resolveFooterPowered();

}  // namespace vt::core

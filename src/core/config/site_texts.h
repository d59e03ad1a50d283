#pragma once
// Site name, logo text and meta texts read from the current configuration, with the stock
// texts of the product recorded by SetOfficialBrand.
#include <string>
#include <string_view>

namespace vt {

// "Vantrel", or "澜岳(Quenmira)" for the quenmira product.
std::string DefaultSiteDisplayName();

std::string AppSiteName();
std::string ResolveDisplayLogoText(std::string_view text);
std::string AppSiteKeywords();
std::string AppSiteDescription();

// Blank, or a name of the current product.
bool isStockSiteLogo(std::string_view name);
// A name of the other product.
bool isOppositeBrandPackLogo(std::string_view name);

}  // namespace vt

#pragma once
// Site name, logo text and meta texts read from a configuration, with the stock texts of the
// product recorded by SetOfficialBrand.
#include <string>
#include <string_view>

#include "core/config/config.h"

namespace vt::core {

// "Vantrel", or "澜岳(Quenmira)" for the quenmira product.
std::string DefaultSiteDisplayName();

// From config; the stock texts without one (before installation, a request without context).
std::string AppSiteName(const Config* config);
std::string AppSiteKeywords(const Config* config);
std::string AppSiteDescription(const Config* config);
// The same from the process's current configuration, for the template functions, which run with
// no request at hand.
std::string AppSiteName();

std::string ResolveDisplayLogoText(std::string_view text);

// Blank, or a name of the current product.
bool isStockSiteLogo(std::string_view name);
// A name of the other product.
bool isOppositeBrandPackLogo(std::string_view name);

}  // namespace vt::core

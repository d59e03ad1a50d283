#pragma once
// The product code and official hub chosen at start-up. Written once before requests are
// served and only read afterwards, so no lock is taken.
#include <string>
#include <string_view>

namespace vt::core {

void SetOfficialBrand(std::string_view productCode, std::string_view brandURL);

// Lower-cased; the build's product code until SetOfficialBrand records one.
const std::string& OfficialProductCode();
// One of the two fixed hub origins, without trailing "/"; the maker's until chosen.
const std::string& OfficialHubURL();

std::string resolveOfficialHubByProduct(std::string_view productCode, std::string_view brandURL);

}  // namespace vt::core

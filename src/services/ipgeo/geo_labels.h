#pragma once
// Short location labels of an IP region in Chinese or English. The network operator is never shown.
#include <string>
#include <string_view>

namespace vt::services {

std::string FormatGeoLabelLang(std::string_view locale, std::string_view country, std::string_view province,
                               std::string_view city, std::string_view isp, std::string_view code);

bool preferEnglishGeo(std::string_view locale);
std::string formatGeoLabelZH(std::string_view country, std::string_view province, std::string_view city,
                             std::string_view code);
std::string formatGeoLabelEN(std::string_view country, std::string_view province, std::string_view city,
                             std::string_view code);
std::string englishCountryName(std::string_view country, std::string_view code);
std::string englishPlaceName(std::string_view name);
bool geoLabelEqualFold(std::string_view a, std::string_view b);

// The fixed name tables (geo_names_en.cpp); null when the key is unknown.
const char* lookupEnglishPlaceName(std::string_view chineseName);
const char* lookupEnglishCountryName(std::string_view isoCode);

}  // namespace vt::services

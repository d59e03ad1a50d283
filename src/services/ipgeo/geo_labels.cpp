/*
 * Turns country, province and city names into one display label, in English or Chinese depending
 * on the locale. A special code replaces the whole label; otherwise the non-empty parts are joined
 * from large to small, leaving out a part that repeats a larger one. The English path first
 * translates each part through the lookup tables and keeps the original text where they have no
 * entry.
 */
#include "services/ipgeo/geo_labels.h"

#include <unicode/uchar.h>

#include <vector>

#include "platform/base/ascii.h"
#include "platform/base/utf8.h"

namespace vt::services {

namespace {

constexpr std::string_view kSeparator = " \xC2\xB7 ";  // blank, middle dot, blank

// Longer endings stand before the shorter ones they contain, so "广西壮族自治区" is first tried as "广西",
// not as "广西壮族".
constexpr std::string_view kAdministrativeSuffixes[] = {
    "特别行政区", "维吾尔自治区", "壮族自治区", "回族自治区", "自治区", "省", "市", "地区", "盟"};

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += kSeparator;
    out += p;
  }
  return out;
}

// An empty result means the code is an ordinary one and the caller builds the label from the
// names.
std::string specialCodeLabel(std::string_view code, bool english) {
  std::string upper = upperAscii(utf8::trimSpace(code));
  if (upper == "LOCAL") return english ? "Local" : "本地";
  if (upper == "PRIVATE") return english ? "Private network" : "内网";
  return {};
}

// Folds one code point at a time after trimming, so letter case and outer blanks do not matter in
// comparisons.
std::u32string caseFolded(std::string_view s) {
  std::u32string out;
  for (char32_t r : utf8::toRunes(utf8::trimSpace(s)))
    out.push_back(static_cast<char32_t>(u_foldCase(static_cast<UChar32>(r), U_FOLD_CASE_DEFAULT)));
  return out;
}

}  // namespace

bool preferEnglishGeo(std::string_view locale) {
  std::string l = lowerAscii(utf8::trimSpace(locale));
  for (char& c : l) {
    if (c == '_') c = '-';
  }
  // "en_US" has become "en-us" and matches; "eng" does not, as the hyphen is required.
  return l == "en" || l.starts_with("en-");
}

std::string FormatGeoLabelLang(std::string_view locale, std::string_view country, std::string_view province,
                               std::string_view city, std::string_view /*isp*/, std::string_view code) {
  return preferEnglishGeo(locale) ? formatGeoLabelEN(country, province, city, code)
                                  : formatGeoLabelZH(country, province, city, code);
}

std::string formatGeoLabelZH(std::string_view country, std::string_view province, std::string_view city,
                             std::string_view code) {
  if (auto special = specialCodeLabel(code, false); !special.empty()) return special;
  std::vector<std::string> parts;
  if (!country.empty()) parts.emplace_back(country);
  if (!province.empty() && province != country) parts.emplace_back(province);
  // A city named like its province appears once: "中国", "北京市", "北京市" gives "中国 · 北京市".
  if (!city.empty() && city != province) parts.emplace_back(city);
  return join(parts);
}

std::string formatGeoLabelEN(std::string_view country, std::string_view province, std::string_view city,
                             std::string_view code) {
  if (auto special = specialCodeLabel(code, true); !special.empty()) return special;
  std::string c = englishCountryName(country, code);
  std::string p = englishPlaceName(province);
  std::string ci = englishPlaceName(city);
  std::vector<std::string> parts;
  if (!c.empty()) parts.push_back(c);
  if (!p.empty() && !geoLabelEqualFold(p, c)) parts.push_back(p);
  // Compared after translation, because names that differ in the source can become the same
  // English name.
  if (!ci.empty() && !geoLabelEqualFold(ci, p) && !geoLabelEqualFold(ci, c)) parts.push_back(ci);
  return join(parts);
}

std::string englishCountryName(std::string_view country, std::string_view code) {
  std::string upper = upperAscii(utf8::trimSpace(code));
  // An empty code or "0" stands for no code; any other is looked up first and wins over the
  // country's name.
  if (!upper.empty() && upper != "0") {
    if (const char* name = lookupEnglishCountryName(upper)) return name;
  }
  if (auto place = englishPlaceName(country); !place.empty()) return place;
  return std::string(utf8::trimSpace(country));
}

std::string englishPlaceName(std::string_view name) {
  std::string_view s = utf8::trimSpace(name);
  if (s.empty() || s == "0") return {};
  if (const char* english = lookupEnglishPlaceName(s)) return english;
  for (std::string_view suffix : kAdministrativeSuffixes) {
    // Sizes are in bytes; the strict comparison keeps a name that is only a suffix from being cut
    // to nothing.
    if (s.size() > suffix.size() && s.ends_with(suffix)) {
      // A miss does not end the loop, so a shorter suffix may still lead to an entry.
      if (const char* english = lookupEnglishPlaceName(s.substr(0, s.size() - suffix.size()))) return english;
    }
  }
  return std::string(s);
}

bool geoLabelEqualFold(std::string_view a, std::string_view b) { return caseFolded(a) == caseFolded(b); }

}  // namespace vt::services

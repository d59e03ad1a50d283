/*
 * Shows install-time names in the page's language for as long as the stored text still equals the
 * seeded Chinese one. On an English page dictRowName prefers the row's English name; otherwise it
 * hands the Chinese name to seededName, which compares and translates it through the catalogs.
 */
#include "core/i18n/seeded_names.h"

#include "core/i18n/catalog.h"
#include "core/i18n/locale_code.h"
#include "core/i18n/translate.h"
#include "platform/base/utf8.h"

namespace vt::core {

namespace {

// The language of the install script's rows.
constexpr std::string_view kSeedLocale = "zh-cn";

}  // namespace

std::string seededName(std::string_view kind, std::string_view id, std::string_view stored) {
  std::string name(utf8::trimSpace(stored));
  if (name.empty() || id.empty()) return name;
  const std::string key = "seeded." + std::string(kind) + "." + std::string(id);
  const std::string seeded = TLocale(kSeedLocale, key);
  // Getting the key back means there is no seeded text, and a different text means the row was
  // renamed; both keep the stored name.
  if (seeded == key || seeded != name) return name;
  std::string shown = T(key);
  return shown == key ? name : shown;
}

std::string dictRowName(std::string_view locale, std::string_view slug, std::string_view nameZh,
                        std::string_view nameEn) {
  if (NormalizeLocale(locale) == "en") {
    std::string english(utf8::trimSpace(nameEn));
    if (!english.empty()) return english;
  }
  return seededName("dict", utf8::trimSpace(slug), nameZh);
}

}  // namespace vt::core

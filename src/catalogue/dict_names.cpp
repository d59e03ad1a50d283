/*
 * Both overloads hand the slug and the two stored names to dictRowName, so either row type gets
 * its name by the same rule.
 */
#include "catalogue/dict_names.h"

#include "core/i18n/seeded_names.h"

namespace vt::catalogue {

using namespace vt::core;

std::string dictDisplayName(const stores::DictNames& names, std::string_view locale) {
  return dictRowName(locale, names.slug, names.nameZh, names.nameEn);
}

std::string dictDisplayName(const stores::DictEntry& entry, std::string_view locale) {
  return dictRowName(locale, entry.fields.slug, entry.fields.nameZh, entry.fields.nameEn);
}

}  // namespace vt::catalogue

#include "catalogue/dict_names.h"

#include "catalogue/row_column.h"
#include "core/i18n/locale_code.h"
#include "core/i18n/seeded_names.h"
#include "db/convert.h"
#include "platform/base/utf8.h"

namespace vt::catalogue {

using namespace vt::db;
using namespace vt::core;

std::string dictDisplayName(const stores::DictNames& names, std::string_view locale) {
  return dictRowName(locale, names.slug, names.nameZh, names.nameEn);
}

std::string dictDisplayName(const Row& row, std::string_view locale) {
  return dictDisplayName(stores::DictNames{toString(column(row, "slug")), toString(column(row, "name_zh")),
                                           toString(column(row, "name_en"))},
                         locale);
}

std::string dictDisplayName(const stores::DictEntry& entry, std::string_view locale) {
  return dictRowName(locale, entry.fields.slug, entry.fields.nameZh, entry.fields.nameEn);
}

}  // namespace vt::catalogue

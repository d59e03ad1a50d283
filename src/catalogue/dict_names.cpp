#include "catalogue/dict_names.h"

#include "catalogue/row_column.h"
#include "db/convert.h"
#include "core/i18n/locale_code.h"
#include "core/i18n/seeded_names.h"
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

std::vector<Row> browseDictRowsForUI(const std::vector<Row>& rows, std::string_view locale) {
  std::vector<Row> out;
  out.reserve(rows.size());
  for (const Row& row : rows) {
    Row copy = row;
    std::string name = dictDisplayName(row, locale);
    copy["display_name"] = name;
    copy["name_zh"] = std::move(name);
    out.push_back(std::move(copy));
  }
  return out;
}

}  // namespace vt::catalogue

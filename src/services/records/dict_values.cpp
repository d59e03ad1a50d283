/*
 * Turns a dictionary row into a map of five shared columns, adding parent_id and name_en only
 * where the table has them.
 */
#include "services/records/dict_values.h"

namespace vt::services {

Map dictValues(const stores::DictEntry& entry, stores::DictTable table) {
  const stores::DictFields& f = entry.fields;
  Map out{{"id", entry.id}, {"slug", f.slug}, {"name_zh", f.nameZh}, {"sort_order", f.sortOrder}, {"status", f.status}};
  if (stores::dictHasParent(table)) out.emplace("parent_id", f.parentID);
  if (stores::dictHasEnglishName(table)) out.emplace("name_en", f.nameEn);
  return out;
}

}  // namespace vt::services

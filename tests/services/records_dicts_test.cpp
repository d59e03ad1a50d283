/*
 * Checks that one and the same dictionary entry is turned into a different set of template values
 * for each table, with the shared columns present in all four.
 */
#include <gtest/gtest.h>

#include "services/records/dict_values.h"

namespace vt::services {
namespace {

// Templates see each table's own columns: a parent for categories alone, no English name for
// databases.
TEST(DictValues, EachTableKeepsItsOwnColumns) {
  // Both optional columns are filled, so a key missing from the map is due to the table and not to
  // an empty field.
  const stores::DictEntry entry{.id = 4, .fields = {"web", 3, "网站", "Web", 7, 1}};
  struct Case {
    stores::DictTable table;
    bool parent, english;
  };
  const Case cases[] = {{stores::DictTable::Categories, true, true},
                        {stores::DictTable::CodeLangs, false, true},
                        {stores::DictTable::Databases, false, false},
                        {stores::DictTable::OS, false, true}};
  for (const Case& c : cases) {
    // The expectations below don't print the table, so the trace tells which case failed.
    SCOPED_TRACE(static_cast<int>(c.table));
    const Map values = dictValues(entry, c.table);
    EXPECT_EQ(values.at("id"), Value(int64_t{4}));
    EXPECT_EQ(values.at("slug"), Value("web"));
    EXPECT_EQ(values.at("name_zh"), Value("网站"));
    EXPECT_EQ(values.at("sort_order"), Value(int64_t{7}));
    EXPECT_EQ(values.contains("parent_id"), c.parent);
    EXPECT_EQ(values.contains("name_en"), c.english);
  }
}

}  // namespace
}  // namespace vt::services

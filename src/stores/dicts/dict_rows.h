#pragma once
// The item dictionaries the back office edits: categories (a tree), code languages, databases
// and operating systems.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/sql_runner.h"
#include "platform/base/error.h"
#include "platform/base/value.h"

namespace vt::stores {

enum class DictTable { Categories, CodeLangs, Databases, OS };

// Categories alone have a parent; databases alone have no English name. Fields a table lacks
// are not written.
struct DictFields {
  std::string slug;
  int64_t parentID = 0;
  std::string nameZh;
  std::string nameEn;
  int64_t sortOrder = 0;
  int64_t status = 0;
};

constexpr bool dictHasParent(DictTable table) { return table == DictTable::Categories; }
constexpr bool dictHasEnglishName(DictTable table) { return table != DictTable::Databases; }

// A row of a dictionary table; the fields its table lacks stay empty.
struct DictEntry {
  int64_t id = 0;
  DictFields fields;
};
// The entry of a row read with the table's columns.
DictEntry dictEntryFromRow(const Row& row);

// The table's name, for the dictionary stores' own statements.
std::string_view dictTableName(DictTable table);

// Every row by sort order.
[[nodiscard]] Result<std::vector<DictEntry>> listDictRows(db::SqlRunner& db, DictTable table);
// The rows of a statement over the table's columns, in its order.
[[nodiscard]] Result<std::vector<DictEntry>> dictEntriesOf(Result<std::vector<Row>> rows);
// Rows changed.
[[nodiscard]] Result<int64_t> updateDictRow(db::SqlRunner& db, DictTable table, int64_t id, const DictFields& fields);
[[nodiscard]] Status insertDictRow(db::SqlRunner& db, DictTable table, const DictFields& fields, int64_t now);
[[nodiscard]] Result<int64_t> deleteDictRow(db::SqlRunner& db, DictTable table, int64_t id);
// Another row of the table has the slug (the row with exceptID left out when it is above 0).
[[nodiscard]] Result<bool> dictSlugTaken(db::SqlRunner& db, DictTable table, std::string_view slug, int64_t exceptID);

// The rows that refer to a dictionary row and so keep it from being deleted.
enum class DictReference { ItemOS, ItemMainLanguage, ItemDatabase, ChildCategory, ItemCategory, GroupCategoryRule };
[[nodiscard]] Result<bool> dictRowReferenced(db::SqlRunner& db, DictReference reference, int64_t id);

}  // namespace vt::stores

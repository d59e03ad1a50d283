/*
 * Serves four similar dictionary tables through one set of functions. statementsOf picks the fixed
 * SQL and the column flags of a table, and fieldArgs lines the values up with that SQL. Reads pass
 * through dictEntriesOf, which turns rows into entries and hands on errors. References and slug
 * clashes are answered by separate queries; the writes do not check them, so a caller has to ask
 * first.
 */
#include "stores/dicts/dict_rows.h"

#include <string>

#include "stores/shared/row_fields.h"

namespace vt::stores {

using namespace vt::db;

namespace {

// The fixed SQL of one table and the optional columns it has. The flags steer fieldArgs, so they
// must agree with the placeholders in `update` and `insert`, and with dictHasParent and
// dictHasEnglishName, which other statements use.
struct DictStatements {
  const char* table;
  const char* list;
  const char* update;
  const char* insert;
  bool hasParent;
  bool hasNameEn;
};

// The constants are static, so the returned reference stays valid for the whole run.
const DictStatements& statementsOf(DictTable table) {
  // The one table whose insert also takes created_at; its update leaves that column alone.
  static constexpr DictStatements categories{
      "vt_dict_categories",
      "SELECT id, slug, parent_id, name_zh, name_en, sort_order, status FROM vt_dict_categories ORDER BY "
      "sort_order ASC, id ASC",
      "UPDATE vt_dict_categories SET slug = ?, parent_id = ?, name_zh = ?, name_en = ?, sort_order = ?, status = ? "
      "WHERE id = ?",
      "INSERT INTO vt_dict_categories (slug, parent_id, name_zh, name_en, sort_order, status, created_at) VALUES "
      "(?,?,?,?,?,?,?)",
      true,
      true};
  static constexpr DictStatements langs{
      "vt_dict_code_langs",
      "SELECT id, slug, name_zh, name_en, sort_order, status FROM vt_dict_code_langs ORDER BY sort_order ASC, id ASC",
      "UPDATE vt_dict_code_langs SET slug = ?, name_zh = ?, name_en = ?, sort_order = ?, status = ? WHERE id = ?",
      "INSERT INTO vt_dict_code_langs (slug, name_zh, name_en, sort_order, status) VALUES (?,?,?,?,?)",
      false,
      true};
  static constexpr DictStatements databases{
      "vt_dict_databases",
      "SELECT id, slug, name_zh, sort_order, status FROM vt_dict_databases ORDER BY sort_order ASC, id ASC",
      "UPDATE vt_dict_databases SET slug = ?, name_zh = ?, sort_order = ?, status = ? WHERE id = ?",
      "INSERT INTO vt_dict_databases (slug, name_zh, sort_order, status) VALUES (?,?,?,?)",
      false,
      false};
  static constexpr DictStatements os{
      "vt_dict_os",
      "SELECT id, slug, name_zh, name_en, sort_order, status FROM vt_dict_os ORDER BY sort_order ASC, id ASC",
      "UPDATE vt_dict_os SET slug = ?, name_zh = ?, name_en = ?, sort_order = ?, status = ? WHERE id = ?",
      "INSERT INTO vt_dict_os (slug, name_zh, name_en, sort_order, status) VALUES (?,?,?,?,?)",
      false,
      true};
  // OS leaves the switch and is returned below it, which gives every path through the function a
  // return value.
  switch (table) {
    case DictTable::Categories:
      return categories;
    case DictTable::CodeLangs:
      return langs;
    case DictTable::Databases:
      return databases;
    case DictTable::OS:
      break;
  }
  return os;
}

// The values in the column order of the table's update and insert statements.
SqlArgs fieldArgs(const DictStatements& s, const DictFields& f) {
  // Categories get six values: slug, parent, both names, sort order, status. Databases get four:
  // slug, Chinese name, sort order, status. A changed column order in the SQL must be repeated
  // here, since binding goes by position alone.
  SqlArgs args{f.slug};
  if (s.hasParent) args.emplace_back(f.parentID);
  args.emplace_back(f.nameZh);
  if (s.hasNameEn) args.emplace_back(f.nameEn);
  args.emplace_back(f.sortOrder);
  args.emplace_back(f.status);
  return args;
}

}  // namespace

std::string_view dictTableName(DictTable table) { return statementsOf(table).table; }

// Reads all fields whatever the table, relying on intField and textField to give empty values for
// columns that were not selected.
DictEntry dictEntryFromRow(const Row& row) {
  return DictEntry{.id = intField(row, "id"),
                   .fields = DictFields{.slug = textField(row, "slug"),
                                        .parentID = intField(row, "parent_id"),
                                        .nameZh = textField(row, "name_zh"),
                                        .nameEn = textField(row, "name_en"),
                                        .sortOrder = intField(row, "sort_order"),
                                        .status = intField(row, "status")}};
}

// Takes the whole result of a read, so callers can pass a query straight in without checking it
// themselves.
Result<std::vector<DictEntry>> dictEntriesOf(Result<std::vector<Row>> rows) {
  if (!rows) return std::unexpected(rows.error());
  std::vector<DictEntry> out;
  out.reserve(rows->size());
  for (const Row& row : *rows) out.push_back(dictEntryFromRow(row));
  return out;
}

Result<std::vector<DictEntry>> listDictRows(SqlRunner& db, DictTable table) {
  return dictEntriesOf(db.GetAllPrepared(statementsOf(table).list));
}

Result<int64_t> updateDictRow(SqlRunner& db, DictTable table, int64_t id, const DictFields& fields) {
  const DictStatements& s = statementsOf(table);
  SqlArgs args = fieldArgs(s, fields);
  // The id goes last because WHERE id = ? holds the final placeholder of each update.
  args.emplace_back(id);
  return db.UpdatePrepared(s.update, args);
}

Status insertDictRow(SqlRunner& db, DictTable table, const DictFields& fields, int64_t now) {
  const DictStatements& s = statementsOf(table);
  SqlArgs args = fieldArgs(s, fields);
  // Only the categories insert has a seventh placeholder; for the other tables this would be one
  // argument too many.
  if (s.hasParent) args.emplace_back(now);  // created_at
  if (auto r = db.InsertPrepared(s.insert, args); !r) return std::unexpected(r.error());
  return {};
}

// Does not look for rows that still point at this one; dictRowReferenced answers that, one kind of
// reference at a time.
Result<int64_t> deleteDictRow(SqlRunner& db, DictTable table, int64_t id) {
  return db.DeletePrepared("DELETE FROM " + std::string(dictTableName(table)) + " WHERE id = ?", {id});
}

// Disabled rows count too, so a slug stays taken while its row is switched off.
Result<bool> dictSlugTaken(SqlRunner& db, DictTable table, std::string_view slug, int64_t exceptID) {
  std::string sql = "SELECT id FROM " + std::string(dictTableName(table)) + " WHERE slug = ?";
  SqlArgs args{std::string(slug)};
  // An exceptID of 0 suits a row not yet inserted. When editing, passing the row's own id keeps
  // its unchanged slug from counting as a clash.
  if (exceptID > 0) {
    sql += " AND id <> ?";
    args.emplace_back(exceptID);
  }
  auto row = db.GetRowPrepared(sql, args);
  if (!row) return std::unexpected(row.error());
  return row->has_value();
}

Result<bool> dictRowReferenced(SqlRunner& db, DictReference reference, int64_t id) {
  // Starts as the query for GroupCategoryRule, whose case below just breaks; the other cases
  // replace it. LIMIT 1 is enough, as only the presence of a row matters.
  const char* sql = "SELECT 1 FROM vt_group_category_acl WHERE category_id = ? LIMIT 1";
  switch (reference) {
    case DictReference::ItemOS:
      sql = "SELECT 1 FROM vt_items WHERE os_id = ? LIMIT 1";
      break;
    case DictReference::ItemMainLanguage:
      sql = "SELECT 1 FROM vt_items WHERE main_lang_id = ? LIMIT 1";
      break;
    case DictReference::ItemDatabase:
      sql = "SELECT 1 FROM vt_item_databases WHERE database_id = ? LIMIT 1";
      break;
    case DictReference::ChildCategory:
      sql = "SELECT 1 FROM vt_dict_categories WHERE parent_id = ? LIMIT 1";
      break;
    case DictReference::ItemCategory:
      sql = "SELECT 1 FROM vt_item_categories WHERE category_id = ? LIMIT 1";
      break;
    case DictReference::GroupCategoryRule:
      break;
  }
  auto row = db.GetRowPrepared(sql, {id});
  if (!row) return std::unexpected(row.error());
  return row->has_value();
}

}  // namespace vt::stores

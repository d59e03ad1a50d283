/*
 * Reads settings from vt_config: one value by key, the whole table, or the rows for a list of
 * keys. The two list reads share one SELECT and one conversion into records, so their columns must
 * stay in step.
 */
#include "stores/settings/setting_reads.h"

#include "db/convert.h"
#include "stores/shared/placeholders.h"

namespace vt::stores {

using namespace vt::db;

namespace {

constexpr const char* kSelectSettings = "SELECT config_key, config_value, config_type, description FROM vt_config";

// Takes the query's result whole, so a database error passes through here and both callers can
// return the call directly.
Result<std::vector<SettingRecord>> settingRecords(Result<std::vector<Row>> rows) {
  if (!rows) return std::unexpected(rows.error());
  std::vector<SettingRecord> out;
  out.reserve(rows->size());
  for (const Row& row : *rows) {
    out.push_back(SettingRecord{toString(row.at("config_key")), toString(row.at("config_value")),
                                toString(row.at("config_type")), toString(row.at("description"))});
  }
  return out;
}

}  // namespace

Result<std::optional<std::string>> readSettingValue(SqlRunner& db, std::string_view key) {
  auto row = db.GetRowPrepared("SELECT config_value FROM vt_config WHERE config_key = ? LIMIT 1", {Value(key)});
  if (!row) return std::unexpected(row.error());
  // No row gives an empty optional, which differs from a stored empty value.
  if (!*row) return std::optional<std::string>();
  return toString((*row)->at("config_value"));
}

Result<std::vector<SettingRecord>> readAllSettings(SqlRunner& db) {
  return settingRecords(db.GetAllPrepared(kSelectSettings));
}

Result<std::vector<SettingRecord>> readSettings(SqlRunner& db, const std::vector<std::string>& keys) {
  // Without keys the list would be IN (), which MySQL rejects, so the answer is given without a
  // query.
  if (keys.empty()) return std::vector<SettingRecord>{};
  const std::string sql = std::string(kSelectSettings) + " WHERE config_key IN (" + placeholders(keys.size()) + ")";
  return settingRecords(db.GetAllPrepared(sql, SqlArgs(keys.begin(), keys.end())));
}

}  // namespace vt::stores

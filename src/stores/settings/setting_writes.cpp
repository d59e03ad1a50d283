/*
 * Writes settings to vt_config in single statements that differ in what they do to an existing
 * key: replace the value, replace value and type, or leave the row alone. All three rely on
 * config_key being unique, since the conflict on it is what reveals an existing row.
 */
#include "stores/settings/setting_writes.h"

#include "stores/shared/write_status.h"

namespace vt::stores {

using namespace vt::db;

Status upsertSettingValue(SqlRunner& db, std::string_view key, std::string_view value, std::string_view type,
                          std::string_view description, int64_t now) {
  // MySQL counts 1 row for an insert and 2 for a changed one, so the count is dropped and just
  // success or failure returned.
  return writeStatus(
      db.UpdatePrepared("INSERT INTO vt_config (config_key, config_value, config_type, description, updated_at) "
                        "VALUES (?, ?, ?, ?, ?) "
                        "ON DUPLICATE KEY UPDATE config_value = VALUES(config_value), updated_at = VALUES(updated_at)",
                        {Value(key), Value(value), Value(type), Value(description), Value(now)}));
}

Status upsertSettingValueAndType(SqlRunner& db, std::string_view key, std::string_view value, std::string_view type,
                                 int64_t now) {
  // The NULL description applies to a new row; the update part does not name it, so an existing
  // description survives.
  return writeStatus(
      db.UpdatePrepared("INSERT INTO vt_config (config_key, config_value, config_type, description, updated_at) "
                        "VALUES (?, ?, ?, NULL, ?) ON DUPLICATE KEY UPDATE config_value = VALUES(config_value), "
                        "config_type = VALUES(config_type), updated_at = VALUES(updated_at)",
                        {Value(key), Value(value), Value(type), Value(now)}));
}

Result<bool> insertSettingIfMissing(SqlRunner& db, std::string_view key, std::string_view value, std::string_view type,
                                    int64_t now) {
  // IGNORE turns a duplicate key into zero inserted rows, which becomes false below.
  auto inserted = db.UpdatePrepared(
      "INSERT IGNORE INTO vt_config (config_key, config_value, config_type, description, updated_at) "
      "VALUES (?, ?, ?, NULL, ?)",
      {Value(key), Value(value), Value(type), Value(now)});
  if (!inserted) return std::unexpected(inserted.error());
  return *inserted > 0;
}

}  // namespace vt::stores

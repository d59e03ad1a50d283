#pragma once
// Reads of the site settings (vt_config).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sql_runner.h"
#include "stores/settings/setting_record.h"

namespace vt::stores {

// The stored value of key (a NULL value reads as ""), none without a row.
[[nodiscard]] Result<std::optional<std::string>> readSettingValue(db::SqlRunner& db, std::string_view key);
// Every stored setting.
[[nodiscard]] Result<std::vector<SettingRecord>> readAllSettings(db::SqlRunner& db);
// The stored settings among keys (keys without a row are left out).
[[nodiscard]] Result<std::vector<SettingRecord>> readSettings(db::SqlRunner& db, const std::vector<std::string>& keys);

}  // namespace vt::stores

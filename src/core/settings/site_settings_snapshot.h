#pragma once
// The site settings of a database, kept in memory between requests: every vt_config row, read in
// one statement and renewed when a write of the settings is committed through any process of the
// site (see db/kept/kept_reads.h). A failed read is never kept.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "db/sql_runner.h"

namespace vt::core {

// Every stored setting by lower-cased key (a NULL value reads as "").
using SiteSettingValues = std::unordered_map<std::string, std::string>;

// All of them at once, kept as one shared value while no setting changes: a caller may keep
// deriving from it, and tells a renewed one by its address. A runner without kept values reads
// them afresh.
[[nodiscard]] Result<std::shared_ptr<const SiteSettingValues>> siteSettingValues(db::SqlRunner& db);

// The stored value of key (untrimmed; a NULL value reads as ""), none without a row. Served from
// the kept settings of db's database; a runner without kept values (an open transaction, the
// install wizard's pool) reads the row itself.
[[nodiscard]] Result<std::optional<std::string>> storedSiteSetting(db::SqlRunner& db, std::string_view key);

}  // namespace vt::core

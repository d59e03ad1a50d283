#pragma once
// The site settings of the published database, kept in memory between requests. The snapshot is
// read again after a write noted through this process (noteSiteSettingsWrite) and once it is
// kSiteSettingsMaxAge old, which bounds how long it trails writes made elsewhere. A failed read
// is never kept.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "db/sql_runner.h"

namespace vt::core {

inline constexpr std::chrono::seconds kSiteSettingsMaxAge{15};

// The stored value of key (untrimmed; a NULL value reads as ""), none without a row. Served from
// the snapshot when db is the published handle; any other runner (an open transaction, the
// install wizard's pool) reads the row itself.
[[nodiscard]] Result<std::optional<std::string>> storedSiteSetting(db::SqlRunner& db, std::string_view key);

// Call after a write of vt_config is committed: a reader that refills the snapshot between an
// earlier call and the commit would otherwise keep the old values.
void noteSiteSettingsWrite();

}  // namespace vt::core

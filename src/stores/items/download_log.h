#pragma once
// The log of downloads (vt_download_logs): one row per download, a member's with the account, a
// guest's with the address only.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "db/sql_runner.h"
#include "platform/base/error.h"
#include "stores/shared/day_counts.h"

namespace vt::stores {

// userID: none for a guest.
[[nodiscard]] Status logDownload(db::SqlRunner& db, int64_t itemID, std::optional<int64_t> userID, std::string_view ip,
                                 int64_t at);
// The member downloaded the item after `after`.
[[nodiscard]] Result<bool> memberDownloadedAfter(db::SqlRunner& db, int64_t itemID, int64_t userID, int64_t after);
// A guest at the address downloaded the item after `after` (members' rows do not count).
[[nodiscard]] Result<bool> guestDownloadedAfter(db::SqlRunner& db, int64_t itemID, std::string_view ip, int64_t after);

// Downloads at or after from (and before to).
[[nodiscard]] Result<int64_t> countDownloadsSince(db::SqlRunner& db, int64_t from);
[[nodiscard]] Result<int64_t> countDownloadsBetween(db::SqlRunner& db, int64_t from, int64_t to);
// Downloads per database day within [start, end] (both included).
[[nodiscard]] Result<std::vector<DayCount>> countDownloadsPerDay(db::SqlRunner& db, int64_t start, int64_t end);

}  // namespace vt::stores

#pragma once
// Members' reports on items (and item comments) and the back office's handling of them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/sql_runner.h"
#include "platform/base/error.h"
#include "stores/moderation_page.h"

namespace vt::stores {

// A new report is open; the back office sets 1 to 3.
inline constexpr int64_t kReportOpen = 1;

// Files the member's report on the item unless one of theirs on it is still open: true when it
// was stored, false when an open one was there. One statement, so two reports sent at once leave
// one row (the loser of the lock conflict is run again and finds the winner's).
[[nodiscard]] Result<bool> insertItemReport(db::SqlRunner& db, int64_t reporterID, int64_t itemID,
                                            std::string_view reason, std::string_view detail, int64_t now);

// A report as the back office lists it, with the reporter's and the item's names (empty when gone).
struct ReportForModeration {
  int64_t id = 0;
  int64_t reporterID = 0;
  int64_t itemID = 0;
  int64_t commentID = 0;  // 0 for a report on the item itself
  std::string reason;
  std::string detail;
  int64_t status = kReportOpen;
  std::string actionTaken;  // empty until handled
  std::string adminNote;
  int64_t createdAt = 0;
  std::string reporterName;
  std::string itemTitle;
};
[[nodiscard]] Result<ModerationPage<ReportForModeration>> listReportsForModeration(db::SqlRunner& db,
                                                                                   std::optional<int64_t> status,
                                                                                   int64_t limit, int64_t offset);

struct ReportSubject {
  int64_t targetType = 0;
  int64_t itemID = 0;
  int64_t commentID = 0;
};
// What the report is about, the row locked until the transaction ends; none when it is missing.
[[nodiscard]] Result<std::optional<ReportSubject>> lockReportSubject(db::SqlRunner& db, int64_t reportID);

struct ReportHandling {
  int64_t status = kReportOpen;
  std::string actionTaken;
  std::string adminNote;
  int64_t handlerID = 0;
};
// Rows changed: 0 when the report already reads so.
[[nodiscard]] Result<int64_t> updateReportHandling(db::SqlRunner& db, int64_t reportID, const ReportHandling& handling,
                                                   int64_t now);

}  // namespace vt::stores

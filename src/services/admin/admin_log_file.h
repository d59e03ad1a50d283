#pragma once
// The administrators' action log: one JSON line per action in daily files under
// <project root>/cache/admin_logs, kept for today and the six days before.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/value.h"

namespace vt::services {

inline constexpr std::size_t kAdminLogUserAgentMaxBytes = 500;
inline constexpr int kAdminLogRetentionDays = 7;

struct AdminFileLogRecord {
  int64_t created_at = 0;
  int64_t admin_id = 0;
  std::string admin_name;
  std::string action;
  std::string module;
  std::string content;
  std::string ip;
  std::string user_agent;

  bool operator==(const AdminFileLogRecord&) const = default;
};

// The project root the log directory lives under (start-up only); blank: the working directory.
void SetProjectRoot(std::string_view path);
std::string adminLogDir();

// Appends one record to today's file, then prunes expired files.
Status AppendAdminFileLog(int64_t adminID, std::string_view name, std::string_view action, std::string_view module,
                          std::string_view content, std::string_view ip, std::string_view userAgent);
// Deletes the dated files older than the retention; other files are never touched.
void PruneAdminLogRetention();
// The dates that have a file, newest first (prunes first).
std::vector<std::string> ListAdminLogDates();

struct AdminLogPage {
  List rows;  // maps: id (line number), created_at, admin_id, admin_name, action, module, content, ip, user_agent
  int64_t total = 0;
};
// One page of a day's records, newest first, filtered by the search text. The date must be
// YYYY-MM-DD ("invalid date" otherwise, so no other file can be named); a day without a file
// gives no rows.
Result<AdminLogPage> ReadAdminLogPage(std::string_view date, std::string_view query, int page, int pageSize);

// Whether the record holds the search text (blank matches every record).
bool adminLogMatchQ(const AdminFileLogRecord& record, std::string_view query);

// The first bytes of text, at most maxBytes, never splitting a character.
std::string cutUTF8Bytes(std::string_view text, std::size_t maxBytes);

}  // namespace vt::services

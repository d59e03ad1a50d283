#pragma once
// The mail log: one JSON line per send attempt in cache/mail_log/YYYY-MM-DD.log (local days).
// Nothing reads, rotates or deletes these files.
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace vt::services {

inline constexpr std::size_t kMailLogBodyMaxBytes = 5000;
inline constexpr std::size_t kMailLogErrorMaxBytes = 500;

struct MailLogEntry {
  std::string toEmail;
  std::string subject;
  std::string body;
  bool success = false;
  std::string error;
  std::string mailType;  // "ticket", "source_inquiry", "admin_login_security", "daily_report"
  int64_t relatedID = 0;
};

// The line (with its "\n") for an attempt recorded at a moment; the body and error are cut to
// their limits, a character cut in two becoming U+FFFD.
std::string mailLogLine(const MailLogEntry& entry, std::time_t now);
// cache/mail_log made absolute from the working directory (relative when that fails).
std::string mailLogDir();
// Appends the line to the day's file of now under dir with one write; false on any failure.
bool appendMailLog(const std::string& dir, const MailLogEntry& entry, std::time_t now);

// Appends the record; failures are dropped silently. Mail is sent on a background worker, so the
// record is written there, one whole line in one append: records of simultaneous mails may land
// in any order.
void writeMailLog(const MailLogEntry& entry);

}  // namespace vt::services

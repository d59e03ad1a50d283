/*
 * Stores administrator actions as JSON lines in one file per local day and reads them back in
 * pages. An append creates the directory, writes the line and prunes old files under one lock;
 * listing the dates prunes first too. Reading takes no such lock: it loads the whole day's file,
 * decodes it line by line, reverses it and then filters and pages in memory. The directory is
 * worked out anew from the project root on each use.
 */
#include "services/admin/admin_log_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <optional>

#include "core/chrome/json_fields.h"
#include "core/chrome/state_file.h"
#include "platform/base/ascii.h"
#include "platform/base/json_encode.h"
#include "platform/base/utf8.h"
#include "services/admin/day_bounds.h"
#include "services/tags/unicode_case.h"

namespace fs = std::filesystem;

namespace vt::services {

using namespace vt::core;

namespace {

// A line of this size or more makes ReadAdminLogPage fail for the whole day instead of being
// skipped.
constexpr std::size_t kMaxLineBytes = 512 * 1024;

// Where both mutexes are needed, lock is taken first and rootLock inside adminLogDir; taking them
// the other way round could deadlock.
struct LogState {
  std::mutex lock;  // appends and prunes
  std::mutex rootLock;
  std::string root;
};

LogState& logState() {
  static LogState s;
  return s;
}

// The date a log file is named after, or empty text for any other name.
std::string dateOfLogFile(const fs::directory_entry& entry) {
  std::error_code ec;
  if (entry.is_directory(ec)) return "";
  std::string name = entry.path().filename().string();
  if (name.size() < 4 || lowerAscii(std::string_view(name).substr(name.size() - 4)) != ".log") return "";
  std::string stem = name.substr(0, name.size() - 4);
  // The name must be a real date, so "notes.log" or "2024-02-30.log" is neither listed nor pruned.
  if (!localDateMidnight(stem)) return "";
  return stem;
}

// The caller must hold the state's lock, which is not recursive. A directory that cannot be opened
// ends the prune quietly.
void pruneLocked() {
  std::error_code ec;
  fs::directory_iterator it(adminLogDir(), ec);
  if (ec) return;
  // Today counts as one of the seven days: on 10 June the cutoff is midnight of 4 June, so the
  // file of 4 June stays and that of 3 June goes.
  int64_t cutoff = localMidnightDaysAgo(kAdminLogRetentionDays - 1);
  for (const fs::directory_entry& entry : it) {
    std::string date = dateOfLogFile(entry);
    // The date can be dereferenced because dateOfLogFile returns only text that localDateMidnight
    // accepted.
    if (date.empty() || *localDateMidnight(date) >= cutoff) continue;
    fs::remove(entry.path(), ec);
  }
}

Status appendLine(const std::string& path, std::string_view line) {
  // O_APPEND puts each write at the current end of the file, so existing records are not
  // overwritten even if another process appends too.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return fail("open " + path + ": " + std::strerror(errno));
  ssize_t n = ::write(fd, line.data(), line.size());
  // Kept before close, which may change errno.
  int err = errno;
  ::close(fd);
  if (n < 0) return fail("write " + path + ": " + std::strerror(err));
  if (static_cast<std::size_t>(n) != line.size()) return fail("write " + path + ": short write");
  return {};
}

// One field that fails to read drops the whole record, so a half-filled row is never shown.
std::optional<AdminFileLogRecord> decodeRecord(std::string_view line) {
  auto obj = json_fields::parseObject(line);
  if (!obj) return std::nullopt;
  AdminFileLogRecord r;
  using json_fields::readInt;
  using json_fields::readString;
  for (Status st : {readInt(*obj, "created_at", r.created_at), readInt(*obj, "admin_id", r.admin_id),
                    readString(*obj, "admin_name", r.admin_name), readString(*obj, "action", r.action),
                    readString(*obj, "module", r.module), readString(*obj, "content", r.content),
                    readString(*obj, "ip", r.ip), readString(*obj, "user_agent", r.user_agent)})
    if (!st) return std::nullopt;
  return r;
}

Value recordRow(const AdminFileLogRecord& r, int64_t seq) {
  return Map{{"id", seq},
             {"created_at", r.created_at},
             {"admin_id", r.admin_id},
             {"admin_name", r.admin_name},
             {"action", r.action},
             {"module", r.module},
             {"content", r.content},
             {"ip", r.ip},
             {"user_agent", r.user_agent}};
}

}  // namespace

std::string cutUTF8Bytes(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return std::string(text);
  // text[end] is the first byte left out, and it exists because text is longer than maxBytes. For
  // "aé" cut at 2 it is the second byte of "é", so end steps back to 1 and "a" remains.
  std::size_t end = maxBytes;
  // Step back over continuation bytes so the cut lands on a character boundary.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

void SetProjectRoot(std::string_view path) {
  std::string_view t = utf8::trimSpace(path);
  std::string cleaned;
  if (!t.empty()) {
    // Trailing slashes go, but a lone "/" stays, as it names the root directory.
    cleaned = fs::path(t).lexically_normal().string();
    while (cleaned.size() > 1 && cleaned.back() == '/') cleaned.pop_back();
  }
  std::lock_guard lock(logState().rootLock);
  logState().root = std::move(cleaned);
}

std::string adminLogDir() {
  std::lock_guard lock(logState().rootLock);
  fs::path base = logState().root.empty() ? fs::path() : fs::path(logState().root);
  return (base / "cache" / "admin_logs").string();
}

Status AppendAdminFileLog(int64_t adminID, std::string_view name, std::string_view action, std::string_view module,
                          std::string_view content, std::string_view ip, std::string_view userAgent) {
  // One clock reading serves both created_at and the file name, so a record written around
  // midnight lands in the file of its own day.
  std::time_t now = std::time(nullptr);
  std::string line = encodeJSONObject({{"created_at", static_cast<int64_t>(now)},
                                       {"admin_id", adminID},
                                       {"admin_name", name},
                                       {"action", action},
                                       {"module", module},
                                       {"content", content},
                                       {"ip", ip},
                                       {"user_agent", cutUTF8Bytes(userAgent, kAdminLogUserAgentMaxBytes)}});
  line += '\n';
  std::lock_guard lock(logState().lock);
  std::string dir = adminLogDir();
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail("mkdir " + dir + ": " + ec.message());
  // A failed append returns before the prune. Pruning reports nothing, so it cannot turn a written
  // record into a failure.
  if (auto st = appendLine((fs::path(dir) / (localDateText(now) + ".log")).string(), line); !st) return st;
  pruneLocked();
  return {};
}

void PruneAdminLogRetention() {
  std::lock_guard lock(logState().lock);
  pruneLocked();
}

std::vector<std::string> ListAdminLogDates() {
  // This takes the lock and frees it before the listing starts; calling it with the lock held
  // would deadlock.
  PruneAdminLogRetention();
  std::vector<std::string> dates;
  std::error_code ec;
  fs::directory_iterator it(adminLogDir(), ec);
  if (ec) return dates;
  for (const fs::directory_entry& entry : it)
    if (std::string date = dateOfLogFile(entry); !date.empty()) dates.push_back(std::move(date));
  // Dates written as YYYY-MM-DD sort as text in calendar order.
  std::sort(dates.begin(), dates.end(), std::greater<>());
  return dates;
}

bool adminLogMatchQ(const AdminFileLogRecord& r, std::string_view query) {
  std::string_view q = utf8::trimSpace(query);
  if (q.empty()) return true;
  // The fields are joined by spaces into one text, so a search may also match across two
  // neighbours, such as the end of the action and the start of the module.
  std::string hay = r.admin_name + " " + r.action + " " + r.module + " " + r.content + " " + r.ip + " " + r.user_agent +
                    " " + std::to_string(r.admin_id);
  return lowerUnicode(hay).find(lowerUnicode(q)) != std::string::npos;
}

Result<AdminLogPage> ReadAdminLogPage(std::string_view date, std::string_view query, int page, int pageSize) {
  if (page < 1) page = 1;
  if (pageSize < 1) pageSize = 40;
  std::string_view day = utf8::trimSpace(date);
  // Checked before the path is built: only ten characters of digits and dashes can become part of
  // the file name.
  if (!localDateMidnight(day)) return fail("invalid date");

  int err = 0;
  auto text = readStateFile((fs::path(adminLogDir()) / (std::string(day) + ".log")).string(), &err);
  if (!text) {
    if (err == ENOENT) return AdminLogPage{};
    return std::unexpected(text.error());
  }

  std::vector<std::pair<int64_t, AdminFileLogRecord>> kept;
  std::string_view rest = *text;
  int64_t seq = 0;
  while (!rest.empty()) {
    std::size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.size() >= kMaxLineBytes) return fail("admin log line too long");
    // Counts blank and undecodable lines too, so a record's id is its line in the file and does
    // not shift with the search or when lines are appended.
    ++seq;
    if (utf8::trimSpace(line).empty()) continue;
    if (auto record = decodeRecord(line)) kept.emplace_back(seq, std::move(*record));
  }
  std::reverse(kept.begin(), kept.end());

  AdminLogPage out;
  // Page 2 with 40 rows covers positions 40 to 79 among the matching records.
  std::size_t start = static_cast<std::size_t>(pageSize) * static_cast<std::size_t>(page - 1);
  std::size_t end = start + static_cast<std::size_t>(pageSize);
  for (const auto& [lineNo, record] : kept) {
    if (!adminLogMatchQ(record, query)) continue;
    // Every match is counted, also those outside the page, so total gives the number of matches
    // and not of rows returned.
    std::size_t position = static_cast<std::size_t>(out.total++);
    if (position >= start && position < end) out.rows.push_back(recordRow(record, lineNo));
  }
  return out;
}

}  // namespace vt::services

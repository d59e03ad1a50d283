/*
 * Appends a JSON record of a mail attempt to a file named after the local day. writeMailLog
 * supplies the directory and the current time, appendMailLog creates the directories and writes,
 * and mailLogLine shortens long fields and encodes the record. The file is opened and closed for
 * each record, so no descriptor is shared between threads and a new day needs no switching step.
 */
#include "services/mail/mail_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/base/format.h"
#include "platform/base/json_encode.h"

namespace vt::services {

namespace {

bool continuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The first limit bytes; a character cut in two becomes one U+FFFD.
std::string cutBytes(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  // With limit 500 and a three-byte character at bytes 499 to 501, the end steps back to 499 and
  // the three-byte U+FFFD follows, 502 bytes in all. The result can thus exceed the limit by two
  // bytes.
  std::size_t end = limit;
  while (end > 0 && limit - end < 3 && continuationByte(text[end])) --end;
  if (end < limit && continuationByte(text[end])) end = limit;  // not a character cut: keep the bytes
  std::string out(text.substr(0, end));
  if (end < limit) out += "\xEF\xBF\xBD";
  return out;
}

std::tm localParts(std::time_t when) {
  std::tm t{};
  localtime_r(&when, &t);
  return t;
}

bool makeDirs(const std::filesystem::path& dir) {
  std::filesystem::path partial;
  for (const auto& part : dir) {
    partial /= part;
    // Existing parents report EEXIST, but so does a plain file of that name, hence the directory
    // check at the end.
    if (::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return std::filesystem::is_directory(dir);
}

}  // namespace

std::string mailLogLine(const MailLogEntry& e, std::time_t now) {
  // A shortened body is marked with "..." beyond the limit; a shortened error carries no such
  // mark.
  std::string body = e.body.size() > kMailLogBodyMaxBytes ? cutBytes(e.body, kMailLogBodyMaxBytes) + "..." : e.body;
  std::string error = e.success ? "" : cutBytes(e.error, kMailLogErrorMaxBytes);
  std::tm t = localParts(now);
  std::string line = encodeJSONObject({
      {"time",
       strf("%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec)},
      {"ts", static_cast<int64_t>(now)},
      {"to_email", e.toEmail},
      {"subject", e.subject},
      {"body", body},
      {"status", e.success ? 1 : 0},
      {"error_msg", error},
      {"mail_type", e.mailType},
      {"related_id", e.relatedID},
  });
  line += '\n';
  return line;
}

std::string mailLogDir() {
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute("cache/mail_log", ec);
  return ec ? std::string("cache/mail_log") : abs.lexically_normal().string();
}

bool appendMailLog(const std::string& dir, const MailLogEntry& entry, std::time_t now) {
  if (!makeDirs(dir)) return false;
  std::tm t = localParts(now);
  std::string path = dir + strf("/%04d-%02d-%02d.log", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
  // The file name and the record use the same moment, so an entry written around midnight cannot
  // land in another day's file.
  std::string line = mailLogLine(entry, now);
  // O_APPEND places each write at the current end of the file, so simultaneous records do not
  // overwrite each other.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  ssize_t written = ::write(fd, line.data(), line.size());
  ::close(fd);
  return written == static_cast<ssize_t>(line.size());
}

void writeMailLog(const MailLogEntry& entry) { appendMailLog(mailLogDir(), entry, std::time(nullptr)); }

}  // namespace vt::services

/*
 * Helpers for private messages that work on loosely typed database values and run their own SQL.
 * They cover recognising a missing table, naming a member, counting unread and sent messages, and
 * the day, time and offset arithmetic. pmSentInDay depends on pmDayWindowUnix for its bounds.
 */
#include "social/social_store.h"

#include <limits>

#include "db/convert.h"
#include "core/view/list_pager.h"
#include "platform/base/ascii.h"
#include "platform/base/utf8.h"

namespace vt {

// Goes by the error's text, compared in lower case; a null pointer means no error and gives false.
bool pmTableMissing(const Error* err) {
  return err && lowerAscii(err->message).find("doesn't exist") != std::string::npos;
}

std::string memberDisplayName(const Value& username, const Value& nickname) {
  // Kept in a local because the trimmed view below points into it.
  const std::string nick = toString(nickname);
  if (std::string_view trimmed = utf8::trimSpace(nick); !trimmed.empty()) return std::string(trimmed);
  return utf8::trimmedCopy(toString(username));
}

// A message is unread when the other member sent it and its id is above the caller's last read
// one. With 10 as the last read id, peer messages 9, 11 and 12 and an own message 13 count as 2. A
// thread without a read row falls back to 0 through the LEFT JOIN and COALESCE, so the peer's
// messages in it all count.
int64_t apiPMUnreadTotal(SqlRunner& db, int64_t userID) {
  if (userID < 1) return 0;
  auto count = db.GetOnePrepared(
      "SELECT COUNT(*) FROM vt_user_pm_threads t "
      "INNER JOIN vt_user_pm_messages m ON m.thread_id = t.id "
      "LEFT JOIN vt_user_pm_reads r ON r.thread_id = t.id AND r.user_id = ? "
      "WHERE (t.user_small = ? OR t.user_large = ?) AND m.sender_id <> ? "
      "AND m.id > COALESCE(r.last_read_message_id, 0)",
      {userID, userID, userID, userID});
  // A failed query gives 0 too.
  return count ? toInt64(*count) : 0;
}

std::pair<int64_t, int64_t> pmDayWindowUnix(std::time_t at) {
  std::tm local{};
  localtime_r(&at, &local);
  local.tm_hour = 0;
  local.tm_min = 0;
  // Left at the value from localtime_r, the flag could describe a different offset than midnight
  // has.
  local.tm_sec = 0;
  local.tm_isdst = -1;
  const int64_t start = static_cast<int64_t>(std::mktime(&local));
  return {start, start + 86400};
}

// The window is half-open: a message at exactly start counts, one at exactly end belongs to the
// next window.
Result<int64_t> pmSentInDay(SqlRunner& db, int64_t threadID, int64_t senderID, std::time_t now) {
  auto [start, end] = pmDayWindowUnix(now);
  auto count = db.GetOnePrepared(
      "SELECT COUNT(*) FROM vt_user_pm_messages WHERE thread_id = ? AND sender_id = ? AND created_at >= ? "
      "AND created_at < ?",
      {threadID, senderID, start, end});
  // Unlike the unread total, a failure is passed on, so the caller can tell it from no messages
  // sent.
  if (!count) return std::unexpected(count.error());
  return toInt64(*count);
}

std::string unixTimeStr(int64_t unixSeconds) {
  // 0 and negative values stand for no time, so they give empty text instead of a date around
  // 1970.
  if (unixSeconds <= 0) return "";
  const std::time_t at = static_cast<std::time_t>(unixSeconds);
  std::tm local{};
  localtime_r(&at, &local);
  char buf[32];
  const size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &local);
  return std::string(buf, n);
}

int64_t socialListOffset(int64_t page) {
  constexpr int64_t kMaxPage = std::numeric_limits<int64_t>::max() / kUserCenterPageSize;
  if (page <= 1) return 0;
  // Page 2 skips one page of rows; a page beyond kMaxPage uses kMaxPage itself as the factor, the
  // largest that fits.
  return (page > kMaxPage ? kMaxPage : page - 1) * kUserCenterPageSize;
}

}  // namespace vt

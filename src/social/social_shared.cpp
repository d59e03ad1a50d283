/*
 * Holds the small rules the social pages share: how a member is named, where a local day starts,
 * how a time is shown and how many rows a page skips. Only pmSentInDay touches the database, and
 * it takes its bounds from pmDayWindowUnix.
 */
#include "social/social_shared.h"

#include <limits>

#include "core/masks/masks.h"
#include "core/view/list_pager.h"
#include "platform/base/utf8.h"
#include "stores/messages/pm_messages.h"

namespace vt::social {

using namespace vt::db;
using namespace vt::core;

// The mask is made from the user name even when a nickname is shown. A nickname of only spaces
// counts as none.
MemberName memberName(std::string_view username, std::string_view nickname) {
  std::string user(utf8::trimSpace(username));
  std::string_view nick = utf8::trimSpace(nickname);
  return {.name = nick.empty() ? user : std::string(nick), .masked = MaskLoginDisplay(user)};
}

std::pair<int64_t, int64_t> pmDayWindowUnix(std::time_t at) {
  std::tm local{};
  localtime_r(&at, &local);
  local.tm_hour = 0;
  local.tm_min = 0;
  local.tm_sec = 0;
  // -1 makes mktime work out daylight saving for midnight itself, which may differ from that at
  // the given time.
  local.tm_isdst = -1;
  const int64_t start = static_cast<int64_t>(std::mktime(&local));
  return {start, start + 86400};
}

Result<int64_t> pmSentInDay(SqlRunner& db, int64_t threadID, int64_t senderID, std::time_t now) {
  auto [start, end] = pmDayWindowUnix(now);
  return stores::countPMMessagesByBetween(db, threadID, senderID, start, end);
}

std::string unixTimeStr(int64_t unixSeconds) {
  if (unixSeconds <= 0) return "";
  const std::time_t at = static_cast<std::time_t>(unixSeconds);
  std::tm local{};
  localtime_r(&at, &local);
  char buf[32];
  // The text is 16 characters for a four-digit year, and strftime returns its length without the
  // terminator.
  const size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &local);
  return std::string(buf, n);
}

int64_t socialListOffset(int64_t page) {
  // The largest page count whose product with the page size still fits in int64_t, so the
  // multiplication below cannot overflow.
  constexpr int64_t kMaxPage = std::numeric_limits<int64_t>::max() / kUserCenterPageSize;
  if (page <= 1) return 0;
  return (page > kMaxPage ? kMaxPage : page - 1) * kUserCenterPageSize;
}

}  // namespace vt::social

#pragma once
// What follows and private messages share: member names, the local day
// of the send limit and list offsets.
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <utility>

#include "db/sql_runner.h"
#include "platform/base/error.h"

namespace vt::social {

// Messages a member may send in a thread per local day until the other member has written.
inline constexpr int64_t kPMDailyLimitUntilReply = 2;

// How a member is named on the social pages: by the trimmed nickname, else the trimmed user
// name, and by the masked user name.
struct MemberName {
  std::string name;
  std::string masked;
};
MemberName memberName(std::string_view username, std::string_view nickname);

// Midnight at the start of the local calendar day of `at`, and that plus 24 hours.
std::pair<int64_t, int64_t> pmDayWindowUnix(std::time_t at);

// The sender's messages in the thread within the local day of `now`.
[[nodiscard]] Result<int64_t> pmSentInDay(db::SqlRunner& db, int64_t threadID, int64_t senderID, std::time_t now);

// "2006-01-02 15:04" in local time; empty for 0 or less.
std::string unixTimeStr(int64_t unixSeconds);

// Rows to skip for a list page, saturating rather than overflowing for absurd page numbers.
int64_t socialListOffset(int64_t page);

}  // namespace vt::social

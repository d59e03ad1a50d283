#pragma once
// The messages of private-message threads (vt_user_pm_messages) and each member's read mark
// (vt_user_pm_reads).
#include <cstdint>
#include <string_view>
#include <vector>

#include "db/sql_runner.h"
#include "platform/base/error.h"
#include "stores/messages/pm_record.h"

namespace vt::stores {

// The thread's messages, oldest first.
[[nodiscard]] Result<std::vector<PMMessage>> listPMMessages(db::SqlRunner& db, int64_t threadID);
// The new message's id.
[[nodiscard]] Result<int64_t> insertPMMessage(db::SqlRunner& db, int64_t threadID, int64_t senderID,
                                              std::string_view body, int64_t createdAt);
[[nodiscard]] Result<int64_t> countPMMessagesBy(db::SqlRunner& db, int64_t threadID, int64_t senderID);
// The sender's messages in the thread created within [from, to).
[[nodiscard]] Result<int64_t> countPMMessagesByBetween(db::SqlRunner& db, int64_t threadID, int64_t senderID,
                                                       int64_t from, int64_t to);
// The thread's newest message id; 0 for a thread without messages.
[[nodiscard]] Result<int64_t> newestPMMessageID(db::SqlRunner& db, int64_t threadID);

// Messages of the other members above the user's read mark, over every thread of the user
// (one statement); 0 for a user id below 1.
[[nodiscard]] Result<int64_t> countUnreadPMs(db::SqlRunner& db, int64_t userID);
// Moves the user's mark of the thread up to the message; it never moves back, also when two marks
// of the same thread race.
[[nodiscard]] Status markPMThreadRead(db::SqlRunner& db, int64_t threadID, int64_t userID, int64_t messageID);

}  // namespace vt::stores

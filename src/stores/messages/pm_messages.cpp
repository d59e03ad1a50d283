/*
 * Reads, adds and counts the messages of a thread and keeps each user's read mark. Message ids
 * serve as the order throughout: the list is sorted by them, the newest message is the highest id,
 * and unread means an id above the mark. None of these functions checks that a user belongs to the
 * thread they are given, apart from the unread count, which selects threads by membership.
 */
#include "stores/messages/pm_messages.h"

#include <string>

#include "stores/shared/row_count.h"
#include "stores/shared/row_fields.h"
#include "stores/shared/write_status.h"

namespace vt::stores {

using namespace vt::db;

Result<std::vector<PMMessage>> listPMMessages(SqlRunner& db, int64_t threadID) {
  auto rows = db.GetAllPrepared(
      "SELECT id, sender_id, body, created_at FROM vt_user_pm_messages WHERE thread_id = ? ORDER BY id ASC",
      {threadID});
  if (!rows) return std::unexpected(rows.error());
  std::vector<PMMessage> out;
  out.reserve(rows->size());
  for (const Row& row : *rows) {
    // The values are matched by position, so their order must follow the fields of PMMessage.
    out.push_back(
        {intField(row, "id"), intField(row, "sender_id"), textField(row, "body"), intField(row, "created_at")});
  }
  return out;
}

Result<int64_t> insertPMMessage(SqlRunner& db, int64_t threadID, int64_t senderID, std::string_view body,
                                int64_t createdAt) {
  return db.InsertPrepared("INSERT INTO vt_user_pm_messages (thread_id, sender_id, body, created_at) VALUES (?,?,?,?)",
                           {threadID, senderID, std::string(body), createdAt});
}

Result<int64_t> countPMMessagesBy(SqlRunner& db, int64_t threadID, int64_t senderID) {
  return countRows(db, "SELECT COUNT(*) FROM vt_user_pm_messages WHERE thread_id = ? AND sender_id = ?",
                   {threadID, senderID});
}

Result<int64_t> countPMMessagesByBetween(SqlRunner& db, int64_t threadID, int64_t senderID, int64_t from, int64_t to) {
  // The upper bound is left out so that adjoining spans don't count a message twice: 1000 to 2000
  // takes one created at 1000 but not one at 2000.
  return countRows(db,
                   "SELECT COUNT(*) FROM vt_user_pm_messages WHERE thread_id = ? AND sender_id = ? AND created_at >= ? "
                   "AND created_at < ?",
                   {threadID, senderID, from, to});
}

Result<int64_t> newestPMMessageID(SqlRunner& db, int64_t threadID) {
  return countRows(db, "SELECT COALESCE(MAX(id),0) AS m FROM vt_user_pm_messages WHERE thread_id = ?", {threadID});
}

Result<int64_t> countUnreadPMs(SqlRunner& db, int64_t userID) {
  if (userID < 1) return 0;
  // The user test on the read mark stands in the ON clause, so a thread the user never opened
  // stays in the result and counts from 0. With a mark at 40, the user's own message 41 and a
  // peer's 42 give 1.
  return countRows(db,
                   "SELECT COUNT(*) FROM vt_user_pm_threads t "
                   "INNER JOIN vt_user_pm_messages m ON m.thread_id = t.id "
                   "LEFT JOIN vt_user_pm_reads r ON r.thread_id = t.id AND r.user_id = ? "
                   "WHERE (t.user_small = ? OR t.user_large = ?) AND m.sender_id <> ? "
                   "AND m.id > COALESCE(r.last_read_message_id, 0)",
                   {userID, userID, userID, userID});
}

Status markPMThreadRead(SqlRunner& db, int64_t threadID, int64_t userID, int64_t messageID) {
  // GREATEST is worked out in the server on the stored row, so a late call with 40 leaves a mark
  // of 42 as it is.
  return writeStatus(db.UpdatePrepared(
      "INSERT INTO vt_user_pm_reads (thread_id, user_id, last_read_message_id) VALUES (?,?,?) "
      "ON DUPLICATE KEY UPDATE last_read_message_id = GREATEST(last_read_message_id, VALUES(last_read_message_id))",
      {threadID, userID, messageID}));
}

}  // namespace vt::stores

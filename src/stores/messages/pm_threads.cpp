/*
 * Finds, opens, updates and lists the threads between two members. A thread stores its pair in two
 * columns, so every search for a user's threads tests both, and the peer is whichever column isn't
 * the user. Single threads are read through one shared helper, with or without a row lock. The
 * time of the last message is a stored copy that sorts the list, and it has to be touched
 * separately when a message is added.
 */
#include "stores/messages/pm_threads.h"

#include "stores/shared/row_count.h"
#include "stores/shared/row_fields.h"
#include "stores/shared/write_status.h"

namespace vt::stores {

using namespace vt::db;

namespace {

// Needs all four columns in the row, so each query that feeds it must select them under these
// names.
PMThread threadOf(const Row& row) {
  return {intField(row, "id"), intField(row, "user_small"), intField(row, "user_large"),
          intField(row, "last_message_at")};
}

// The statement must have exactly one placeholder, for the thread id. A missing thread is an empty
// optional, not an error.
Result<std::optional<PMThread>> threadBy(SqlRunner& db, std::string_view sql, int64_t threadID) {
  auto row = db.GetRowPrepared(sql, {threadID});
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<PMThread>{};
  return std::optional<PMThread>{threadOf(**row)};
}

}  // namespace

Result<std::optional<PMThread>> pmThreadByID(SqlRunner& db, int64_t threadID) {
  return threadBy(db, "SELECT id, user_small, user_large, last_message_at FROM vt_user_pm_threads WHERE id = ?",
                  threadID);
}

Result<std::optional<PMThread>> lockPMThreadByID(SqlRunner& db, int64_t threadID) {
  // The lock lasts until the transaction ends, so it protects later statements only when the
  // caller has one open.
  return threadBy(
      db, "SELECT id, user_small, user_large, last_message_at FROM vt_user_pm_threads WHERE id = ? LIMIT 1 FOR UPDATE",
      threadID);
}

// The caller must pass the smaller id first: 3, 7 and 7, 3 would be different pairs to the unique
// key. An existing thread keeps its last_message_at, as the update changes nothing but the insert
// id reported.
Result<int64_t> openPMThread(SqlRunner& db, int64_t userSmall, int64_t userLarge, int64_t now) {
  // LAST_INSERT_ID(id) makes the existing row's id the statement's insert id.
  return db.InsertPrepared(
      "INSERT INTO vt_user_pm_threads (user_small, user_large, last_message_at, created_at) VALUES (?,?,?,?) "
      "ON DUPLICATE KEY UPDATE id = LAST_INSERT_ID(id)",
      {userSmall, userLarge, now, now});
}

Status touchPMThread(SqlRunner& db, int64_t threadID, int64_t lastMessageAt) {
  // The time is stored as given, even if it is earlier than the present one.
  return writeStatus(
      db.UpdatePrepared("UPDATE vt_user_pm_threads SET last_message_at = ? WHERE id = ?", {lastMessageAt, threadID}));
}

Result<PMCounts> countPMThreadsOf(SqlRunner& db, int64_t userID) {
  // One statement gives both numbers from the same view of the data. The unread part follows the
  // same rule as countUnreadPMs and the list below, so a change to one belongs in all three.
  auto row = db.GetRowPrepared(
      "SELECT (SELECT COUNT(*) FROM vt_user_pm_threads t WHERE (t.user_small = ? OR t.user_large = ?)) AS threads, "
      "(SELECT COUNT(*) FROM vt_user_pm_threads t "
      "INNER JOIN vt_user_pm_messages m ON m.thread_id = t.id "
      "LEFT JOIN vt_user_pm_reads r ON r.thread_id = t.id AND r.user_id = ? "
      "WHERE (t.user_small = ? OR t.user_large = ?) AND m.sender_id <> ? "
      "AND m.id > COALESCE(r.last_read_message_id, 0)) AS unread",
      {userID, userID, userID, userID, userID, userID});
  if (!row) return std::unexpected(row.error());
  if (!*row) return PMCounts{};
  return PMCounts{intField(**row, "threads"), intField(**row, "unread")};
}

Result<std::vector<PMThreadEntry>> listPMThreadsOf(SqlRunner& db, int64_t userID, int64_t limit, int64_t offset) {
  // For user 7 in the thread 3, 7 the IF picks 3 as the peer. The LEFT JOIN keeps a thread whose
  // peer has no account any more. Threads with equal times are ordered by id, which gives pages a
  // fixed order. The first two arguments belong to the unread count, the third to the peer and the
  // next two to the membership test.
  auto rows = db.GetAllPrepared(
      "SELECT t.id, t.user_small, t.user_large, t.last_message_at, u.username AS peer_username, "
      "u.nickname AS peer_nickname, "
      "(SELECT m.body FROM vt_user_pm_messages m WHERE m.thread_id = t.id ORDER BY m.id DESC LIMIT 1) AS last_body, "
      "(SELECT COUNT(*) FROM vt_user_pm_messages m WHERE m.thread_id = t.id AND m.sender_id <> ? AND m.id > "
      "COALESCE((SELECT r.last_read_message_id FROM vt_user_pm_reads r WHERE r.thread_id = t.id AND r.user_id = ?), "
      "0)) AS unread "
      "FROM vt_user_pm_threads t "
      "LEFT JOIN vt_users u ON u.id = IF(t.user_small = ?, t.user_large, t.user_small) "
      "WHERE (t.user_small = ? OR t.user_large = ?) "
      "ORDER BY t.last_message_at DESC, t.id DESC LIMIT ? OFFSET ?",
      {userID, userID, userID, userID, userID, limit, offset});
  if (!rows) return std::unexpected(rows.error());
  std::vector<PMThreadEntry> out;
  out.reserve(rows->size());
  for (const Row& row : *rows) {
    out.push_back({threadOf(row), textField(row, "peer_username"), textField(row, "peer_nickname"),
                   textField(row, "last_body"), intField(row, "unread")});
  }
  return out;
}

}  // namespace vt::stores

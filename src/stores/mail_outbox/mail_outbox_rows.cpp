/*
 * Stores mails until they are sent and hands them out one at a time under a lease. A mail goes in
 * due at once, is claimed under a token, and is then removed or rescheduled by the holder of that
 * token. next_attempt_at serves both as the due time and as the end of a lease, so an abandoned
 * claim needs no clean-up of its own. Making room is a separate path: lock the candidates, then
 * remove them by id in the same transaction.
 */
#include "stores/mail_outbox/mail_outbox_rows.h"

#include "db/convert.h"
#include "stores/shared/row_fields.h"
#include "stores/sql_text.h"

namespace vt::stores {

using namespace vt::db;

Result<int64_t> insertOutboxMail(SqlRunner& db, const NewOutboxMail& mail, int64_t nowMs) {
  // std::string sizes count bytes, not characters. The sum is stored so that the load and the
  // choice of the largest mails need not measure the bodies.
  const auto sizeBytes = static_cast<int64_t>(mail.to.size() + mail.subject.size() + mail.html.size());
  return db.InsertPrepared(
      "INSERT INTO vt_mail_outbox (to_email, subject, html, mail_type, related_id, guards_account, size_bytes, "
      "queued_at, next_attempt_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {mail.to, mail.subject, mail.html, mail.mailType, mail.relatedID, mail.guardsAccount ? 1 : 0, sizeBytes, nowMs,
       nowMs});
}

Result<std::optional<OutboxMail>> claimDueOutboxMail(SqlRunner& db, std::string_view token, int64_t nowMs,
                                                     int64_t leaseEndsMs) {
  // Moving next_attempt_at to the lease's end is what hides the mail from other claimers. The id
  // breaks ties between mails due at the same time.
  auto claimed = db.UpdatePrepared(
      "UPDATE vt_mail_outbox SET claimed_by = ?, next_attempt_at = ? WHERE next_attempt_at <= ? "
      "ORDER BY next_attempt_at, id LIMIT 1",
      {std::string(token), leaseEndsMs, nowMs});
  if (!claimed) return std::unexpected(claimed.error());
  if (*claimed == 0) return std::nullopt;
  // The mail is found by token alone, so the token must not still sit on another row: the read
  // could then return that older mail instead of the one just claimed.
  auto row = db.GetRowPrepared(
      "SELECT id, to_email, subject, html, mail_type, related_id, guards_account, attempts FROM vt_mail_outbox "
      "WHERE claimed_by = ?",
      {std::string(token)});
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::nullopt;  // given up to make room the moment it was claimed
  const Row& r = **row;
  return OutboxMail{.id = intField(r, "id"),
                    .mail = {.to = textField(r, "to_email"),
                             .subject = textField(r, "subject"),
                             .html = textField(r, "html"),
                             .mailType = textField(r, "mail_type"),
                             .relatedID = intField(r, "related_id"),
                             .guardsAccount = intField(r, "guards_account") != 0},
                    .attempts = intField(r, "attempts")};
}

Result<bool> removeClaimedOutboxMail(SqlRunner& db, int64_t id, std::string_view token) {
  // The token must still match. A holder whose lease has run out can still settle the mail as long
  // as no other process has claimed it.
  auto removed =
      db.DeletePrepared("DELETE FROM vt_mail_outbox WHERE id = ? AND claimed_by = ?", {id, std::string(token)});
  if (!removed) return std::unexpected(removed.error());
  return *removed > 0;
}

Result<bool> rescheduleClaimedOutboxMail(SqlRunner& db, int64_t id, std::string_view token, int64_t attempts,
                                         int64_t nextAttemptMs) {
  // attempts is written as given, not added to, so the caller passes the new total. Clearing
  // claimed_by also lets the mail be picked again when room is made, even before its next attempt
  // is due.
  auto moved = db.UpdatePrepared(
      "UPDATE vt_mail_outbox SET claimed_by = '', attempts = ?, next_attempt_at = ? WHERE id = ? AND claimed_by = ?",
      {attempts, nextAttemptMs, id, std::string(token)});
  if (!moved) return std::unexpected(moved.error());
  return *moved > 0;
}

Result<std::optional<int64_t>> nextOutboxAttemptAt(SqlRunner& db) {
  auto next = db.GetOnePrepared("SELECT MIN(next_attempt_at) FROM vt_mail_outbox");
  if (!next) return std::unexpected(next.error());
  // MIN over an empty table still returns one row, holding NULL. For a mail under a claim the time
  // is the end of its lease.
  if (next->isNull()) return std::nullopt;
  return toInt64(*next);
}

Result<OutboxLoad> outboxLoad(SqlRunner& db) {
  // SUM over no rows is NULL, which COALESCE turns into 0 for an empty outbox.
  auto row = db.GetRowPrepared("SELECT COUNT(*) AS mails, COALESCE(SUM(size_bytes), 0) AS bytes FROM vt_mail_outbox");
  if (!row) return std::unexpected(row.error());
  if (!*row) return OutboxLoad{};
  return OutboxLoad{.mails = intField(**row, "mails"), .bytes = intField(**row, "bytes")};
}

Result<std::vector<OutboxMailName>> lockOutboxMailsForRoom(SqlRunner& tx, RoomOrder order, int64_t count,
                                                           int64_t nowMs) {
  // A claimed mail qualifies once its lease is over: with a lease ending at 5000 it is passed over
  // at 4000 and taken at 5000. The sort order can't be a bound parameter, so it is joined in from
  // two fixed texts. FOR UPDATE holds the rows until the transaction ends, which keeps them from
  // being claimed before they are removed.
  auto rows = tx.GetAllPrepared(
      std::string("SELECT id, to_email, mail_type, related_id, size_bytes FROM vt_mail_outbox "
                  "WHERE guards_account = 0 AND (claimed_by = '' OR next_attempt_at <= ?) ORDER BY ") +
          (order == RoomOrder::OldestFirst ? "id" : "size_bytes DESC, id DESC") + " LIMIT ? FOR UPDATE",
      {nowMs, count});
  if (!rows) return std::unexpected(rows.error());
  std::vector<OutboxMailName> names;
  names.reserve(rows->size());
  for (const Row& r : *rows) {
    names.push_back({.id = intField(r, "id"),
                     .to = textField(r, "to_email"),
                     .mailType = textField(r, "mail_type"),
                     .relatedID = intField(r, "related_id"),
                     .sizeBytes = intField(r, "size_bytes")});
  }
  return names;
}

Status removeOutboxMails(SqlRunner& tx, std::span<const int64_t> ids) {
  // An empty IN list is a syntax error in MySQL, so no ids means nothing to do. The delete itself
  // checks neither claims nor guards_account and relies on the earlier locking read for both.
  if (ids.empty()) return {};
  auto removed = tx.DeletePrepared("DELETE FROM vt_mail_outbox WHERE id IN (" + sqlPlaceholders(ids) + ")",
                                   SqlArgs(ids.begin(), ids.end()));
  if (!removed) return std::unexpected(removed.error());
  return {};
}

}  // namespace vt::stores

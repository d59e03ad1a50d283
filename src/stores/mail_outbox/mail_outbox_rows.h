#pragma once
// The mail outbox: mails waiting to be sent, shared by the processes of the site. A mail is due
// from its next_attempt_at (Unix milliseconds); a process takes one by claiming it under a token
// of its own and moving its next_attempt_at to the end of the claim's lease, so that a mail whose
// claimer died is due again once the lease is over. Only the claim's holder may settle the mail.
// Nothing here needs more than the schema's baseline server (no SKIP LOCKED).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "db/sql_runner.h"
#include "platform/base/error.h"

namespace vt::stores {

struct NewOutboxMail {
  std::string to;
  std::string subject;
  std::string html;
  std::string mailType;
  int64_t relatedID = 0;
  // An alert that guards an account (the administrator's sign-in alert): never given up to make
  // room in the outbox.
  bool guardsAccount = false;
};

struct OutboxMail {
  int64_t id = 0;
  NewOutboxMail mail;
  int64_t attempts = 0;  // attempts made before this one
};

// What the log names a mail by, and the bytes it holds.
struct OutboxMailName {
  int64_t id = 0;
  std::string to;
  std::string mailType;
  int64_t relatedID = 0;
  int64_t sizeBytes = 0;
};

// What the outbox holds: its mails and their bytes (recipient, subject and body as stored).
struct OutboxLoad {
  int64_t mails = 0;
  int64_t bytes = 0;
};

// Which mails go first when the outbox makes room.
enum class RoomOrder { OldestFirst, LargestFirst };

// Due at once, its size recorded; the new row's id.
[[nodiscard]] Result<int64_t> insertOutboxMail(db::SqlRunner& db, const NewOutboxMail& mail, int64_t nowMs);

// Claims the first mail due at nowMs for `token` until leaseEndsMs and reads it; none when
// nothing is due. The claim is one statement: processes after the same mail wait for each other
// only while it runs, and the one that comes second finds the mail no longer due.
[[nodiscard]] Result<std::optional<OutboxMail>> claimDueOutboxMail(db::SqlRunner& db, std::string_view token,
                                                                   int64_t nowMs, int64_t leaseEndsMs);

// Settles a claimed mail: removed (sent or given up), or due again at nextAttemptMs with its
// attempts counted and its claim given back. False when the claim is no longer this token's (its
// lease ran out and another process took the mail, or the mail was given up meanwhile).
[[nodiscard]] Result<bool> removeClaimedOutboxMail(db::SqlRunner& db, int64_t id, std::string_view token);
[[nodiscard]] Result<bool> rescheduleClaimedOutboxMail(db::SqlRunner& db, int64_t id, std::string_view token,
                                                       int64_t attempts, int64_t nextAttemptMs);

// The earliest next_attempt_at of all mails; none for an empty outbox.
[[nodiscard]] Result<std::optional<int64_t>> nextOutboxAttemptAt(db::SqlRunner& db);
// The mails waiting and their bytes, read from one index.
[[nodiscard]] Result<OutboxLoad> outboxLoad(db::SqlRunner& db);
// In a transaction: up to `count` mails that may be given up to make room, in `order`, locked:
// none that guards an account, none claimed under a running lease. Of equal sizes the newest come
// first: the order idx_mail_outbox_room reads them in backwards, so that nothing is sorted and
// only the rows returned are read and locked (sorting read and locked every row, 0.3 s for
// 100,000).
[[nodiscard]] Result<std::vector<OutboxMailName>> lockOutboxMailsForRoom(db::SqlRunner& tx, RoomOrder order,
                                                                         int64_t count, int64_t nowMs);
// In the transaction that locked them: removes the mails.
[[nodiscard]] Status removeOutboxMails(db::SqlRunner& tx, std::span<const int64_t> ids);

}  // namespace vt::stores

#pragma once
// The mail outbox: mails waiting to be sent, shared by the processes of the site. A mail is due
// from its next_attempt_at (Unix milliseconds); a process takes one by claiming it under a token
// of its own and moving its next_attempt_at to the end of the claim's lease, so that a mail whose
// claimer died is due again once the lease is over. Only the claim's holder may settle the mail.
// Nothing here needs more than the schema's baseline server (no SKIP LOCKED).
#include <cstdint>
#include <optional>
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
};

struct OutboxMail {
  int64_t id = 0;
  NewOutboxMail mail;
  int64_t attempts = 0;  // attempts made before this one
};

// What the log names a mail by.
struct OutboxMailName {
  int64_t id = 0;
  std::string to;
  std::string mailType;
  int64_t relatedID = 0;
};

// Due at once; the new row's id.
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
// How many mails wait: exact only when it is above `atMost`, which it reads from the ids alone
// (cheap on a large outbox); otherwise at most `atMost`.
[[nodiscard]] Result<int64_t> countOutboxMailsAbove(db::SqlRunner& db, int64_t atMost);
// In a transaction: the oldest `count` mails not claimed under a running lease, locked, and
// removed.
[[nodiscard]] Result<std::vector<OutboxMailName>> removeOldestOutboxMails(db::SqlRunner& tx, int64_t count,
                                                                          int64_t nowMs);

}  // namespace vt::stores

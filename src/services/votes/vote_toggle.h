#pragma once
// Likes and dislikes of a target (an item, an article, a comment) by a signed-in user, keyed by
// user id, or by a guest, keyed by the guest vote key. A voter holds at most one of the two
// votes on a target: the same vote again withdraws it, the other vote replaces it. The target's
// figures move by one through a callback of the target's kind, in the same transaction as the
// vote rows, so that they always equal the rows. The votes on one target are decided one at a
// time, under the target row's lock.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/config/config.h"
#include "core/session/session_user.h"
#include "db/database.h"
#include "platform/base/error.h"
#include "platform/http/request.h"
#include "stores/votes/vote_rows.h"

namespace vt::services {

using stores::VoteFlags;
using stores::VoteKind;
using stores::VoteTarget;

// A guest's vote also counts only once a day per address: a guest key costs nothing to renew.
inline constexpr int64_t kGuestAddressWindow = 24 * 60 * 60;

struct Voter {
  int64_t userID = 0;     // 0 for a guest
  std::string anonKey{};  // only for a guest
  std::string ip{};       // only for a guest: the client's key (core::clientKey)
  bool freshKey = false;  // a guest key made for this request: the reply sets it (voteAnonCookie)
  bool guest() const { return userID <= 0; }
  stores::VoterKey key() const { return {userID, anonKey}; }
};

// The signed-in user, else the guest under the request's key (a new one when missing) and the
// client's key, which one guest cannot change by taking another address of its network.
Voter voterFor(const http::Request& req, const std::optional<core::SessionUser>& user);

// Process-log labels of the four steps that can fail.
struct VoteLabels {
  std::string_view cancel, fromOpposite, insert, raise;
};

class VoteOperation {
 public:
  // Moves the target's figures for one vote of `counter` up or down by one.
  using Adjust = Status (*)(db::SqlRunner& db, int64_t targetID, VoteKind counter, bool up);

  VoteOperation(VoteTarget target, Adjust adjust, VoteLabels labels)
      : target_(target), adjust_(adjust), labels_(labels) {}

  // Applies the vote in one transaction, run again when it loses a lock conflict; a failing
  // statement rolls it back and is reported, never passed over. Refusals: TooMany
  // "vote_guest_address_used" (the guest's address voted today under another key), Conflict
  // "error_invalid_request" (a rival request inserted the same vote); any other failure is the
  // statement's own (its kind and database condition), told with the step that failed the last
  // attempt.
  [[nodiscard]] Status run(db::Database& db, int64_t targetID, VoteKind kind, const Voter& voter) const;

 private:
  Status apply(db::SqlRunner& db, int64_t targetID, VoteKind kind, const Voter& voter,
               std::optional<Error>& failure) const;
  // Withdraws the voter's vote of `kind`; the figures move only when a row went, so a rival
  // request that withdrew it first is not counted twice.
  Status withdraw(db::SqlRunner& db, int64_t targetID, VoteKind kind, const Voter& voter, std::string_view label,
                  std::optional<Error>& failure) const;
  Error classified(const Error& err, std::string_view label, int64_t targetID, const Voter& voter, bool isInsert) const;

  VoteTarget target_;
  Adjust adjust_;
  VoteLabels labels_;
};

}  // namespace vt::services

/*
 * Decides what one click on like or dislike does and carries it out in one transaction. The order
 * is fixed: lock the target, withdraw the same vote if it is held, otherwise check a guest's
 * address, remove the opposite vote, insert the new one and raise its figure. Errors take two ways
 * out: the Status returned inside the transaction rolls it back, while the error meant for the
 * caller travels beside it in `failure`.
 */
#include "services/votes/vote_toggle.h"

#include <ctime>

#include "core/web/client_address.h"
#include "db/transaction.h"
#include "platform/base/format.h"
#include "services/votes/vote_key.h"

namespace vt::services {

using namespace db;
using namespace vt::core;

namespace {

VoteKind opposite(VoteKind k) { return k == VoteKind::Like ? VoteKind::Dislike : VoteKind::Like; }

// The target's id as the vote's log line names it. The line of a vote on an item's comment is the
// item votes' line, "item_id=" then carrying the comment's id.
std::string_view targetName(VoteTarget target) {
  switch (target) {
    case VoteTarget::Item:
    case VoteTarget::ItemComment:
      return "item_id";
    case VoteTarget::Article:
      return "article_id";
    case VoteTarget::ArticleComment:
      break;
  }
  return "comment_id";
}

}  // namespace

Voter voterFor(const http::Request& req, const std::optional<SessionUser>& user) {
  if (user) return {user->ID, "", ""};
  GuestVoteKey guest = guestVoteKey(req);
  return {0, std::move(guest.key), clientKey(req), guest.fresh};
}

Status VoteOperation::run(Database& db, int64_t targetID, VoteKind kind, const Voter& voter) const {
  std::optional<Error> failure;
  Status done = withTransaction(db, [&](Transaction& tx) -> Status {
    // The body can run more than once, so an error kept from an earlier attempt must not be
    // reported for this one.
    failure.reset();
    return apply(tx, targetID, kind, voter, failure);
  });
  if (done) return {};
  // With no failure set, the body did not fail itself, so the error came from the transaction
  // around it and is told as "commit".
  return std::unexpected(failure ? std::move(*failure) : classified(done.error(), "commit", targetID, voter, false));
}

Status VoteOperation::apply(SqlRunner& db, int64_t targetID, VoteKind kind, const Voter& voter,
                            std::optional<Error>& failure) const {
  auto fail = [&](const Error& err, std::string_view label, bool isInsert) -> Status {
    // The caller's version is set aside, and the raw error goes back to withTransaction with its
    // database condition intact.
    failure = classified(err, label, targetID, voter, isInsert);
    return std::unexpected(err);
  };
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  // Must come before the reads below: requests for the same target wait here, so what hasVote
  // finds cannot be changed by another vote under this lock.
  if (Status locked = stores::lockVoteTarget(db, target_, targetID); !locked) {
    return fail(locked.error(), labels_.cancel, false);
  }
  auto held = stores::hasVote(db, target_, kind, voter.key(), targetID);
  if (!held) return fail(held.error(), labels_.cancel, false);
  if (*held) return withdraw(db, targetID, kind, voter, labels_.cancel, failure);

  // Stands after the withdrawal above, so a guest can take a vote back whatever the address did.
  // Switching from the opposite vote does pass through this check.
  if (stores::guestVotesRecordAddress(target_) && voter.guest() && !voter.ip.empty()) {
    auto used =
        stores::addressVotedSince(db, target_, kind, voter.ip, voter.anonKey, targetID, now - kGuestAddressWindow);
    if (!used) return fail(used.error(), labels_.insert, false);
    if (*used) {
      // Set directly instead of through classified, since this is a refusal and not a failed
      // statement. The Status returned next only ends the transaction; run hands out this error.
      failure = Error{"vote_guest_address_used", ErrorKind::TooMany};
      return vt::fail("guest address used");
    }
  }
  auto heldOpposite = stores::hasVote(db, target_, opposite(kind), voter.key(), targetID);
  if (!heldOpposite) return fail(heldOpposite.error(), labels_.fromOpposite, false);
  if (*heldOpposite) {
    // Turning a like into a dislike lowers the likes by one here and raises the dislikes by one
    // below. If a later step fails, the rollback restores both the row and the figure.
    if (Status st = withdraw(db, targetID, opposite(kind), voter, labels_.fromOpposite, failure); !st) return st;
  }
  if (Status st = stores::insertVote(db, target_, kind, voter.key(), targetID, now, voter.ip); !st) {
    // The only step that passes true, so that a duplicate key becomes a Conflict and not a
    // database failure.
    return fail(st.error(), labels_.insert, true);
  }
  if (Status st = adjust_(db, targetID, kind, true); !st) return fail(st.error(), labels_.raise, false);
  return {};
}

Status VoteOperation::withdraw(SqlRunner& db, int64_t targetID, VoteKind kind, const Voter& voter,
                               std::string_view label, std::optional<Error>& failure) const {
  auto removed = stores::deleteVote(db, target_, kind, voter.key(), targetID);
  if (!removed) {
    failure = classified(removed.error(), label, targetID, voter, false);
    return std::unexpected(removed.error());
  }
  if (*removed == 0) return {};
  if (Status st = adjust_(db, targetID, kind, false); !st) {
    failure = classified(st.error(), label, targetID, voter, false);
    return st;
  }
  return {};
}

Error VoteOperation::classified(const Error& err, std::string_view label, int64_t targetID, const Voter& voter,
                                bool isInsert) const {
  // The vote is there already: a request sent twice at once, refused as the vote it repeats.
  if (isInsert && err.condition == DbCondition::DuplicateKey)
    return Error{"error_invalid_request", ErrorKind::Conflict};
  // For a guest's failed commit on item 7 the text is "[vote] guest commit item_id=7 user_id=0".
  // The label is printed with its length because a string_view need not end in a null byte.
  return err.within(strf("[vote] %s%.*s %s=%lld user_id=%lld", voter.guest() ? "guest " : "",
                         static_cast<int>(label.size()), label.data(), std::string(targetName(target_)).c_str(),
                         static_cast<long long>(targetID), static_cast<long long>(voter.userID)),
                    " err=");
}

}  // namespace vt::services

#include "services/votes/vote_toggle.h"

#include <ctime>

#include "core/i18n/translate.h"
#include "core/web/client_address.h"
#include "core/web/request_helpers.h"
#include "db/transaction.h"
#include "platform/base/format.h"
#include "platform/base/log.h"
#include "services/votes/vote_key.h"

namespace vt::services {

using namespace db;
using namespace vt::core;

namespace {

VoteKind opposite(VoteKind k) { return k == VoteKind::Like ? VoteKind::Dislike : VoteKind::Like; }

std::string_view targetName(VoteTarget target) {
  switch (target) {
    case VoteTarget::Item:
      return "item_id";
    case VoteTarget::Article:
      return "article_id";
    case VoteTarget::ItemComment:
    case VoteTarget::ArticleComment:
      break;
  }
  return "comment_id";
}

}  // namespace

Voter voterFor(http::Response& res, const http::Request& req, const std::optional<SessionUser>& user,
               const Config* config) {
  if (user) return {user->ID, "", ""};
  return {0, ensureVoteAnonKey(res, req), getClientIP(req, config)};
}

std::optional<VoteFailure> VoteOperation::run(Database& db, int64_t targetID, VoteKind kind, const Voter& voter,
                                              bool logFailures) const {
  std::optional<VoteFailure> failure;
  Status done = withTransaction(db, [&](Transaction& tx) -> Status {
    failure.reset();
    return apply(tx, targetID, kind, voter, failure);
  });
  if (done) return std::nullopt;
  if (!failure) failure = checked(done.error(), "commit", targetID, voter, false);
  if (logFailures && !failure->logText.empty()) logLine(failure->logText);
  return failure;
}

Status VoteOperation::apply(SqlRunner& db, int64_t targetID, VoteKind kind, const Voter& voter,
                            std::optional<VoteFailure>& failure) const {
  auto fail = [&](const Error& err, std::string_view label, bool isInsert) -> Status {
    failure = checked(err, label, targetID, voter, isInsert);
    return std::unexpected(err);
  };
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  auto held = stores::hasVote(db, target_, kind, voter.key(), targetID);
  if (!held) return fail(held.error(), labels_.cancel, false);
  if (*held) return withdraw(db, targetID, kind, voter, labels_.cancel, failure);

  if (stores::guestVotesRecordAddress(target_) && voter.guest() && !voter.ip.empty()) {
    auto used =
        stores::addressVotedSince(db, target_, kind, voter.ip, voter.anonKey, targetID, now - kGuestAddressWindow);
    if (!used) return fail(used.error(), labels_.insert, false);
    if (*used) {
      failure = VoteFailure{429, T("vote_guest_address_used")};
      return vt::fail("guest address used");
    }
  }
  auto heldOpposite = stores::hasVote(db, target_, opposite(kind), voter.key(), targetID);
  if (!heldOpposite) return fail(heldOpposite.error(), labels_.fromOpposite, false);
  if (*heldOpposite) {
    if (Status st = withdraw(db, targetID, opposite(kind), voter, labels_.fromOpposite, failure); !st) return st;
  }
  if (Status st = stores::insertVote(db, target_, kind, voter.key(), targetID, now, voter.ip); !st) {
    return fail(st.error(), labels_.insert, true);
  }
  if (Status st = adjust_(db, targetID, kind, true); !st) return fail(st.error(), labels_.raise, false);
  return {};
}

Status VoteOperation::withdraw(SqlRunner& db, int64_t targetID, VoteKind kind, const Voter& voter,
                               std::string_view label, std::optional<VoteFailure>& failure) const {
  auto removed = stores::deleteVote(db, target_, kind, voter.key(), targetID);
  if (!removed) {
    failure = checked(removed.error(), label, targetID, voter, false);
    return std::unexpected(removed.error());
  }
  if (*removed == 0) return {};
  if (Status st = adjust_(db, targetID, kind, false); !st) {
    failure = checked(st.error(), label, targetID, voter, false);
    return st;
  }
  return {};
}

VoteFailure VoteOperation::checked(const Error& err, std::string_view label, int64_t targetID, const Voter& voter,
                                   bool isInsert) const {
  std::string logText = voteDBErrText(voter.guest() ? "guest " + std::string(label) : std::string(label),
                                      targetName(target_), targetID, voter.userID, err);
  if (isSchemaMissing(err)) return VoteFailure{500, T("feature_db_missing_hint"), std::move(logText)};
  if (isInsert && err.condition == DbCondition::DuplicateKey)
    return VoteFailure{409, T("error_invalid_request"), std::move(logText)};
  return VoteFailure{500, T("error_invalid_request"), std::move(logText)};
}

std::string voteDBErrText(std::string_view label, std::string_view target, int64_t targetID, int64_t userID,
                          const Error& err) {
  return strf("[vote] %s %s=%lld user_id=%lld err=%s", std::string(label).c_str(), std::string(target).c_str(),
              static_cast<long long>(targetID), static_cast<long long>(userID), err.message.c_str());
}

}  // namespace vt::services

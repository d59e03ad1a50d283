#include "services/votes/vote_toggle.h"

#include <ctime>

#include "core/config/config_store.h"
#include "db/db_errors.h"
#include "core/i18n/translate.h"
#include "core/web/request_helpers.h"
#include "platform/base/log.h"
#include "platform/base/utf8.h"
#include "services/votes/vote_key.h"

namespace vt {

namespace {

VoteKind opposite(VoteKind k) { return k == VoteKind::Like ? VoteKind::Dislike : VoteKind::Like; }

std::string_view voterColumn(const Voter& voter) { return voter.guest() ? "anon_key" : "user_id"; }
Value voterValue(const Voter& voter) { return voter.guest() ? Value(voter.anonKey) : Value(voter.userID); }

Status asStatus(const Result<int64_t>& r) {
  if (!r) return std::unexpected(r.error());
  return {};
}

}  // namespace

Voter voterFor(http::Response& res, const http::Request& req, const std::optional<SessionUser>& user) {
  if (user) return {user->ID, "", ""};
  auto config = GetConfig();
  return {0, ensureVoteAnonKey(res, req), getClientIP(req, config && config->app.trustForwardedHost)};
}

VoteFlags voteFlags(SqlRunner* db, const VoteTables& tables, const Voter& voter, int64_t targetID) {
  if (!db) return {};
  Voter key = voter;
  if (key.guest()) {
    key.anonKey = std::string(utf8::trimSpace(key.anonKey));
    if (key.anonKey.empty()) return {};
  }
  auto probe = [&](std::string_view table) {
    auto row = db->GetRowPrepared("SELECT 1 AS o FROM " + std::string(table) + " WHERE " +
                                      std::string(voterColumn(key)) + " = ? AND " + std::string(tables.targetColumn) +
                                      " = ?",
                                  {voterValue(key), targetID});
    return row && *row;
  };
  return key.guest() ? VoteFlags{probe(tables.guestLike), probe(tables.guestDislike)}
                     : VoteFlags{probe(tables.userLike), probe(tables.userDislike)};
}

std::optional<VoteFailure> VoteOperation::run(SqlRunner* db, int64_t targetID, VoteKind kind, const Voter& voter) const {
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  if (hasVote(db, kind, voter, targetID)) {
    if (auto f = checked(asStatus(db->DeletePrepared(rowSql("DELETE FROM", kind, voter), {voterValue(voter), targetID})),
                         labels_.cancel, targetID, voter, false)) {
      return f;
    }
    return checked(adjust_(db, targetID, kind, -1), labels_.cancel, targetID, voter, false);
  }
  if (tables_.guestAddressLimit && voter.guest() && addressVotedToday(db, kind, voter, targetID, now)) {
    return VoteFailure{429, T("vote_guest_address_used")};
  }
  if (hasVote(db, opposite(kind), voter, targetID)) {
    auto removed = db->DeletePrepared(rowSql("DELETE FROM", opposite(kind), voter), {voterValue(voter), targetID});
    if (auto f = checked(asStatus(removed), labels_.fromOpposite, targetID, voter, false)) return f;
    if (auto f = checked(adjust_(db, targetID, opposite(kind), -1), labels_.fromOpposite, targetID, voter, false)) {
      return f;
    }
  }
  const bool withAddress = tables_.guestAddressLimit && voter.guest();
  std::string insert = "INSERT INTO " + std::string(table(kind, voter)) + " (" + std::string(voterColumn(voter)) + ", " +
                       std::string(tables_.targetColumn) + ", created_at" + (withAddress ? ", ip" : "") +
                       ") VALUES (?, ?, ?" + (withAddress ? ", ?" : "") + ")";
  SqlArgs args{voterValue(voter), targetID, now};
  if (withAddress) args.emplace_back(voter.ip);
  if (auto f = checked(asStatus(db->InsertPrepared(insert, args)), labels_.insert, targetID, voter, true)) return f;
  return checked(adjust_(db, targetID, kind, +1), labels_.raise, targetID, voter, false);
}

std::string_view VoteOperation::table(VoteKind kind, const Voter& voter) const {
  if (kind == VoteKind::Like) return voter.guest() ? tables_.guestLike : tables_.userLike;
  return voter.guest() ? tables_.guestDislike : tables_.userDislike;
}

std::string VoteOperation::rowSql(std::string_view verb, VoteKind kind, const Voter& voter) const {
  return std::string(verb) + " " + std::string(table(kind, voter)) + " WHERE " + std::string(voterColumn(voter)) +
         " = ? AND " + std::string(tables_.targetColumn) + " = ?";
}

bool VoteOperation::hasVote(SqlRunner* db, VoteKind kind, const Voter& voter, int64_t targetID) const {
  auto row = db->GetRowPrepared(rowSql("SELECT 1 AS o FROM", kind, voter), {voterValue(voter), targetID});
  return row && *row;
}

bool VoteOperation::addressVotedToday(SqlRunner* db, VoteKind kind, const Voter& voter, int64_t targetID,
                                      int64_t now) const {
  if (voter.ip.empty()) return false;
  auto row = db->GetRowPrepared("SELECT 1 AS o FROM " + std::string(table(kind, voter)) + " WHERE " +
                                    std::string(tables_.targetColumn) +
                                    " = ? AND ip = ? AND created_at > ? AND anon_key <> ?",
                                {targetID, voter.ip, now - kGuestAddressWindow, voter.anonKey});
  return row && *row;
}

std::optional<VoteFailure> VoteOperation::checked(const Status& st, std::string_view label, int64_t targetID,
                                                  const Voter& voter, bool isInsert) const {
  if (st) return std::nullopt;
  logVoteDBErr(voter.guest() ? "guest " + std::string(label) : std::string(label), tables_.targetColumn, targetID,
               voter.userID, st.error());
  if (voteDBFeatureErr(&st.error())) return VoteFailure{500, T("feature_db_missing_hint")};
  if (isInsert && voteMySQLDuplicateErr(&st.error())) return VoteFailure{409, T("error_invalid_request")};
  return VoteFailure{500, T("error_invalid_request")};
}

bool voteMySQLDuplicateErr(const Error* err) {
  return err && (err->message.find("1062") != std::string::npos ||
                 err->message.find("Duplicate entry") != std::string::npos);
}

void logVoteDBErr(std::string_view label, std::string_view targetColumn, int64_t targetID, int64_t userID,
                  const Error& err) {
  auto config = GetConfig();
  if (!config || !config->app.debug) return;
  logf("[vote] %s %s=%lld user_id=%lld err=%s", std::string(label).c_str(), std::string(targetColumn).c_str(),
       static_cast<long long>(targetID), static_cast<long long>(userID), err.message.c_str());
}

}  // namespace vt

#include "catalogue/votes.h"

#include <algorithm>
#include <ctime>
#include <optional>

#include "catalogue/item_path_ids.h"
#include "catalogue/row_column.h"
#include "core/config/config_store.h"
#include "core/db/convert.h"
#include "core/db/database.h"
#include "core/db/db_errors.h"
#include "core/i18n/translate.h"
#include "core/session/session_user.h"
#include "core/web/json_reply.h"
#include "core/web/request_helpers.h"

namespace vt {

namespace {

enum class VoteKind { Like, Dislike };

VoteKind opposite(VoteKind k) { return k == VoteKind::Like ? VoteKind::Dislike : VoteKind::Like; }

struct VoteTables {
  std::string_view userLike, userDislike, guestLike, guestDislike, targetColumn;
};
constexpr VoteTables kItemTables{"vt_item_likes", "vt_item_dislikes", "vt_item_like_guests", "vt_item_dislike_guests",
                                 "item_id"};
constexpr VoteTables kCommentTables{"vt_comment_likes", "vt_comment_dislikes", "vt_comment_like_guests",
                                    "vt_comment_dislike_guests", "comment_id"};

// Process-log labels of the four failing steps.
struct VoteLabels {
  std::string_view cancel, fromOpposite, insert, raise;
};

// A guest key costs nothing to renew, so a guest's vote also counts once a day per address.
constexpr int64_t kGuestAddressWindow = 24 * 60 * 60;

struct Voter {
  int64_t userID = 0;    // 0 for a guest
  std::string anonKey;   // only for a guest
  std::string ip;        // only for a guest
  bool guest() const { return userID <= 0; }
  std::string_view column() const { return guest() ? "anon_key" : "user_id"; }
  Value value() const { return guest() ? Value(anonKey) : Value(userID); }
};

struct VoteFailure {
  int status;
  std::string message;
};

// One kind of vote on one kind of target: which rows to touch and how a vote moves the
// target's figures.
class VoteOperation {
 public:
  using Adjust = Status (*)(SqlRunner* db, int64_t targetID, VoteKind counter, int delta);

  VoteOperation(const VoteTables& tables, Adjust adjust, VoteLabels labels)
      : tables_(tables), adjust_(adjust), labels_(labels) {}

  std::optional<VoteFailure> run(SqlRunner* db, int64_t targetID, VoteKind kind, const Voter& voter) const {
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    const bool has = hasVote(db, kind, voter, targetID);
    const bool hasOpposite = hasVote(db, opposite(kind), voter, targetID);
    if (has) {
      (void)db->DeletePrepared(rowSql("DELETE FROM", kind, voter), {voter.value(), targetID});
      return checked(adjust_(db, targetID, kind, -1), labels_.cancel, targetID, voter, false);
    }
    if (voter.guest() && addressVotedToday(db, kind, voter, targetID, now)) {
      return VoteFailure{429, T("vote_guest_address_used")};
    }
    if (hasOpposite) {
      (void)db->DeletePrepared(rowSql("DELETE FROM", opposite(kind), voter), {voter.value(), targetID});
      if (auto f = checked(adjust_(db, targetID, opposite(kind), -1), labels_.fromOpposite, targetID, voter, false)) {
        return f;
      }
    }
    std::string insert = "INSERT INTO " + std::string(table(kind, voter)) + " (" + std::string(voter.column()) + ", " +
                         std::string(tables_.targetColumn) + ", created_at" + (voter.guest() ? ", ip" : "") +
                         ") VALUES (?, ?, ?" + (voter.guest() ? ", ?" : "") + ")";
    SqlArgs args{voter.value(), targetID, now};
    if (voter.guest()) args.emplace_back(voter.ip);
    if (auto r = db->InsertPrepared(insert, args); !r) {
      return checked(std::unexpected(r.error()), labels_.insert, targetID, voter, true);
    }
    return checked(adjust_(db, targetID, kind, +1), labels_.raise, targetID, voter, false);
  }

 private:
  std::string_view table(VoteKind kind, const Voter& voter) const {
    if (kind == VoteKind::Like) return voter.guest() ? tables_.guestLike : tables_.userLike;
    return voter.guest() ? tables_.guestDislike : tables_.userDislike;
  }

  std::string rowSql(std::string_view verb, VoteKind kind, const Voter& voter) const {
    return std::string(verb) + " " + std::string(table(kind, voter)) + " WHERE " + std::string(voter.column()) +
           " = ? AND " + std::string(tables_.targetColumn) + " = ?";
  }

  // Another guest key's vote of this kind from the same address within the day.
  bool addressVotedToday(SqlRunner* db, VoteKind kind, const Voter& voter, int64_t targetID, int64_t now) const {
    if (voter.ip.empty()) return false;
    auto row = db->GetRowPrepared("SELECT 1 AS o FROM " + std::string(table(kind, voter)) + " WHERE " +
                                      std::string(tables_.targetColumn) +
                                      " = ? AND ip = ? AND created_at > ? AND anon_key <> ?",
                                  {targetID, voter.ip, now - kGuestAddressWindow, voter.anonKey});
    return row && *row;
  }

  bool hasVote(SqlRunner* db, VoteKind kind, const Voter& voter, int64_t targetID) const {
    auto row = db->GetRowPrepared(rowSql("SELECT 1 AS o FROM", kind, voter), {voter.value(), targetID});
    return row && *row;
  }

  static std::optional<VoteFailure> checked(const Status& st, std::string_view label, int64_t targetID,
                                            const Voter& voter, bool isInsert) {
    if (st) return std::nullopt;
    logVoteDBErr(voter.guest() ? "guest " + std::string(label) : std::string(label), targetID, voter.userID, st.error());
    if (voteDBFeatureErr(&st.error())) return VoteFailure{500, T("feature_db_missing_hint")};
    if (isInsert && voteMySQLDuplicateErr(&st.error())) return VoteFailure{409, T("error_invalid_request")};
    return VoteFailure{500, T("error_invalid_request")};
  }

  const VoteTables& tables_;
  Adjust adjust_;
  VoteLabels labels_;
};

Status adjustItemCounter(SqlRunner* db, int64_t itemID, VoteKind counter, int delta) {
  const char* sql =
      counter == VoteKind::Like
          ? (delta > 0 ? "UPDATE vt_items SET like_count = like_count + 1 WHERE id = ?"
                       : "UPDATE vt_items SET like_count = GREATEST(like_count - 1, 0) WHERE id = ?")
          : (delta > 0 ? "UPDATE vt_items SET dislike_count = COALESCE(dislike_count, 0) + 1 WHERE id = ?"
                       : "UPDATE vt_items SET dislike_count = GREATEST(COALESCE(dislike_count, 0) - 1, 0) WHERE id = ?");
  if (auto r = db->UpdatePrepared(sql, {itemID}); !r) return std::unexpected(r.error());
  return {};
}

// A like raises the comment's score and a dislike lowers it; withdrawing either does the reverse.
Status adjustCommentScore(SqlRunner* db, int64_t commentID, VoteKind counter, int delta) {
  return updateCommentBehaviorScore(db, commentID, counter == VoteKind::Like ? delta : -delta);
}

const VoteOperation& itemOperation(VoteKind kind) {
  static const VoteOperation like(kItemTables, adjustItemCounter,
                                  {"like cancel update", "like from dislike update", "like insert", "like count+1"});
  static const VoteOperation dislike(
      kItemTables, adjustItemCounter,
      {"dislike cancel update", "dislike from like update", "dislike insert", "dislike count+1"});
  return kind == VoteKind::Like ? like : dislike;
}

const VoteOperation& commentOperation(VoteKind kind) {
  static const VoteOperation like(kCommentTables, adjustCommentScore,
                                  {"comment like cancel score", "comment like from dislike score+1",
                                   "comment like insert", "comment like score+1"});
  static const VoteOperation dislike(kCommentTables, adjustCommentScore,
                                     {"comment dislike cancel score+1", "comment dislike from like score-1",
                                      "comment dislike insert", "comment dislike score-1"});
  return kind == VoteKind::Like ? like : dislike;
}

Voter voterFor(http::Response& res, const http::Request& req, const std::optional<SessionUser>& user) {
  if (user) return {user->ID, "", ""};
  auto config = GetConfig();
  return {0, ensureVoteAnonKey(res, req), getClientIP(req, config && config->app.trustForwardedHost)};
}

void jsonVotePayload(http::Response& res, SqlRunner* db, int64_t itemID, const Voter& voter) {
  ItemVoteCounts counts = fetchItemVoteCounts(db, itemID);
  VoteFlags f = voter.guest() ? guestVoteFlags(db, voter.anonKey, itemID) : userVoteFlags(db, voter.userID, itemID);
  jsonPayload(res, true,
              Map{{"liked", f.liked}, {"disliked", f.disliked}, {"like_count", counts.likes},
                  {"dislike_count", counts.dislikes}, {"item_id", itemID}});
}

void jsonCommentVotePayload(http::Response& res, SqlRunner* db, int64_t commentID, const Voter& voter) {
  int64_t score = 0;
  if (auto row = db->GetRowPrepared("SELECT behavior_score FROM vt_item_comments WHERE id = ?", {commentID}); row && *row) {
    score = toInt64(column(**row, "behavior_score"));
  }
  VoteFlags f = voter.guest() ? guestCommentVoteFlags(db, voter.anonKey, commentID)
                              : userCommentVoteFlags(db, voter.userID, commentID);
  jsonPayload(res, true,
              Map{{"comment_id", commentID}, {"behavior_display", std::max<int64_t>(score, 0)}, {"liked", f.liked},
                  {"disliked", f.disliked}});
}

void handleItemVoteByID(http::Response& res, const http::Request& req, int64_t itemID, VoteKind kind) {
  std::optional<SessionUser> user = GetSessionUser(req);
  auto db = GetDB();
  if (!db) return jsonMsg(res, 500, false, "db");
  auto item = db->GetRowPrepared("SELECT id, status FROM vt_items WHERE id = ?", {itemID});
  if (!item || !*item || toInt64(column(**item, "status")) != 2) return jsonMsg(res, 404, false, T("item_not_found"));
  Voter voter = voterFor(res, req, user);
  if (auto failure = itemOperation(kind).run(db.get(), itemID, kind, voter)) {
    return jsonMsg(res, failure->status, false, failure->message);
  }
  jsonVotePayload(res, db.get(), itemID, voter);
}

void handleCommentVoteByIDs(http::Response& res, const http::Request& req, int64_t itemID, int64_t commentID,
                            VoteKind kind) {
  std::optional<SessionUser> user = GetSessionUser(req);
  auto db = GetDB();
  if (!db) return jsonMsg(res, 500, false, "db");
  if (!verifyPublishedCommentOnItem(db.get(), itemID, commentID)) {
    return jsonMsg(res, 404, false, T("comment_not_found"));
  }
  Voter voter = voterFor(res, req, user);
  if (auto failure = commentOperation(kind).run(db.get(), commentID, kind, voter)) {
    return jsonMsg(res, failure->status, false, failure->message);
  }
  jsonCommentVotePayload(res, db.get(), commentID, voter);
}

void itemVoteRoute(http::Request& req, http::Response& res, int64_t itemID, VoteKind kind) {
  if (req.method != "POST") return res.error(405, "method");
  if (itemID <= 0) return jsonMsg(res, 400, false, T("error_invalid_request"));
  handleItemVoteByID(res, req, itemID, kind);
}

void commentVoteRoute(http::Request& req, http::Response& res, VoteKind kind) {
  if (req.method != "POST") return res.error(405, "method");
  int64_t itemID = itemIDFromRefPath(req);
  int64_t commentID = parseInt64Clamped(req.pathValue("comment_id"));
  if (itemID <= 0 || commentID <= 0) return jsonMsg(res, 400, false, T("error_invalid_request"));
  handleCommentVoteByIDs(res, req, itemID, commentID, kind);
}

}  // namespace

void HandleAPISoftItemLike(http::Request& req, http::Response& res) {
  itemVoteRoute(req, res, itemIDFromRefPath(req), VoteKind::Like);
}
void HandleAPISoftItemDislike(http::Request& req, http::Response& res) {
  itemVoteRoute(req, res, itemIDFromRefPath(req), VoteKind::Dislike);
}
void HandleAPIItemLike(http::Request& req, http::Response& res) {
  itemVoteRoute(req, res, itemIDFromNumericPath(req), VoteKind::Like);
}
void HandleAPIItemDislike(http::Request& req, http::Response& res) {
  itemVoteRoute(req, res, itemIDFromNumericPath(req), VoteKind::Dislike);
}
void HandleAPISoftCommentLike(http::Request& req, http::Response& res) { commentVoteRoute(req, res, VoteKind::Like); }
void HandleAPISoftCommentDislike(http::Request& req, http::Response& res) {
  commentVoteRoute(req, res, VoteKind::Dislike);
}

}  // namespace vt

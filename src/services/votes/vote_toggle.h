#pragma once
// Likes and dislikes of a target (an item, an article, a comment) by a signed-in user, keyed by
// user id, or by a guest, keyed by the guest vote key. A voter holds at most one of the two
// votes on a target: the same vote again withdraws it, the other vote replaces it. The target's
// figures move by one in the database through a callback of the target's kind.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/sql_runner.h"
#include "core/session/session_user.h"
#include "platform/base/error.h"
#include "platform/http/handler.h"

namespace vt {

enum class VoteKind { Like, Dislike };

struct VoteTables {
  std::string_view userLike, userDislike, guestLike, guestDislike, targetColumn;
  // The guest rows record the address: a guest key costs nothing to renew, so a guest's vote
  // also counts only once a day per address.
  bool guestAddressLimit = false;
};

inline constexpr int64_t kGuestAddressWindow = 24 * 60 * 60;

struct Voter {
  int64_t userID = 0;   // 0 for a guest
  std::string anonKey{};  // only for a guest
  std::string ip{};       // only for a guest
  bool guest() const { return userID <= 0; }
};

// The signed-in user, else the guest under the request's key (made and set when missing) and
// address.
Voter voterFor(http::Response& res, const http::Request& req, const std::optional<SessionUser>& user);

struct VoteFlags {
  bool liked = false;
  bool disliked = false;
};
// Which votes the voter holds; a failed read counts as no vote, and so does a blank guest key.
VoteFlags voteFlags(SqlRunner* db, const VoteTables& tables, const Voter& voter, int64_t targetID);

// Process-log labels of the four steps that can fail.
struct VoteLabels {
  std::string_view cancel, fromOpposite, insert, raise;
};

struct VoteFailure {
  int status;
  std::string message;
};

class VoteOperation {
 public:
  // Moves the target's figures for one vote of `counter` by `delta` (+1 or -1).
  using Adjust = Status (*)(SqlRunner* db, int64_t targetID, VoteKind counter, int delta);

  VoteOperation(const VoteTables& tables, Adjust adjust, VoteLabels labels)
      : tables_(tables), adjust_(adjust), labels_(labels) {}

  // Applies the vote; a failing statement is answered, never passed over.
  std::optional<VoteFailure> run(SqlRunner* db, int64_t targetID, VoteKind kind, const Voter& voter) const;

 private:
  std::string_view table(VoteKind kind, const Voter& voter) const;
  std::string rowSql(std::string_view verb, VoteKind kind, const Voter& voter) const;
  bool hasVote(SqlRunner* db, VoteKind kind, const Voter& voter, int64_t targetID) const;
  // Another guest key's vote of this kind from the same address within the day.
  bool addressVotedToday(SqlRunner* db, VoteKind kind, const Voter& voter, int64_t targetID, int64_t now) const;
  std::optional<VoteFailure> checked(const Status& st, std::string_view label, int64_t targetID, const Voter& voter,
                                     bool isInsert) const;

  const VoteTables& tables_;
  Adjust adjust_;
  VoteLabels labels_;
};

bool voteMySQLDuplicateErr(const Error* err);
// "[vote] <label> <target column>=<target> user_id=<user> err=<text>", only with app.debug on.
void logVoteDBErr(std::string_view label, std::string_view targetColumn, int64_t targetID, int64_t userID,
                  const Error& err);

}  // namespace vt

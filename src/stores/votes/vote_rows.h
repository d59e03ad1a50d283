#pragma once
// The vote rows of members and guests on items, articles and their comments: one table per
// target, vote kind and voter kind, keyed by voter and target.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sql_runner.h"
#include "platform/base/error.h"
#include "stores/shared/day_counts.h"
#include "stores/shared/mark_rows.h"

namespace vt::stores {

enum class VoteTarget { Item, ItemComment, Article, ArticleComment };
enum class VoteKind { Like, Dislike };

// A signed-in member by user id, else a guest by the guest vote key.
struct VoterKey {
  int64_t userID = 0;  // 0 for a guest
  std::string anonKey{};
  bool guest() const { return userID <= 0; }
};

struct VoteFlags {
  bool liked = false;
  bool disliked = false;
};

// The guest rows of the target also record the voter's address.
bool guestVotesRecordAddress(VoteTarget target);

// Holds the target's row until the transaction ends, so that votes on one target are decided one
// after another, each on the rows the one before it committed: two requests of one voter read
// without it would each find no vote of the other kind, and the voter would hold both.
[[nodiscard]] Status lockVoteTarget(db::SqlRunner& db, VoteTarget target, int64_t targetID);
[[nodiscard]] Result<bool> hasVote(db::SqlRunner& db, VoteTarget target, VoteKind kind, const VoterKey& voter,
                                   int64_t targetID);
// Both flags of the voter in one statement; a blank guest key holds no vote.
[[nodiscard]] Result<VoteFlags> readVoteFlags(db::SqlRunner& db, VoteTarget target, const VoterKey& voter,
                                              int64_t targetID);
// The voter's flags on each of `targetIDs` that holds a vote, in one statement.
[[nodiscard]] Result<std::map<int64_t, VoteFlags>> voteFlagsOnTargets(db::SqlRunner& db, VoteTarget target,
                                                                      const VoterKey& voter,
                                                                      const std::vector<int64_t>& targetIDs);
// The voter's likes (as likeMark) and dislikes (as dislikeMark) among `targetIDs`; none when there
// is nothing to read (no ids, a blank guest key).
std::optional<MarkRows> voteMarkRows(VoteTarget target, const VoterKey& voter, const std::vector<int64_t>& targetIDs,
                                     int likeMark, int dislikeMark);
// Every like and dislike of a member on the kind of target, marked the same way.
MarkRows memberVoteMarkRows(VoteTarget target, int64_t userID, int likeMark, int dislikeMark);
// Rows removed (0 or 1).
[[nodiscard]] Result<int64_t> deleteVote(db::SqlRunner& db, VoteTarget target, VoteKind kind, const VoterKey& voter,
                                         int64_t targetID);
// `ip` is stored only for a guest on a target whose guest rows record the address.
[[nodiscard]] Status insertVote(db::SqlRunner& db, VoteTarget target, VoteKind kind, const VoterKey& voter,
                                int64_t targetID, int64_t now, std::string_view ip);
// Another guest key voted `kind` on the target from `ip` after `since`.
[[nodiscard]] Result<bool> addressVotedSince(db::SqlRunner& db, VoteTarget target, VoteKind kind, std::string_view ip,
                                             std::string_view ownKey, int64_t targetID, int64_t since);
// Votes of `kind` on items per day (members' and guests' together) cast within [start, end].
[[nodiscard]] Result<std::vector<DayCount>> countItemVotesPerDay(db::SqlRunner& db, VoteKind kind, int64_t start,
                                                                 int64_t end);

// Every vote of members and guests on one target, before the target itself goes.
[[nodiscard]] Status deleteAllVotesOn(db::SqlRunner& db, VoteTarget target, int64_t targetID);

}  // namespace vt::stores

/*
 * Picks, for a target, a vote kind and a voter, the one table that holds such a row, and reads,
 * inserts or deletes there. A user id above 0 leads to the member tables and is matched by
 * user_id; anything else leads to the guest tables and is matched by anon_key. Flags are read with
 * one UNION ALL over the like and the dislike table, whose marks are then folded into one
 * VoteFlags per target. Nothing here stops a voter from holding both kinds, so a caller that
 * allows only one must take lockVoteTarget in a transaction before it reads and writes.
 */
#include "stores/votes/vote_rows.h"

#include <optional>

#include "platform/base/utf8.h"
#include "stores/shared/row_fields.h"
#include "stores/sql_text.h"

namespace vt::stores {

using namespace vt::db;

namespace {

// The views point at string literals, so they stay valid for the whole run.
struct VoteTables {
  std::string_view userLike, userDislike, guestLike, guestDislike, targetColumn, targetTable;
  // True when votes in the guest tables are stored with an ip; insertVote names that column only
  // then.
  bool guestAddress = false;
};

// Table and column names come only from here, never from a request.
const VoteTables& voteTablesOf(VoteTarget target) {
  // The values are positional: like before dislike, members before guests. Two names swapped would
  // still compile and send votes to the wrong table.
  static constexpr VoteTables item{"vt_item_likes",
                                   "vt_item_dislikes",
                                   "vt_item_like_guests",
                                   "vt_item_dislike_guests",
                                   "item_id",
                                   "vt_items",
                                   true};
  static constexpr VoteTables itemComment{"vt_comment_likes",
                                          "vt_comment_dislikes",
                                          "vt_comment_like_guests",
                                          "vt_comment_dislike_guests",
                                          "comment_id",
                                          "vt_item_comments",
                                          true};
  static constexpr VoteTables article{"vt_article_likes",
                                      "vt_article_dislikes",
                                      "vt_article_like_guests",
                                      "vt_article_dislike_guests",
                                      "article_id",
                                      "vt_articles",
                                      false};
  static constexpr VoteTables articleComment{"vt_article_comment_likes",
                                             "vt_article_comment_dislikes",
                                             "vt_article_comment_like_guests",
                                             "vt_article_comment_dislike_guests",
                                             "comment_id",
                                             "vt_article_comments",
                                             false};
  switch (target) {
    case VoteTarget::Item:
      return item;
    case VoteTarget::ItemComment:
      return itemComment;
    case VoteTarget::Article:
      return article;
    case VoteTarget::ArticleComment:
      // Leaves the switch so that the function ends in a return on every path. An enumerator added
      // without its own case would also end up with the article comment tables.
      break;
  }
  return articleComment;
}

// A guest's dislike of an item gives vt_item_dislike_guests; the same vote by user 7 gives
// vt_item_dislikes.
std::string voteTableOf(VoteTarget target, VoteKind kind, const VoterKey& voter) {
  const VoteTables& t = voteTablesOf(target);
  if (kind == VoteKind::Like) return std::string(voter.guest() ? t.guestLike : t.userLike);
  return std::string(voter.guest() ? t.guestDislike : t.userDislike);
}

// This and voterValue must choose by the same guest() test, since the value is bound to the
// placeholder that follows the column.
std::string voterColumn(const VoterKey& voter) { return voter.guest() ? "anon_key" : "user_id"; }
Value voterValue(const VoterKey& voter) { return voter.guest() ? Value(voter.anonKey) : Value(voter.userID); }
// Guests' votes are kept nowhere; a member's are kept with the rest of their marks.
WriteNote voterNote(const VoterKey& voter) { return voter.guest() ? WriteNote{} : WriteNote::ofViewer(voter.userID); }

// The voter is the first placeholder and the target the second, and callers must pass their
// arguments in that order. Deleting a member's like of an item gives DELETE FROM vt_item_likes
// WHERE user_id = ? AND item_id = ?.
std::string rowSql(std::string_view verb, VoteTarget target, VoteKind kind, const VoterKey& voter) {
  return std::string(verb) + " " + voteTableOf(target, kind, voter) + " WHERE " + voterColumn(voter) + " = ? AND " +
         std::string(voteTablesOf(target).targetColumn) + " = ?";
}

}  // namespace

bool guestVotesRecordAddress(VoteTarget target) { return voteTablesOf(target).guestAddress; }

Status lockVoteTarget(SqlRunner& db, VoteTarget target, int64_t targetID) {
  // The lock lasts only as long as the surrounding transaction; without one it would end with this
  // statement. No row found also counts as success, so the result does not tell whether the target
  // exists.
  auto rows = db.GetAllPrepared(
      "SELECT id FROM " + std::string(voteTablesOf(target).targetTable) + " WHERE id = ? FOR UPDATE", {targetID});
  if (!rows) return std::unexpected(rows.error());
  return {};
}

// Any row found is a vote. The guest key is bound as given here and in the insert and delete; only
// the flag reads trim it first.
Result<bool> hasVote(SqlRunner& db, VoteTarget target, VoteKind kind, const VoterKey& voter, int64_t targetID) {
  auto row = db.GetRowPrepared(rowSql("SELECT 1 AS o FROM", target, kind, voter), {voterValue(voter), targetID});
  if (!row) return std::unexpected(row.error());
  return row->has_value();
}

namespace {

// The guest key trimmed; none for a guest without one, who holds no vote.
std::optional<VoterKey> votingKey(const VoterKey& voter) {
  VoterKey key = voter;
  // A member is matched by user id alone, so their anonKey is neither trimmed nor required.
  if (!key.guest()) return key;
  key.anonKey = std::string(utf8::trimSpace(key.anonKey));
  if (key.anonKey.empty()) return std::nullopt;
  return key;
}

}  // namespace

// Runs the read for many targets with a single id. A target without a vote is absent from the map,
// which becomes both flags false.
Result<VoteFlags> readVoteFlags(SqlRunner& db, VoteTarget target, const VoterKey& voter, int64_t targetID) {
  auto flags = voteFlagsOnTargets(db, target, voter, {targetID});
  if (!flags) return std::unexpected(flags.error());
  auto it = flags->find(targetID);
  return it == flags->end() ? VoteFlags{} : it->second;
}

namespace {

// The likes and dislikes of `voter` on `target` that pass `where` (after the voter's own column),
// whose arguments follow the voter's.
MarkRows voteRowsWhere(VoteTarget target, const VoterKey& voter, const std::string& where, const SqlArgs& whereArgs,
                       int likeMark, int dislikeMark) {
  const std::string column(voteTablesOf(target).targetColumn);
  const std::string condition = " WHERE " + voterColumn(voter) + " = ?" + where;
  MarkRows rows;
  // Both halves of the union have the same condition, so the arguments are bound twice: user 7
  // with ids 3 and 4 gives 7, 3, 4, 7, 3, 4.
  for (int round = 0; round < 2; ++round) {
    rows.args.push_back(voterValue(voter));
    rows.args.insert(rows.args.end(), whereArgs.begin(), whereArgs.end());
  }
  // The marks are written into the text as digits, so they take no placeholder and the arguments
  // hold only voter and ids. A union takes its column names from the first SELECT, which is why
  // only that one has the aliases.
  rows.sql = "SELECT " + std::to_string(likeMark) + " AS mark, " + column + " AS target FROM " +
             voteTableOf(target, VoteKind::Like, voter) + condition + " UNION ALL SELECT " +
             std::to_string(dislikeMark) + ", " + column + " FROM " + voteTableOf(target, VoteKind::Dislike, voter) +
             condition;
  return rows;
}

}  // namespace

std::optional<MarkRows> voteMarkRows(VoteTarget target, const VoterKey& voter, const std::vector<int64_t>& targetIDs,
                                     int likeMark, int dislikeMark) {
  auto key = votingKey(voter);
  // An empty list would produce IN (), which MySQL rejects as a syntax error, so it must not reach
  // the statement.
  if (targetIDs.empty() || !key) return std::nullopt;
  return voteRowsWhere(
      target, *key,
      " AND " + std::string(voteTablesOf(target).targetColumn) + " IN (" + sqlPlaceholders(targetIDs) + ")",
      SqlArgs(targetIDs.begin(), targetIDs.end()), likeMark, dislikeMark);
}

// With no extra condition the rows cover all targets of the kind. The user id must be above 0:
// with 0 the key would count as a guest's and the guest tables would be read.
MarkRows memberVoteMarkRows(VoteTarget target, int64_t userID, int likeMark, int dislikeMark) {
  return voteRowsWhere(target, VoterKey{userID, ""}, "", {}, likeMark, dislikeMark);
}

Result<std::map<int64_t, VoteFlags>> voteFlagsOnTargets(SqlRunner& db, VoteTarget target, const VoterKey& voter,
                                                        const std::vector<int64_t>& targetIDs) {
  std::map<int64_t, VoteFlags> out;
  // Likes come back as 1 and dislikes as 0; the loop below relies on that 1.
  std::optional<MarkRows> marks = voteMarkRows(target, voter, targetIDs, 1, 0);
  if (!marks) return out;
  auto rows = db.GetAllPrepared(marks->sql, marks->args);
  if (!rows) return std::unexpected(rows.error());
  for (const Row& row : *rows) {
    // The first row of a target creates its entry with both flags false, and a row from the other
    // table sets its own flag in the same entry. Marks 1 and 0 for target 5 leave it both liked
    // and disliked.
    VoteFlags& flags = out[intField(row, "target")];
    (intField(row, "mark") == 1 ? flags.liked : flags.disliked) = true;
  }
  return out;
}

// Deleting a vote that is not there succeeds with 0.
Result<int64_t> deleteVote(SqlRunner& db, VoteTarget target, VoteKind kind, const VoterKey& voter, int64_t targetID) {
  return db.DeletePrepared(rowSql("DELETE FROM", target, kind, voter), {voterValue(voter), targetID}, voterNote(voter));
}

Status insertVote(SqlRunner& db, VoteTarget target, VoteKind kind, const VoterKey& voter, int64_t targetID, int64_t now,
                  std::string_view ip) {
  // The ip column, its placeholder and its argument all depend on this one flag, so they must be
  // added together: three values without the address, four with it.
  const bool withAddress = guestVotesRecordAddress(target) && voter.guest();
  std::string sql = "INSERT INTO " + voteTableOf(target, kind, voter) + " (" + voterColumn(voter) + ", " +
                    std::string(voteTablesOf(target).targetColumn) + ", created_at" + (withAddress ? ", ip" : "") +
                    ") VALUES (?, ?, ?" + (withAddress ? ", ?" : "") + ")";
  SqlArgs args{voterValue(voter), targetID, now};
  if (withAddress) args.emplace_back(std::string(ip));
  if (auto r = db.InsertPrepared(sql, args, voterNote(voter)); !r) return std::unexpected(r.error());
  return {};
}

Result<bool> addressVotedSince(SqlRunner& db, VoteTarget target, VoteKind kind, std::string_view ip,
                               std::string_view ownKey, int64_t targetID, int64_t since) {
  // A user id of 0 makes this a guest key, so the guest table is read. Ask only for targets where
  // guestVotesRecordAddress is true, as insertVote stores no address for the others. The time test
  // is strict: a vote cast exactly at `since` does not count.
  const VoterKey guest{0, std::string(ownKey)};
  auto row = db.GetRowPrepared("SELECT 1 AS o FROM " + voteTableOf(target, kind, guest) + " WHERE " +
                                   std::string(voteTablesOf(target).targetColumn) +
                                   " = ? AND ip = ? AND created_at > ? AND anon_key <> ?",
                               {targetID, std::string(ip), since, std::string(ownKey)});
  if (!row) return std::unexpected(row.error());
  return row->has_value();
}

Result<std::vector<DayCount>> countItemVotesPerDay(SqlRunner& db, VoteKind kind, int64_t start, int64_t end) {
  // Each table is grouped by day on its own and the outer query adds the partial counts: 3 member
  // likes and 2 guest likes on one day give one row with 5. FROM_UNIXTIME splits the days by the
  // time zone of the database session. A day without votes yields no row.
  const char* sql =
      kind == VoteKind::Like
          ? "SELECT d, SUM(n) AS n FROM ("
            "SELECT FROM_UNIXTIME(created_at, '%Y-%m-%d') AS d, COUNT(*) AS n FROM vt_item_likes "
            "WHERE created_at BETWEEN ? AND ? GROUP BY d UNION ALL "
            "SELECT FROM_UNIXTIME(created_at, '%Y-%m-%d') AS d, COUNT(*) AS n FROM vt_item_like_guests "
            "WHERE created_at BETWEEN ? AND ? GROUP BY d) u GROUP BY d"
          : "SELECT d, SUM(n) AS n FROM ("
            "SELECT FROM_UNIXTIME(created_at, '%Y-%m-%d') AS d, COUNT(*) AS n FROM vt_item_dislikes "
            "WHERE created_at BETWEEN ? AND ? GROUP BY d UNION ALL "
            "SELECT FROM_UNIXTIME(created_at, '%Y-%m-%d') AS d, COUNT(*) AS n FROM vt_item_dislike_guests "
            "WHERE created_at BETWEEN ? AND ? GROUP BY d) u GROUP BY d";
  // One pair of bounds for each half of the union.
  return readDayCounts(db, sql, {start, end, start, end});
}

Status deleteAllVotesOn(SqlRunner& db, VoteTarget target, int64_t targetID) {
  const VoteTables& t = voteTablesOf(target);
  // Stops at the first table that fails. The deletes before it are undone only if the caller runs
  // this in a transaction and rolls it back.
  for (std::string_view table : {t.userLike, t.userDislike, t.guestLike, t.guestDislike}) {
    auto r = db.DeletePrepared("DELETE FROM " + std::string(table) + " WHERE " + std::string(t.targetColumn) + " = ?",
                               {targetID});
    if (!r) return std::unexpected(r.error());
  }
  return {};
}

}  // namespace vt::stores

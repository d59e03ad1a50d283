// The viewer's vote flags on the item page.
#include "catalogue/votes.h"
#include "stores/votes/vote_rows.h"

namespace vt::catalogue {

namespace {

VoteFlags flagsOrNone(SqlRunner* db, VoteTarget target, const stores::VoterKey& voter, int64_t targetID) {
  if (!db) return {};
  return stores::readVoteFlags(*db, target, voter, targetID).value_or(VoteFlags{});
}

}  // namespace

VoteFlags userVoteFlags(SqlRunner* db, int64_t userID, int64_t itemID) {
  return flagsOrNone(db, VoteTarget::Item, {userID, ""}, itemID);
}

VoteFlags guestVoteFlags(SqlRunner* db, std::string_view key, int64_t itemID) {
  return flagsOrNone(db, VoteTarget::Item, {0, std::string(key)}, itemID);
}

VoteFlags userCommentVoteFlags(SqlRunner* db, int64_t userID, int64_t commentID) {
  return flagsOrNone(db, VoteTarget::ItemComment, {userID, ""}, commentID);
}

VoteFlags guestCommentVoteFlags(SqlRunner* db, std::string_view key, int64_t commentID) {
  return flagsOrNone(db, VoteTarget::ItemComment, {0, std::string(key)}, commentID);
}

}  // namespace vt::catalogue

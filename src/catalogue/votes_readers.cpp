// The viewer's vote flags on the item page.
#include "catalogue/votes.h"
#include "stores/votes/vote_rows.h"

namespace vt::catalogue {

using namespace vt::db;
using namespace vt::services;

// The viewer is a user ID plus a guest key; with the key blank, the ID alone names them.
Result<VoteFlags> userVoteFlags(SqlRunner& db, int64_t userID, int64_t itemID) {
  return stores::readVoteFlags(db, VoteTarget::Item, {userID, ""}, itemID);
}

// ID 0 means no account, so the key names the guest.
Result<VoteFlags> guestVoteFlags(SqlRunner& db, std::string_view key, int64_t itemID) {
  return stores::readVoteFlags(db, VoteTarget::Item, {0, std::string(key)}, itemID);
}

// The target tells which kind of ID comes last: comment 7 is not item 7.
Result<VoteFlags> userCommentVoteFlags(SqlRunner& db, int64_t userID, int64_t commentID) {
  return stores::readVoteFlags(db, VoteTarget::ItemComment, {userID, ""}, commentID);
}

Result<VoteFlags> guestCommentVoteFlags(SqlRunner& db, std::string_view key, int64_t commentID) {
  return stores::readVoteFlags(db, VoteTarget::ItemComment, {0, std::string(key)}, commentID);
}

}  // namespace vt::catalogue

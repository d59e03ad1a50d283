#pragma once
// What one viewer marked on an item or article page: the votes on the page's target and on its
// comments, and for a member the favourite and the follow of the author. A member's come from all
// their marks, kept between requests and renewed by their own writes; a guest's (or those of a
// member who marked too much to keep) are read in one statement.
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "db/sql_runner.h"
#include "platform/base/error.h"
#include "stores/votes/favorite_rows.h"
#include "stores/votes/vote_rows.h"

namespace vt::stores {

struct ViewerMarksQuery {
  VoterKey voter;
  VoteTarget target = VoteTarget::Item;
  int64_t targetID = 0;
  VoteTarget commentTarget = VoteTarget::ItemComment;
  std::vector<int64_t> commentIDs{};
  std::optional<FavoriteTarget> favorite{};  // a member's only
  int64_t authorID = 0;                      // the author whose follow a member's page shows; 0: none
};

struct ViewerMarks {
  VoteFlags votes;
  std::map<int64_t, VoteFlags> commentVotes;  // the comments the viewer voted on
  bool favorite = false;
  bool followingAuthor = false;
};

[[nodiscard]] Result<ViewerMarks> readViewerMarks(db::SqlRunner& db, const ViewerMarksQuery& query);

}  // namespace vt::stores

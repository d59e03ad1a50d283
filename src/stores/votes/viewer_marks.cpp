/*
 * Tells which votes, favourites and follows a viewer has on one page. For a signed-in member it
 * first tries the member's complete set of marks, kept in memory, and looks the page's targets up
 * in it. Guests, members with too many marks and runners without kept values are answered by one
 * UNION ALL query limited to the page. Both routes fill the same ViewerMarks.
 */
#include "stores/votes/viewer_marks.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "db/kept/kept_reads.h"
#include "db/kept/kept_values.h"
#include "stores/shared/row_fields.h"
#include "stores/users/user_follows.h"

namespace vt::stores {

using namespace vt::db;

namespace {

// The marks a row can carry: a page's own (kLike..kFollowing), and every mark of a member, by the
// kind of its target.
enum PageMark : int { kLike = 1, kDislike, kCommentLike, kCommentDislike, kFavorite, kFollowing };
// The order is relied on: each dislike directly follows its like, and the pairs follow the
// numbering of VoteTarget, because likeMarkOf computes the value. kMemberMarkEnd must stay last,
// as it sizes the target lists.
enum MemberMark : int {
  kItemLike = 1,
  kItemDislike,
  kItemCommentLike,
  kItemCommentDislike,
  kArticleLike,
  kArticleDislike,
  kArticleCommentLike,
  kArticleCommentDislike,
  kItemFavorite,
  kArticleFavorite,
  kFollow,
  kMemberMarkEnd,
};

// A target numbered 1 gives 1 + 2 * 1 = 3, kItemCommentLike; adding one gives its dislike, 4.
int likeMarkOf(VoteTarget target) { return kItemLike + 2 * static_cast<int>(target); }
int favoriteMarkOf(FavoriteTarget target) { return target == FavoriteTarget::Item ? kItemFavorite : kArticleFavorite; }

// A member marks few things; one who marked more than this is read page by page instead, so a
// kept member costs at most this many ids.
constexpr std::size_t kMaxKeptMarks = 2000;

// Every target a member marked, each kind sorted.
struct MemberMarks {
  // Indexed by MemberMark; slot 0 stays empty since marks begin at 1.
  std::array<std::vector<int64_t>, kMemberMarkEnd> targets;
  // Binary search needs sorted lists, which readMemberMarks ensures before it hands the object out
  // as const.
  bool has(int mark, int64_t target) const {
    const std::vector<int64_t>& of = targets[static_cast<std::size_t>(mark)];
    return std::binary_search(of.begin(), of.end(), target);
  }
};
using MemberMarksPtr = std::shared_ptr<const MemberMarks>;  // null: too many to keep

// The marks of the members who viewed pages lately, renewed by their own votes, favourites and
// follows, so that a signed-in page asks for none.
struct KeptMemberMarks {
  explicit KeptMemberMarks(KeptValues& kept)
      : reads(kept.changes(), 1024, groupBit(ChangeGroup::ViewerMarks), kept.offPathReads(KeptKind::MemberMarks)) {}
  KeptReads<MemberMarksPtr> reads;
};

// Arguments are appended in the order of the parts, since placeholders are matched by position.
// The tail follows the last SELECT without parentheses, so a LIMIT there covers the whole union.
// An empty list of parts would leave no statement to run.
Result<std::vector<Row>> runUnion(SqlRunner& db, const std::vector<MarkRows>& parts, std::string_view tail = {}) {
  std::string sql;
  SqlArgs args;
  for (const MarkRows& part : parts) {
    if (!sql.empty()) sql += " UNION ALL ";
    sql += part.sql;
    args.insert(args.end(), part.args.begin(), part.args.end());
  }
  sql += tail;
  return db.GetAllPrepared(sql, args);
}

// Collects the member's marks on all four vote targets, both favourite kinds and follows in one
// query; the 0 passed as target means no restriction to one.
Result<MemberMarksPtr> readMemberMarks(SqlRunner& db, int64_t userID) {
  std::vector<MarkRows> parts;
  for (VoteTarget target :
       {VoteTarget::Item, VoteTarget::ItemComment, VoteTarget::Article, VoteTarget::ArticleComment}) {
    parts.push_back(memberVoteMarkRows(target, userID, likeMarkOf(target), likeMarkOf(target) + 1));
  }
  for (FavoriteTarget target : {FavoriteTarget::Item, FavoriteTarget::Article}) {
    parts.push_back(favoriteMarkRows(target, userID, 0, favoriteMarkOf(target)));
  }
  parts.push_back(followMarkRows(userID, 0, kFollow));
  // One row beyond the cap is enough to tell: 2001 rows mean too many, 2000 still fit, and the
  // rest is never fetched.
  auto rows = runUnion(db, parts, " LIMIT " + std::to_string(kMaxKeptMarks + 1));
  if (!rows) return std::unexpected(rows.error());
  // Null is a successful answer, not an error; it sends readViewerMarks to the page query.
  if (rows->size() > kMaxKeptMarks) return MemberMarksPtr{};
  auto marks = std::make_shared<MemberMarks>();
  for (const Row& row : *rows) {
    const int64_t mark = intField(row, "mark");
    // The mark becomes an array index, so values outside the enum are skipped.
    if (mark > 0 && mark < kMemberMarkEnd)
      marks->targets[static_cast<std::size_t>(mark)].push_back(intField(row, "target"));
  }
  for (std::vector<int64_t>& each : marks->targets) std::ranges::sort(each);
  return marks;
}

// Also null when this runner has no kept values, so callers handle that case and "too many" alike.
Result<MemberMarksPtr> keptMemberMarks(SqlRunner& db, int64_t userID) {
  KeptMemberMarks* kept = keptOf<KeptMemberMarks>(db);
  if (!kept) return MemberMarksPtr{};
  return kept->reads.getOrError(
      std::to_string(userID), [&db, userID] { return readMemberMarks(db, userID); },
      heldUnlessRowChanged<MemberMarksPtr>(userID));
}

ViewerMarks marksOnPage(const MemberMarks& member, const ViewerMarksQuery& query) {
  ViewerMarks marks;
  const int like = likeMarkOf(query.target);
  marks.votes = {member.has(like, query.targetID), member.has(like + 1, query.targetID)};
  const int commentLike = likeMarkOf(query.commentTarget);
  for (int64_t comment : query.commentIDs) {
    const VoteFlags flags{member.has(commentLike, comment), member.has(commentLike + 1, comment)};
    // Only marked comments get an entry, as in the page query, so a comment missing from the map
    // is unmarked.
    if (flags.liked || flags.disliked) marks.commentVotes[comment] = flags;
  }
  // The test of the optional must come first, as it guards the dereference.
  marks.favorite = query.favorite && member.has(favoriteMarkOf(*query.favorite), query.targetID);
  marks.followingAuthor = query.authorID > 0 && member.has(kFollow, query.authorID);
  return marks;
}

}  // namespace

Result<ViewerMarks> readViewerMarks(SqlRunner& db, const ViewerMarksQuery& query) {
  if (!query.voter.guest()) {
    auto member = keptMemberMarks(db, query.voter.userID);
    if (!member) return std::unexpected(member.error());
    // A null set falls through to the page query below.
    if (*member) return marksOnPage(**member, query);
  }
  std::vector<MarkRows> parts;
  if (auto votes = voteMarkRows(query.target, query.voter, {query.targetID}, kLike, kDislike)) {
    parts.push_back(std::move(*votes));
  }
  if (auto votes = voteMarkRows(query.commentTarget, query.voter, query.commentIDs, kCommentLike, kCommentDislike)) {
    parts.push_back(std::move(*votes));
  }
  // Favourites and follows are stored by user id, so a guest has neither.
  if (!query.voter.guest() && query.favorite) {
    parts.push_back(favoriteMarkRows(*query.favorite, query.voter.userID, query.targetID, kFavorite));
  }
  if (!query.voter.guest() && query.authorID > 0) {
    parts.push_back(followMarkRows(query.voter.userID, query.authorID, kFollowing));
  }
  ViewerMarks marks;
  if (parts.empty()) return marks;
  auto rows = runUnion(db, parts);
  if (!rows) return std::unexpected(rows.error());
  for (const Row& row : *rows) {
    // Only comments need the target: the other parts are each limited to a single one.
    const int64_t target = intField(row, "target");
    switch (intField(row, "mark")) {
      case kLike:
        marks.votes.liked = true;
        break;
      case kDislike:
        marks.votes.disliked = true;
        break;
      case kCommentLike:
        // The subscript creates the entry on first use, so the like and dislike rows of one
        // comment meet in the same flags whatever their order.
        marks.commentVotes[target].liked = true;
        break;
      case kCommentDislike:
        marks.commentVotes[target].disliked = true;
        break;
      case kFavorite:
        marks.favorite = true;
        break;
      case kFollowing:
        marks.followingAuthor = true;
        break;
    }
  }
  return marks;
}

}  // namespace vt::stores

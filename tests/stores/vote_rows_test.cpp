/*
 * Writes votes, favourites and follows to a database and checks that the read functions report
 * them for the right voter and target. A voter is a member, with a user id and an empty key, or a
 * guest, with id 0 and a key of 20 characters. Calls return a result whose success is separate
 * from its value, so a test first asserts that the call worked and then looks inside. Tests start
 * from emptied tables, because they reuse the same small ids.
 */
#include "stores/votes/vote_rows.h"

#include <gtest/gtest.h>

#include <functional>

#include "db/transaction.h"
#include "stores/store_fixture.h"
#include "stores/users/user_follows.h"
#include "stores/votes/favorite_rows.h"
#include "stores/votes/viewer_marks.h"
#include "support/other_process.h"

namespace vt::stores {
namespace {

class VoteRows : public test::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // A skip or fatal failure in the base SetUp returns from that function alone, so it is checked
    // here before the database is used.
    if (IsSkipped() || HasFatalFailure()) return;
    emptyTables({"vt_item_likes", "vt_item_dislikes", "vt_item_like_guests", "vt_item_dislike_guests",
                 "vt_comment_likes", "vt_comment_dislikes", "vt_comment_like_guests", "vt_comment_dislike_guests",
                 "vt_article_likes", "vt_article_dislikes", "vt_article_like_guests", "vt_article_dislike_guests",
                 "vt_article_comment_likes", "vt_article_comment_dislikes", "vt_article_comment_like_guests",
                 "vt_article_comment_dislike_guests", "vt_item_favorites", "vt_article_favorites", "vt_user_follows"});
    // Accounts go after the follows, so no follow is left naming an account already removed.
    emptyTables({"vt_users"});
    // The authors followed: a follow names an account that exists.
    addUser(40, "author40");
    addUser(41, "author41");
  }
};

const VoteTarget kTargets[] = {VoteTarget::Item, VoteTarget::ItemComment, VoteTarget::Article,
                               VoteTarget::ArticleComment};

// The member likes 11 and 12, the guest dislikes 11, and 13 gets no vote. The same ids are used
// for the four targets without a clash, so targets are held apart too.
TEST_F(VoteRows, EachTargetKeepsMembersAndGuestsApart) {
  const VoterKey member{7, ""};
  const VoterKey guest{0, std::string(20, 'k')};
  for (VoteTarget target : kTargets) {
    SCOPED_TRACE(static_cast<int>(target));
    ASSERT_TRUE(insertVote(*db, target, VoteKind::Like, member, 11, 100, ""));
    ASSERT_TRUE(insertVote(*db, target, VoteKind::Dislike, guest, 11, 100, "10.0.0.1"));
    ASSERT_TRUE(insertVote(*db, target, VoteKind::Like, member, 12, 100, ""));

    auto flags = readVoteFlags(*db, target, member, 11);
    ASSERT_TRUE(flags);
    EXPECT_TRUE(flags->liked);
    EXPECT_FALSE(flags->disliked);
    flags = readVoteFlags(*db, target, VoterKey{0, "  " + guest.anonKey + " "}, 11);
    ASSERT_TRUE(flags);
    EXPECT_FALSE(flags->liked);
    EXPECT_TRUE(flags->disliked) << "the guest key is read trimmed";
    flags = readVoteFlags(*db, target, VoterKey{0, "   "}, 11);
    ASSERT_TRUE(flags);
    EXPECT_FALSE(flags->liked || flags->disliked) << "a blank guest key holds no vote";

    // 13 has no vote, so three ids give two entries. The size is checked before indexing, because
    // indexing a map adds a missing id with default flags.
    auto voted = voteFlagsOnTargets(*db, target, member, {11, 12, 13});
    ASSERT_TRUE(voted);
    ASSERT_EQ(voted->size(), 2u);
    EXPECT_TRUE((*voted)[11].liked && (*voted)[12].liked);
    voted = voteFlagsOnTargets(*db, target, guest, {11, 12});
    ASSERT_TRUE(voted);
    EXPECT_FALSE((*voted)[11].liked || (*voted)[12].liked);

    // The time differs from the first insert, 101 against 100, so the refusal rests on voter and
    // target, not on the whole row being equal.
    EXPECT_FALSE(insertVote(*db, target, VoteKind::Like, member, 11, 101, "")) << "one vote per voter and target";
    auto removed = deleteVote(*db, target, VoteKind::Like, member, 11);
    ASSERT_TRUE(removed);
    EXPECT_EQ(*removed, 1);
    removed = deleteVote(*db, target, VoteKind::Like, member, 11);
    ASSERT_TRUE(removed);
    EXPECT_EQ(*removed, 0) << "a second withdrawal removes nothing";
  }
}

// Every mark a page shows comes back from the one statement, each in its place: a like on a comment
// is not the target's like, another member's or guest's marks are not the viewer's.
TEST_F(VoteRows, ViewerMarksReadEveryMarkOfOneViewer) {
  const VoterKey member{7, ""};
  const VoterKey guest{0, std::string(20, 'k')};
  // The rows that follow would expose a missing voter filter: the guest likes item 5 and member 8
  // likes comment 22, both of which member 7 dislikes. Either one taken for member 7's would set a
  // liked flag expected to be false.
  ASSERT_TRUE(insertVote(*db, VoteTarget::Item, VoteKind::Dislike, member, 5, 100, ""));
  ASSERT_TRUE(insertVote(*db, VoteTarget::ItemComment, VoteKind::Like, member, 21, 100, ""));
  ASSERT_TRUE(insertVote(*db, VoteTarget::ItemComment, VoteKind::Dislike, member, 22, 100, ""));
  ASSERT_TRUE(insertVote(*db, VoteTarget::ItemComment, VoteKind::Like, member, 29, 100, ""));  // not on this page
  ASSERT_TRUE(insertVote(*db, VoteTarget::Item, VoteKind::Like, guest, 5, 100, "10.0.0.1"));
  ASSERT_TRUE(insertVote(*db, VoteTarget::ItemComment, VoteKind::Like, {8, ""}, 22, 100, ""));
  ASSERT_TRUE(insertFavorite(*db, FavoriteTarget::Item, 7, 5, 100));
  ASSERT_TRUE(addFollow(*db, 7, 40, 100));
  ASSERT_TRUE(addFollow(*db, 8, 41, 100));

  ViewerMarksQuery page{.voter = member,
                        .target = VoteTarget::Item,
                        .targetID = 5,
                        .commentTarget = VoteTarget::ItemComment,
                        .commentIDs = {21, 22, 23},
                        .favorite = FavoriteTarget::Item,
                        .authorID = 40};
  auto marks = readViewerMarks(*db, page);
  ASSERT_TRUE(marks) << marks.error().message;
  EXPECT_FALSE(marks->votes.liked);
  EXPECT_TRUE(marks->votes.disliked);
  EXPECT_TRUE(marks->favorite);
  EXPECT_TRUE(marks->followingAuthor);
  // Comment 23 has no vote and 29 was not asked for, which leaves entries for 21 and 22.
  ASSERT_EQ(marks->commentVotes.size(), 2u);
  EXPECT_TRUE(marks->commentVotes[21].liked && !marks->commentVotes[21].disliked);
  EXPECT_TRUE(marks->commentVotes[22].disliked && !marks->commentVotes[22].liked);

  // The same page for another author and item: nothing of the above.
  page.targetID = 6;
  // Author 41 does have a follower, member 8, so a follow must be matched on the viewer as well.
  page.authorID = 41;
  marks = readViewerMarks(*db, page);
  ASSERT_TRUE(marks);
  EXPECT_FALSE(marks->votes.liked || marks->votes.disliked || marks->favorite || marks->followingAuthor);

  // A guest has votes only; a blank key holds none.
  page = {.voter = guest, .targetID = 5, .commentIDs = {21, 22}, .favorite = FavoriteTarget::Item, .authorID = 40};
  // The guest query leaves target at its default, which must be Item for the like on item 5 to be
  // found. Member 7 has a favourite and a follow for these same ids, and the guest must get
  // neither.
  marks = readViewerMarks(*db, page);
  ASSERT_TRUE(marks);
  EXPECT_TRUE(marks->votes.liked);
  EXPECT_FALSE(marks->favorite || marks->followingAuthor);
  EXPECT_TRUE(marks->commentVotes.empty());
  page.voter = {0, "   "};
  marks = readViewerMarks(*db, page);
  ASSERT_TRUE(marks);
  EXPECT_FALSE(marks->votes.liked);
}

// A page's marks as text, to compare two reads.
std::string shown(const Result<ViewerMarks>& marks) {
  // An error becomes text too, so a failed read differs from a good one. A page disliked and
  // favourited, with a like on comment 21, gives "0110 21:10": liked, disliked, favourite,
  // following, then the comment's two flags.
  if (!marks) return "error: " + marks.error().message;
  std::string out = std::to_string(marks->votes.liked) + std::to_string(marks->votes.disliked) +
                    std::to_string(marks->favorite) + std::to_string(marks->followingAuthor);
  for (const auto& [comment, flags] : marks->commentVotes) {
    out += " " + std::to_string(comment) + ":" + std::to_string(flags.liked) + std::to_string(flags.disliked);
  }
  return out;
}

// A member's marks are kept between pages; after any write, wherever it was made, a page shows
// what a read in a transaction (never served kept values) does.
TEST_F(VoteRows, KeptMarksOfAMemberFollowEveryWrite) {
  test::OtherProcess other = test::OtherProcess(db, *suiteConfig_);
  const VoterKey member{7, ""};
  ViewerMarksQuery item{.voter = member,
                        .target = VoteTarget::Item,
                        .targetID = 5,
                        .commentTarget = VoteTarget::ItemComment,
                        .commentIDs = {21, 22},
                        .favorite = FavoriteTarget::Item,
                        .authorID = 40};
  // Shares target id 5 and comment 21 with the item page, so item marks mistaken for article marks
  // would show as a difference.
  ViewerMarksQuery article{.voter = member,
                           .target = VoteTarget::Article,
                           .targetID = 5,
                           .commentTarget = VoteTarget::ArticleComment,
                           .commentIDs = {21},
                           .favorite = FavoriteTarget::Article};
  // Compares both pages after a step, including the one the write did not touch, which catches a
  // change landing on the wrong page. A failed ASSERT in here leaves the lambda, not the test.
  auto expectFresh = [&](const std::string& step) {
    for (const ViewerMarksQuery* page : {&item, &article}) {
      std::string fresh;
      ASSERT_TRUE(db::withTransaction(*db, [&](db::Transaction& tx) -> Status {
        fresh = shown(readViewerMarks(tx, *page));
        return {};
      }));
      EXPECT_EQ(shown(readViewerMarks(*db, *page)), fresh) << step;
    }
  };
  // Drops the value of a result, such as a count of deleted rows, but keeps its error, so deletes
  // fit the signature of run.
  auto done = [](const auto& written) -> Status {
    if (!written) return std::unexpected(written.error());
    return {};
  };
  // One step of the test. With elsewhere set, the write goes through the other process and
  // deliver() must run before the pages are compared.
  struct Write {
    std::string what;
    std::function<Status()> run;
    bool elsewhere = false;
  };
  // The order counts, since steps build on earlier ones: the like is taken back after it is made,
  // and the unfollow removes the follow added three steps before. The last step deletes the item
  // favourite that is inserted before the first read.
  const Write writes[] = {
      {"item like", [&] { return insertVote(*db, VoteTarget::Item, VoteKind::Like, member, 5, 1, ""); }},
      {"like taken back", [&] { return done(deleteVote(*db, VoteTarget::Item, VoteKind::Like, member, 5)); }},
      {"comment dislike",
       [&] { return insertVote(*db, VoteTarget::ItemComment, VoteKind::Dislike, member, 22, 1, ""); }},
      {"article comment like",
       [&] { return insertVote(*db, VoteTarget::ArticleComment, VoteKind::Like, member, 21, 1, ""); }},
      {"favourite", [&] { return insertFavorite(*db, FavoriteTarget::Article, 7, 5, 1); }},
      {"follow", [&] { return addFollow(*db, 7, 40, 1); }},
      {"another member's like",
       [&] {
         return insertVote(*db, VoteTarget::Item, VoteKind::Dislike, {8, ""}, 5, 1, "");
       }},
      {"a like through another process",
       [&] { return insertVote(other.db(), VoteTarget::Article, VoteKind::Dislike, member, 5, 1, ""); }, true},
      {"unfollow through another process", [&] { return removeFollow(other.db(), 7, 40); }, true},
      {"a statement that names no member",
       [&] { return done(db->DeletePrepared("DELETE FROM vt_item_favorites WHERE item_id = 5")); }},
  };
  ASSERT_TRUE(insertFavorite(*db, FavoriteTarget::Item, 7, 5, 1));
  expectFresh("first read");
  for (const Write& write : writes) {
    ASSERT_TRUE(write.run()) << write.what;
    if (write.elsewhere) other.deliver();
    expectFresh(write.what);
  }

  // A member who marked more than is kept is read page by page, and right.
  exec("INSERT INTO vt_comment_likes (user_id, comment_id, created_at) SELECT 7, seq, 1 FROM seq_1000_to_4000");
  // The sequence runs from 1000 to 4000 inclusive, giving member 7 another 3001 comment likes,
  // none of them on comments 21 or 22.
  expectFresh("many marks");
  ASSERT_TRUE(insertVote(*db, VoteTarget::Item, VoteKind::Like, member, 5, 1, ""));
  expectFresh("many marks, then a like");
}

TEST_F(VoteRows, GuestAddressIsRecordedOnItemsAndTheirComments) {
  for (VoteTarget target : kTargets) {
    const bool recorded = target == VoteTarget::Item || target == VoteTarget::ItemComment;
    EXPECT_EQ(guestVotesRecordAddress(target), recorded);
  }
  const std::string first(20, 'a'), second(20, 'b');
  ASSERT_TRUE(insertVote(*db, VoteTarget::Item, VoteKind::Like, {0, first}, 5, 1000, "10.0.0.9"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_item_like_guests WHERE ip = '10.0.0.9'"), 1);
  // The first case finds the vote, and the others change one input each. The vote was made at
  // 1000, so 999 finds it and 1000 does not: the start of the window is itself excluded.
  struct Case {
    std::string ownKey, ip;
    int64_t since;
    bool used;
  } cases[] = {
      {second, "10.0.0.9", 999, true},
      {first, "10.0.0.9", 999, false},    // the guest's own vote
      {second, "10.0.0.8", 999, false},   // another address
      {second, "10.0.0.9", 1000, false},  // before the window
  };
  for (const Case& c : cases) {
    auto used = addressVotedSince(*db, VoteTarget::Item, VoteKind::Like, c.ip, c.ownKey, 5, c.since);
    ASSERT_TRUE(used);
    EXPECT_EQ(*used, c.used) << c.ownKey.substr(0, 1) << " " << c.ip << " " << c.since;
  }
}

// Both kinds get a member and a guest vote on comment 40 and a member vote on 41, six rows in all.
// Deleting the votes on 40 takes four and leaves two.
TEST_F(VoteRows, CommentVotesGoWithTheComment) {
  for (VoteKind kind : {VoteKind::Like, VoteKind::Dislike}) {
    ASSERT_TRUE(insertVote(*db, VoteTarget::ItemComment, kind, {3, ""}, 40, 1, ""));
    ASSERT_TRUE(insertVote(*db, VoteTarget::ItemComment, kind, {0, std::string(20, 'g')}, 40, 1, "ip"));
    ASSERT_TRUE(insertVote(*db, VoteTarget::ItemComment, kind, {3, ""}, 41, 1, ""));
  }
  ASSERT_TRUE(deleteAllVotesOn(*db, VoteTarget::ItemComment, 40));
  EXPECT_EQ(count("SELECT (SELECT COUNT(*) FROM vt_comment_likes) + (SELECT COUNT(*) FROM vt_comment_dislikes) + "
                  "(SELECT COUNT(*) FROM vt_comment_like_guests) + (SELECT COUNT(*) FROM vt_comment_dislike_guests)"),
            2);
}

TEST_F(VoteRows, FavoritesPerTarget) {
  for (FavoriteTarget target : {FavoriteTarget::Item, FavoriteTarget::Article}) {
    SCOPED_TRACE(static_cast<int>(target));
    for (int64_t id : {1, 2, 3}) ASSERT_TRUE(insertFavorite(*db, target, 9, id, 100 + id));
    ASSERT_TRUE(insertFavorite(*db, target, 8, 1, 100));
    EXPECT_FALSE(insertFavorite(*db, target, 9, 1, 200)) << "one row per member and target";
    const MarkRows held = favoriteMarkRows(target, 9, 2, 1);
    // favoriteMarkRows hands back a statement and its arguments, which are run here. The outer
    // result tells whether the query worked, the inner optional whether a row was found.
    auto row = db->GetRowPrepared(held.sql, held.args);
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->has_value());
    auto total = countFavorites(*db, target, 9);
    ASSERT_TRUE(total);
    EXPECT_EQ(*total, 3);
    // 99 is not a favourite of this member, so it is passed over without an error and the count is
    // 2, not 3.
    const int64_t some[] = {1, 3, 99};
    auto removed = deleteFavorites(*db, target, 9, some);
    ASSERT_TRUE(removed);
    EXPECT_EQ(*removed, 2);
    const int64_t one[] = {2};
    removed = deleteFavorites(*db, target, 9, one);
    ASSERT_TRUE(removed);
    EXPECT_EQ(*removed, 1);
    total = countFavorites(*db, target, 8);
    ASSERT_TRUE(total);
    EXPECT_EQ(*total, 1) << "another member's favourites stay";
  }
}

// The table is renamed so that reads of it fail, and gets its name back before anything is
// checked, so later tests find it in place. A missing table must come back as an error, not as "no
// vote".
TEST_F(VoteRows, AFailedStatementIsAnError) {
  exec("RENAME TABLE vt_item_likes TO vt_item_likes_away");
  auto held = hasVote(*db, VoteTarget::Item, VoteKind::Like, {1, ""}, 1);
  auto flags = readVoteFlags(*db, VoteTarget::Item, {1, ""}, 1);
  auto voted = voteFlagsOnTargets(*db, VoteTarget::Item, {1, ""}, {1});
  exec("RENAME TABLE vt_item_likes_away TO vt_item_likes");
  EXPECT_FALSE(held);
  EXPECT_FALSE(flags);
  EXPECT_FALSE(voted);
}

}  // namespace
}  // namespace vt::stores

#include "services/votes/vote_toggle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "services/votes/favorite_toggle.h"
#include "stores/comments/comment_scores.h"
#include "stores/store_fixture.h"
#include "stores/votes/item_vote_counts.h"
#include "support/eventually.h"

namespace vt::services {

using namespace db;

namespace {

class VoteToggle : public test::StoreTest {
 protected:
  // Rivals queue for one target's row, and a process stopped while one holds it keeps the others
  // waiting: their waits end by the test's limit, not the site's few seconds.
  VoteToggle() { lockWaitSeconds = static_cast<unsigned>(test::kWaitLimit.count()); }

  void SetUp() override {
    StoreTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    emptyTables({"vt_item_likes", "vt_item_dislikes", "vt_item_like_guests", "vt_item_dislike_guests",
                 "vt_article_comment_likes", "vt_article_comment_dislikes", "vt_article_comment_like_guests",
                 "vt_article_comment_dislike_guests", "vt_item_favorites"});
  }

  // Standing votes of other members, so that a figure taken down twice shows above its floor of 0.
  void seedStandingVotes(VoteTarget target, VoteOperation::Adjust adjust, int64_t targetID) {
    for (int64_t user = 100; user < 104; ++user) {
      for (VoteKind kind : {VoteKind::Like, VoteKind::Dislike}) {
        ASSERT_TRUE(
            stores::insertVote(*db, target, kind, {user + (kind == VoteKind::Like ? 0 : 10), ""}, targetID, 1, ""));
        ASSERT_TRUE(adjust(*db, targetID, kind, true));
      }
    }
  }

  // Several requests at once, each toggling a random vote of one of two shared voters, so that
  // rivals often meet on the same row. After each request its thread counts the voters holding
  // both votes (`bothSQL`, one statement, so one moment of the committed rows): none at any time.
  void toggleConcurrently(const VoteOperation& like, const VoteOperation& dislike, int64_t targetID,
                          const std::string& bothSQL) {
    std::atomic<int> unanswered{0}, heldBoth{0};
    std::mutex firstUnansweredMutex;
    std::string firstUnanswered;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&, t] {
        std::mt19937 random(static_cast<unsigned>(t));
        for (int n = 0; n < 60; ++n) {
          const Voter voter = random() % 2 ? Voter{0, std::string(20, 'g'), ""} : Voter{1, "", ""};
          const VoteKind kind = random() % 2 ? VoteKind::Like : VoteKind::Dislike;
          Status voted = (kind == VoteKind::Like ? like : dislike).run(*db, targetID, kind, voter);
          // A request that loses the race for the same row is refused (409), never half-applied.
          if (!voted && voted.error().kind != ErrorKind::Conflict && unanswered++ == 0) {
            std::lock_guard lock(firstUnansweredMutex);
            firstUnanswered = voted.error().message;
          }
          if (count(bothSQL, {targetID, targetID}) != 0) ++heldBoth;
        }
      });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(unanswered.load(), 0) << firstUnanswered;
    EXPECT_EQ(heldBoth.load(), 0) << "a voter never holds both votes";
    EXPECT_EQ(count(bothSQL, {targetID, targetID}), 0);
  }
};

TEST_F(VoteToggle, ConcurrentItemTogglesKeepTheCountsEqualToTheRows) {
  auto item = db->InsertPrepared(
      "INSERT INTO vt_items (user_id, title, status, created_at, updated_at) VALUES (1, 'x', 2, 1, 1)");
  ASSERT_TRUE(item) << item.error().message;
  const VoteLabels labels{"cancel", "opposite", "insert", "raise"};
  // A slow step between the row and the figure keeps each vote open long enough for rivals to
  // read the same row meanwhile.
  const VoteOperation::Adjust slowAdjust = [](SqlRunner& run, int64_t id, VoteKind counter, bool up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    return stores::adjustItemVoteCount(run, id, counter, up);
  };
  const VoteOperation like(VoteTarget::Item, slowAdjust, labels);
  const VoteOperation dislike(VoteTarget::Item, slowAdjust, labels);
  seedStandingVotes(VoteTarget::Item, stores::adjustItemVoteCount, *item);
  toggleConcurrently(like, dislike, *item,
                     "SELECT (SELECT COUNT(*) FROM vt_item_likes JOIN vt_item_dislikes USING (user_id, item_id) "
                     "WHERE item_id = ?) + (SELECT COUNT(*) FROM vt_item_like_guests JOIN vt_item_dislike_guests "
                     "USING (anon_key, item_id) WHERE item_id = ?)");

  auto counts = stores::readItemVoteCounts(*db, *item);
  ASSERT_TRUE(counts && *counts);
  EXPECT_EQ((*counts)->likes, count("SELECT (SELECT COUNT(*) FROM vt_item_likes WHERE item_id = ?) + "
                                    "(SELECT COUNT(*) FROM vt_item_like_guests WHERE item_id = ?)",
                                    {*item, *item}));
  EXPECT_EQ((*counts)->dislikes, count("SELECT (SELECT COUNT(*) FROM vt_item_dislikes WHERE item_id = ?) + "
                                       "(SELECT COUNT(*) FROM vt_item_dislike_guests WHERE item_id = ?)",
                                       {*item, *item}));
}

TEST_F(VoteToggle, ConcurrentArticleCommentTogglesKeepTheCountsEqualToTheRows) {
  auto comment =
      db->InsertPrepared("INSERT INTO vt_article_comments (article_id, user_id, content) VALUES (1, 1, 'c')");
  ASSERT_TRUE(comment) << comment.error().message;
  const VoteLabels labels{"cancel", "opposite", "insert", "raise"};
  const VoteOperation like(VoteTarget::ArticleComment, stores::adjustArticleCommentVotes, labels);
  const VoteOperation dislike(VoteTarget::ArticleComment, stores::adjustArticleCommentVotes, labels);
  seedStandingVotes(VoteTarget::ArticleComment, stores::adjustArticleCommentVotes, *comment);
  toggleConcurrently(like, dislike, *comment,
                     "SELECT (SELECT COUNT(*) FROM vt_article_comment_likes JOIN vt_article_comment_dislikes "
                     "USING (user_id, comment_id) WHERE comment_id = ?) + (SELECT COUNT(*) FROM "
                     "vt_article_comment_like_guests JOIN vt_article_comment_dislike_guests USING (anon_key, "
                     "comment_id) WHERE comment_id = ?)");

  auto figures = stores::readArticleCommentFigures(*db, *comment);
  ASSERT_TRUE(figures && *figures);
  EXPECT_EQ((*figures)->likeCount,
            count("SELECT (SELECT COUNT(*) FROM vt_article_comment_likes WHERE comment_id = ?) + "
                  "(SELECT COUNT(*) FROM vt_article_comment_like_guests WHERE comment_id = ?)",
                  {*comment, *comment}));
  EXPECT_EQ((*figures)->dislikeCount,
            count("SELECT (SELECT COUNT(*) FROM vt_article_comment_dislikes WHERE comment_id = ?) + "
                  "(SELECT COUNT(*) FROM vt_article_comment_dislike_guests WHERE comment_id = ?)",
                  {*comment, *comment}));
}

// A step that fails part-way leaves neither the vote row nor a moved figure behind.
TEST_F(VoteToggle, AFailedStepRollsBackTheVote) {
  auto item = db->InsertPrepared(
      "INSERT INTO vt_items (user_id, title, status, created_at, updated_at) VALUES (1, 'x', 2, 1, 1)");
  ASSERT_TRUE(item) << item.error().message;
  const VoteOperation like(VoteTarget::Item,
                           [](SqlRunner&, int64_t, VoteKind, bool) -> Status { return fail("refused"); },
                           {"cancel", "opposite", "insert", "raise"});
  Status voted = like.run(*db, *item, VoteKind::Like, Voter{5, "", ""});
  ASSERT_FALSE(voted);
  EXPECT_EQ(voted.error().kind, ErrorKind::Internal);
  EXPECT_EQ(voted.error().message, "[vote] raise item_id=" + std::to_string(*item) + " user_id=5 err=refused")
      << "the failed step's log line";
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_item_likes WHERE item_id = ?", {*item}), 0);
}

// The log line of a failed step: "[vote] <label> <target>_id=N user_id=N err=<cause>", a guest's
// label after "guest " and its user id 0; a vote on an item's comment names the comment's id as
// "item_id", as the item votes' line does.
TEST_F(VoteToggle, AFailedStepIsLoggedWithItsTargetAndVoter) {
  const Voter member{5, "", ""};
  const Voter guest{0, "guest-key-of-the-log-line-test", "192.0.2.7"};
  struct Case {
    VoteTarget target;
    const Voter& voter;
    const char* logged;
  } cases[] = {
      {VoteTarget::Item, member, "[vote] raise item_id=7 user_id=5 err=refused"},
      {VoteTarget::Item, guest, "[vote] guest raise item_id=7 user_id=0 err=refused"},
      {VoteTarget::ItemComment, member, "[vote] raise item_id=7 user_id=5 err=refused"},
      {VoteTarget::ItemComment, guest, "[vote] guest raise item_id=7 user_id=0 err=refused"},
      {VoteTarget::Article, member, "[vote] raise article_id=7 user_id=5 err=refused"},
      {VoteTarget::ArticleComment, guest, "[vote] guest raise comment_id=7 user_id=0 err=refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logged);
    const VoteOperation like(c.target, [](SqlRunner&, int64_t, VoteKind, bool) -> Status { return fail("refused"); },
                             {"cancel", "opposite", "insert", "raise"});
    Status voted = like.run(*db, 7, VoteKind::Like, c.voter);
    ASSERT_FALSE(voted);
    EXPECT_EQ(voted.error().message, c.logged);
  }
}

TEST_F(VoteToggle, ConcurrentFavoriteTogglesNeverFail) {
  std::atomic<int> failed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int n = 0; n < 20; ++n) {
        const FavoriteAction action = (n + t) % 3 == 0 ? FavoriteAction::Add : FavoriteAction::Toggle;
        if (!applyFavorite(*db, FavoriteTarget::Item, 4, 8, action)) ++failed;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_LE(count("SELECT COUNT(*) FROM vt_item_favorites WHERE user_id = 4 AND item_id = 8"), 1);
}

// Toggles of one favourite at once, from many requests: each answers what its own write did. A
// "false" removed the row; a "true" added it or met a rival's addition, never a removal. So the
// rows removed are the "false" replies, and the row is there exactly when more were added.
TEST_F(VoteToggle, RacingTogglesAnswerWhatTheyDid) {
  exec("DROP TABLE IF EXISTS vt_test_favorite_writes");
  exec("CREATE TABLE vt_test_favorite_writes (added INT NOT NULL, removed INT NOT NULL)");
  exec("INSERT INTO vt_test_favorite_writes VALUES (0, 0)");
  for (const char* change : {"INSERT", "DELETE"}) {
    const std::string column = std::string(change) == "INSERT" ? "added" : "removed";
    exec("CREATE TRIGGER vt_test_favorite_" + column + " AFTER " + change +
         " ON vt_item_favorites FOR EACH ROW UPDATE vt_test_favorite_writes SET " + column + " = " + column + " + 1");
  }
  constexpr int kRounds = 25, kRivals = 6;
  std::atomic<int> favorite{0}, notFavorite{0}, failed{0};
  for (int round = 0; round < kRounds; ++round) {
    std::latch start(kRivals);
    std::vector<std::thread> rivals;
    for (int t = 0; t < kRivals; ++t) {
      rivals.emplace_back([&] {
        start.arrive_and_wait();
        auto now = applyFavorite(*db, FavoriteTarget::Item, 4, 8, FavoriteAction::Toggle);
        ++(!now ? failed : *now ? favorite : notFavorite);
      });
    }
    for (std::thread& t : rivals) t.join();
  }
  exec("DROP TRIGGER vt_test_favorite_added");
  exec("DROP TRIGGER vt_test_favorite_removed");
  const int64_t added = count("SELECT added FROM vt_test_favorite_writes");
  const int64_t removed = count("SELECT removed FROM vt_test_favorite_writes");
  exec("DROP TABLE vt_test_favorite_writes");
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(favorite + notFavorite, kRounds * kRivals);
  EXPECT_EQ(removed, notFavorite.load());
  EXPECT_LE(added, favorite.load());
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_item_favorites WHERE user_id = 4 AND item_id = 8"), added - removed);
}

}  // namespace
}  // namespace vt::services

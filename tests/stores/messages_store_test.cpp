/*
 * Exercises the PM store against real tables of the install schema. Each test starts with the PM
 * and user tables emptied and users 1 "ann" and 2 "bob" added, then opens a thread and passes the
 * returned id to the calls under test. Results come back wrapped, so a test asserts success before
 * it reads the value.
 */
#include <gtest/gtest.h>

#include "stores/messages/pm_messages.h"
#include "stores/messages/pm_threads.h"
#include "stores/store_fixture.h"

namespace vt::stores {
namespace {

class Messages : public test::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // An ASSERT in the base SetUp, or a skip, returns from that function alone. Without this check
    // the deletes below would run through a db pointer that was never set.
    if (IsSkipped() || HasFatalFailure()) return;
    emptyTables({"vt_user_pm_threads", "vt_user_pm_messages", "vt_user_pm_reads", "vt_users"});
    addUser(1, "ann");
    addUser(2, "bob");
  }
  // Goes through count(), so a failed query adds a test failure and yields -1, which no expected
  // mark equals.
  int64_t lastRead(int64_t threadID, int64_t userID) {
    return count("SELECT last_read_message_id FROM vt_user_pm_reads WHERE thread_id = ? AND user_id = ?",
                 {threadID, userID});
  }
};

// A read mark only moves up: a late mark of an older message leaves the newer one.
TEST_F(Messages, AReadMarkNeverMovesBack) {
  auto thread = openPMThread(*db, 1, 2, 100);
  ASSERT_TRUE(thread);
  ASSERT_TRUE(markPMThreadRead(*db, *thread, 1, 5));
  ASSERT_TRUE(markPMThreadRead(*db, *thread, 1, 3));
  EXPECT_EQ(lastRead(*thread, 1), 5);
  ASSERT_TRUE(markPMThreadRead(*db, *thread, 1, 9));
  EXPECT_EQ(lastRead(*thread, 1), 9);
}

TEST_F(Messages, ThreadListCarriesThePeerTheNewestBodyAndTheUnreadCount) {
  auto thread = openPMThread(*db, 1, 2, 100);
  ASSERT_TRUE(thread);
  EXPECT_EQ(newestPMMessageID(*db, *thread).value(), 0);
  auto first = insertPMMessage(*db, *thread, 2, "hi", 100);
  ASSERT_TRUE(first);
  ASSERT_TRUE(insertPMMessage(*db, *thread, 2, "there", 101));
  ASSERT_TRUE(insertPMMessage(*db, *thread, 1, "mine", 102));
  // Marks "hi" as read, so of bob's two messages just "there" stays unread for ann.
  ASSERT_TRUE(markPMThreadRead(*db, *thread, 1, *first));

  auto entries = listPMThreadsOf(*db, 1, 10, 0);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 1u);
  const PMThreadEntry& entry = entries->front();
  EXPECT_EQ(entry.thread.peerOf(1), 2);
  EXPECT_EQ(entry.peerUsername, "bob");
  EXPECT_EQ(entry.lastBody, "mine");
  EXPECT_EQ(entry.unread, 1) << "bob's second message; ann's own never counts";
  EXPECT_EQ(countUnreadPMs(*db, 1).value(), 1);
  // Bob has marked nothing, yet his count is 1: "mine" from ann counts, his own two do not.
  EXPECT_EQ(countUnreadPMs(*db, 2).value(), 1);
  for (const auto& [user, unread] : {std::pair<int64_t, int64_t>{1, 1}, {2, 1}}) {
    auto counts = countPMThreadsOf(*db, user);
    ASSERT_TRUE(counts) << counts.error().message;
    EXPECT_EQ(counts->threads, 1);
    EXPECT_EQ(counts->unread, unread) << "the same figure as countUnreadPMs";
  }
  EXPECT_EQ(countPMMessagesBy(*db, *thread, 2).value(), 2);
  // Bob wrote at 100 and 101, and the range 100 to 101 counts one of them, so one bound is
  // exclusive.
  EXPECT_EQ(countPMMessagesByBetween(*db, *thread, 2, 100, 101).value(), 1);
}

// The pair's thread is made once: opening it again gives the same thread and changes nothing.
TEST_F(Messages, OpeningAPairsThreadAgainFindsIt) {
  auto thread = openPMThread(*db, 1, 2, 100);
  ASSERT_TRUE(thread) << thread.error().message;
  auto again = openPMThread(*db, 1, 2, 200);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(*again, *thread);
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_user_pm_threads"), 1);
  EXPECT_EQ(count("SELECT created_at FROM vt_user_pm_threads"), 100);
  auto locked = lockPMThreadByID(*db, *thread);
  // Two layers: the outer result says the statement ran, the inner one that the row was found.
  ASSERT_TRUE(locked && *locked);
  EXPECT_EQ((*locked)->peerOf(2), 1);
}

}  // namespace
}  // namespace vt::stores

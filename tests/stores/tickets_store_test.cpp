/*
 * Tests the ticket store from both sides, the member who owns a ticket and the staff who answer
 * it. Tickets are created through addTicket and moved either by the store's guarded calls or
 * directly by setStatus, then read back to compare status, assignee, times and counts. The guarded
 * calls report affected rows, so 0 means the guard did not match. Times are offsets from one fixed
 * base, which makes stamps and windows exact.
 */
#include <gtest/gtest.h>

#include "stores/store_fixture.h"
#include "stores/tickets/ticket_reads.h"
#include "stores/tickets/ticket_writes.h"

namespace vt::stores {
namespace {

// The three accounts are inserted with the same role, so nothing here depends on the role of
// kStaff. Which side a reply belongs to comes from the bool passed to insertTicketReply.
constexpr int64_t kOwner = 2;
constexpr int64_t kOtherMember = 3;
constexpr int64_t kStaff = 1;
constexpr int64_t kTicketNow = 1700000000;

class TicketStoreTest : public test::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    emptyTables({"vt_tickets", "vt_ticket_replies", "vt_users"});
    addUser(kStaff, "boss");
    addUser(kOwner, "owner");
    addUser(kOtherMember, "other");
  }

  // The static serial runs on across tests in the process, so no two tickets made here share a
  // number. Returns 0 after recording a failure.
  int64_t addTicket(int64_t userID, int64_t createdAt = kTicketNow, const std::string& title = "Printer") {
    static int serial = 0;
    auto id = insertTicket(*db, {.ticketNo = "T" + std::to_string(++serial),
                                 .userID = userID,
                                 .category = "technical",
                                 .title = title,
                                 .content = "It does not print.",
                                 .priority = TicketPriority::High,
                                 .createdAt = createdAt});
    EXPECT_TRUE(id) << id.error().message;
    return id.value_or(0);
  }
  // Reads through findTicket, which has no owner condition. A failed or empty lookup is recorded
  // as a failure, and the value 0 is returned so that nothing empty is dereferenced.
  TicketStatus statusOf(int64_t id) {
    auto t = findTicket(*db, id);
    EXPECT_TRUE(t && *t);
    return t && *t ? (*t)->ticket.status : TicketStatus{0};
  }
  // Writes the column directly, past the guards of the store's own moves, so a test can put a
  // ticket in whichever state it needs. The assignee and the update time stay as they were.
  void setStatus(int64_t id, TicketStatus status) {
    exec("UPDATE vt_tickets SET status = ? WHERE id = ?", {static_cast<int64_t>(status), id});
  }
};

TEST_F(TicketStoreTest, OnlyTheOwnerFindsAndClosesATicket) {
  const int64_t id = addTicket(kOwner);
  auto mine = findMemberTicket(*db, id, kOwner);
  ASSERT_TRUE(mine && *mine);
  EXPECT_EQ((*mine)->title, "Printer");
  EXPECT_EQ((*mine)->status, TicketStatus::Pending);
  EXPECT_EQ((*mine)->priority, TicketPriority::High);
  EXPECT_EQ((*mine)->createdAt, kTicketNow);
  EXPECT_EQ((*mine)->updatedAt, kTicketNow);

  // Another member's ticket reads as a successful lookup with no row, the same answer as for an id
  // that does not exist.
  auto theirs = findMemberTicket(*db, id, kOtherMember);
  ASSERT_TRUE(theirs);
  EXPECT_FALSE(*theirs);

  // value_or(-1) keeps a failed statement apart from one that ran and changed 0 rows.
  EXPECT_EQ(closeMemberTicket(*db, id, kOtherMember, kTicketNow + 5).value_or(-1), 0);
  EXPECT_EQ(statusOf(id), TicketStatus::Pending);
  EXPECT_EQ(closeMemberTicket(*db, id, kOwner, kTicketNow + 5).value_or(-1), 1);
  EXPECT_EQ(statusOf(id), TicketStatus::Closed);
  EXPECT_EQ(closeMemberTicket(*db, id, kOwner, kTicketNow + 9).value_or(-1), 0) << "already closed";
  // The refused second close at +9 must not touch the row, so the stamp from +5 remains.
  EXPECT_EQ((*findMemberTicket(*db, id, kOwner))->updatedAt, kTicketNow + 5);
}

TEST_F(TicketStoreTest, StatusMovesNameTheStatusTheyLeave) {
  const int64_t id = addTicket(kOwner);
  // Staff answering a pending ticket takes it on; a second answer does not take it over.
  EXPECT_EQ(claimPendingTicket(*db, id, kStaff).value_or(-1), 1);
  EXPECT_EQ(statusOf(id), TicketStatus::Processing);
  // The ticket has left the pending state, so the claim for 77 matches no row and kStaff stays
  // assigned.
  EXPECT_EQ(claimPendingTicket(*db, id, 77).value_or(-1), 0);
  EXPECT_EQ((*findTicket(*db, id))->ticket.adminID, kStaff);

  // Only a resolved ticket is reopened by the member's reply.
  for (TicketStatus from : {TicketStatus::Pending, TicketStatus::Processing, TicketStatus::Closed}) {
    // The loop sets the status directly and expects 0 rows and the same status afterwards, which
    // shows the reopening is bound to the resolved state.
    setStatus(id, from);
    EXPECT_EQ(reopenResolvedTicket(*db, id).value_or(-1), 0);
    EXPECT_EQ(statusOf(id), from);
  }
  setStatus(id, TicketStatus::Resolved);
  EXPECT_EQ(reopenResolvedTicket(*db, id).value_or(-1), 1);
  EXPECT_EQ(statusOf(id), TicketStatus::Processing);

  // The staff's own status change to "in process" assigns the ticket.
  ASSERT_TRUE(setTicketStatus(*db, id, TicketStatus::Processing, 42, kTicketNow + 1));
  EXPECT_EQ((*findTicket(*db, id))->ticket.adminID, 42);
  // Passes 43 as the acting staff id. The update time moves on, but the assignee stays 42 because
  // the new status is not Processing.
  ASSERT_TRUE(setTicketStatus(*db, id, TicketStatus::Resolved, 43, kTicketNow + 2));
  auto after = findTicket(*db, id);
  EXPECT_EQ((*after)->ticket.adminID, 42) << "other statuses keep the assignee";
  EXPECT_EQ((*after)->ticket.updatedAt, kTicketNow + 2);
}

TEST_F(TicketStoreTest, UnreadRepliesAreCountedPerSide) {
  const int64_t open = addTicket(kOwner);
  const int64_t closed = addTicket(kOwner);
  ASSERT_TRUE(insertTicketReply(*db, open, kStaff, "Try again", true, kTicketNow + 1));
  ASSERT_TRUE(insertTicketReply(*db, open, kOwner, "Still broken", false, kTicketNow + 2));
  ASSERT_TRUE(insertTicketReply(*db, closed, kStaff, "Done", true, kTicketNow + 3));
  ASSERT_TRUE(noteTicketReply(*db, open, kOwner, kTicketNow + 2));
  setStatus(closed, TicketStatus::Closed);

  // The owner has two unread staff replies, one on each ticket. The one on the closed ticket drops
  // out of this total, leaving 1, while the per-ticket count below still reports it.
  EXPECT_EQ(countMemberUnreadStaffReplies(*db, kOwner).value_or(-1), 1) << "closed tickets do not count";
  EXPECT_EQ(countMemberUnreadStaffReplies(*db, kOtherMember).value_or(-1), 0);
  EXPECT_EQ(countUnreadStaffReplies(*db, closed).value_or(-1), 1);
  EXPECT_EQ(countUnreadMemberReplies(*db).value_or(-1), 1);

  auto listed = listMemberTickets(*db, kOwner, {}, 1, 10);
  ASSERT_TRUE(listed) << listed.error().message;
  ASSERT_EQ(listed->size(), 2u);
  // Both tickets have the same creation time, so the entry is picked by id and not by position.
  const TicketListEntry& entry = (*listed)[0].ticket.id == open ? (*listed)[0] : (*listed)[1];
  EXPECT_EQ(entry.replyCount, 2);
  EXPECT_EQ(entry.unreadReplies, 1) << "the staff's replies, on the member's list";
  EXPECT_EQ(entry.ticket.lastReplyAt, kTicketNow + 2);

  // The flag selects whose replies are marked. True marks the one from staff on this ticket; the
  // member's "Still broken" stays unread for the desk.
  EXPECT_EQ(markTicketRepliesRead(*db, open, true, kTicketNow + 5).value_or(-1), 1);
  EXPECT_EQ(countMemberUnreadStaffReplies(*db, kOwner).value_or(-1), 0);
  EXPECT_EQ(countUnreadMemberReplies(*db).value_or(-1), 1) << "the member's side is untouched";

  auto replies = listTicketReplies(*db, open);
  ASSERT_TRUE(replies);
  ASSERT_EQ(replies->size(), 2u);
  // Replies are listed oldest first: the staff's from +1, then the member's from +2.
  EXPECT_TRUE((*replies)[0].fromStaff);
  EXPECT_EQ((*replies)[0].authorName.value_or(""), "boss");
  EXPECT_EQ((*replies)[1].content, "Still broken");
}

TEST_F(TicketStoreTest, ListsFilterAndSearch) {
  const int64_t printer = addTicket(kOwner, kTicketNow, "Printer");
  addTicket(kOwner, kTicketNow + 10, "Scanner");
  addTicket(kOtherMember, kTicketNow + 20, "Printer too");
  setStatus(printer, TicketStatus::Resolved);

  EXPECT_EQ(countMemberTickets(*db, kOwner, {}).value_or(-1), 2);
  // Status 3 finds the one ticket set to Resolved above; the owner's other ticket is still
  // pending.
  EXPECT_EQ(countMemberTickets(*db, kOwner, {.status = 3, .category = ""}).value_or(-1), 1);
  EXPECT_EQ(countMemberTickets(*db, kOwner, {.status = 0, .category = "billing"}).value_or(-1), 0);

  // Desk queries span members: "Printer" matches the titles of one ticket from each of the two.
  const DeskTicketQuery byTitle{.keyword = "Printer", .filter = {}};
  EXPECT_EQ(countDeskTickets(*db, byTitle).value_or(-1), 2);
  // The same keyword field also matches the owner's name, since no title contains "other".
  const DeskTicketQuery byOwner{.keyword = "other", .filter = {}};
  auto found = listDeskTickets(*db, byOwner, 1, 20);
  ASSERT_TRUE(found);
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ((*found)[0].ownerName, "other");
  EXPECT_EQ((*found)[0].ticket.title, "Printer too");

  // Page 2 with one row per page skips the newer "Scanner" and returns "Printer".
  auto page2 = listMemberTickets(*db, kOwner, {}, 2, 1);
  ASSERT_TRUE(page2);
  ASSERT_EQ(page2->size(), 1u);
  EXPECT_EQ((*page2)[0].ticket.id, printer) << "newest first";

  // Tickets were created at +0, +10 and +20, and the range +0 to +20 counts two, so one bound is
  // exclusive. Adjoining ranges then do not count a ticket twice.
  EXPECT_EQ(countTicketsCreatedBetween(*db, kTicketNow, kTicketNow + 20).value_or(-1), 2);
  EXPECT_EQ(countOpenTickets(*db).value_or(-1), 2);
  EXPECT_EQ(countPendingTickets(*db).value_or(-1), 2);
}

TEST_F(TicketStoreTest, RecentCountsUseTheirWindows) {
  // The ages are 10, 1800, 7200 and 90000 seconds. An hour (3600) holds the first two and a day
  // (86400) the first three; the interval of 30 holds the first alone. The windows overlap, so a
  // ticket counted in a short one is counted in the longer ones too.
  addTicket(kOwner, kTicketNow - 10);
  addTicket(kOwner, kTicketNow - 1800);
  addTicket(kOwner, kTicketNow - 7200);
  addTicket(kOwner, kTicketNow - 90000);
  auto recent = countRecentMemberTickets(*db, kOwner, kTicketNow, 30);
  ASSERT_TRUE(recent) << recent.error().message;
  EXPECT_EQ(recent->withinInterval, 1);
  EXPECT_EQ(recent->withinHour, 2);
  EXPECT_EQ(recent->withinDay, 3);
}

TEST_F(TicketStoreTest, AFailedStatementIsAnErrorNotAnEmptyAnswer) {
  addTicket(kOwner);
  exec("RENAME TABLE vt_ticket_replies TO vt_ticket_replies_away");
  auto listed = listMemberTickets(*db, kOwner, {}, 1, 10);
  auto unread = countUnreadMemberReplies(*db);
  // The table is put back before the checks. The list fails along with the unread count because it
  // takes its reply figures from that table.
  exec("RENAME TABLE vt_ticket_replies_away TO vt_ticket_replies");
  EXPECT_FALSE(listed);
  EXPECT_FALSE(unread);
}

}  // namespace
}  // namespace vt::stores

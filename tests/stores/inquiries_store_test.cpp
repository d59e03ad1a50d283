/*
 * Stores inquiries from guests and members and reads them back as rate counts, single records,
 * filtered totals and pages. A helper inserts an inquiry with a chosen sender, address and time,
 * and fixed times around one constant make each window's result predictable. User 2 is the one
 * account present, so other user ids stand for a guest or a vanished member.
 */
#include <gtest/gtest.h>

#include "stores/inquiries/inquiry_store.h"
#include "stores/store_fixture.h"

namespace vt::stores {
namespace {

constexpr int64_t kInquiryNow = 1700000000;

class InquiryStoreTest : public test::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    emptyTables({"vt_source_inquiries", "vt_users"});
    addUser(2, "member");
  }
  int64_t add(int64_t userID, const std::string& ip, int64_t at, const std::string& contact = "me@example.test") {
    auto id = insertInquiry(*db, {.userID = userID,
                                  .contact = contact,
                                  .description = "Looking for a ledger application",
                                  .ip = ip,
                                  .userAgent = "agent",
                                  .createdAt = at});
    // An ASSERT cannot be used in a function that returns a value, so a failed insert is reported
    // here and the caller gets 0.
    EXPECT_TRUE(id) << id.error().message;
    return id.value_or(0);
  }
};

TEST_F(InquiryStoreTest, GuestsAreCountedByAddressAndMembersById) {
  add(0, "10.0.0.1", kInquiryNow - 20);
  add(0, "10.0.0.1", kInquiryNow - 4000);
  add(0, "10.0.0.2", kInquiryNow - 5);
  add(2, "10.0.0.1", kInquiryNow - 5);
  // Of the four rows, the guest at -20 and the member at -5 share this address and fall within 60
  // seconds. The row at -4000 is past the hour but within the day, giving 2, 2 and 3.
  auto guest = countRecentGuestInquiries(*db, "10.0.0.1", kInquiryNow, 60);
  ASSERT_TRUE(guest);
  EXPECT_EQ(guest->withinInterval, 2) << "the member's row shares the address";
  EXPECT_EQ(guest->withinHour, 2);
  EXPECT_EQ(guest->withinDay, 3);
  auto member = countRecentMemberInquiries(*db, 2, kInquiryNow, 30);
  ASSERT_TRUE(member);
  EXPECT_EQ(member->withinInterval, 1);
  EXPECT_EQ(member->withinDay, 1);
}

TEST_F(InquiryStoreTest, ListFindAndStatus) {
  const int64_t guest = add(0, "10.0.0.1", kInquiryNow, "qq 12345");
  const int64_t member = add(2, "10.0.0.2", kInquiryNow + 1);
  // No user 9 is ever added, so this inquiry points at a missing account.
  const int64_t gone = add(9, "10.0.0.3", kInquiryNow + 2);

  auto found = findInquiry(*db, guest);
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->contact, "qq 12345");
  EXPECT_EQ((*found)->status, InquiryStatus::Pending);
  EXPECT_FALSE((*found)->userName);
  EXPECT_EQ((*findInquiry(*db, member))->userName.value_or(""), "member");
  EXPECT_FALSE((*findInquiry(*db, gone))->userName) << "a member who no longer exists";
  EXPECT_FALSE(*findInquiry(*db, gone + 100));

  ASSERT_TRUE(setInquiryStatus(*db, member, InquiryStatus::FollowingUp));
  // All three start as pending and one has just moved on, leaving two.
  EXPECT_EQ(countPendingInquiries(*db).value_or(-1), 2);
  EXPECT_EQ(countInquiries(*db, {.keyword = "", .status = 2}).value_or(-1), 1);
  EXPECT_EQ(countInquiries(*db, {.keyword = "12345", .status = std::nullopt}).value_or(-1), 1);
  auto listed = listInquiries(*db, {}, 1, 2);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].id, gone) << "newest first";
  // The end is excluded: the inquiry created at exactly kInquiryNow + 2 is not counted.
  EXPECT_EQ(countInquiriesCreatedBetween(*db, kInquiryNow, kInquiryNow + 2).value_or(-1), 2);
}

}  // namespace
}  // namespace vt::stores

// The announcement store on the install schema: a record written and read back whole, the
// lists' filters, and failing statements reported as errors.
#include <gtest/gtest.h>

#include "db/database.h"
#include "store_fixture.h"
#include "stores/announcements/announcement_reads.h"
#include "stores/announcements/announcement_writes.h"

namespace vt::stores {
namespace {

// Starts each test with an empty announcements table, which is what lets the tests expect exact
// counts.
class AnnouncementRecordsTest : public test::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it has to be
    // checked here before the database is used.
    if (IsSkipped() || HasFatalFailure()) return;
    emptyTables({"vt_announcements"});
  }
};

// Follows one record from insert through update to delete, so each step depends on the one before.
TEST_F(AnnouncementRecordsTest, WrittenAndReadBack) {
  AnnouncementFields fields{.showInNav = true,
                            .navTextColor = "#abc",
                            .sortOrder = 3,
                            .status = AnnouncementStatus::Published,
                            .title = " Title ",
                            .body = "<p>body</p>",
                            .publishedAt = 100};
  // The 7 and the 50 come back below as createdBy and createdAt.
  auto id = insertAnnouncement(*db, fields, 7, 50);
  ASSERT_TRUE(id) << id.error().message;
  auto stored = readAnnouncement(*db, *id).value();
  ASSERT_TRUE(stored);
  // The outer spaces are part of the check: the store keeps the title as given, untrimmed.
  EXPECT_EQ(stored->fields.title, " Title ");
  EXPECT_EQ(stored->fields.body, "<p>body</p>");
  EXPECT_EQ(stored->fields.status, AnnouncementStatus::Published);
  EXPECT_TRUE(stored->fields.showInNav);
  EXPECT_EQ(stored->createdBy, 7);
  EXPECT_EQ(stored->createdAt, 50);

  fields.status = AnnouncementStatus::Draft;
  fields.showInNav = false;
  ASSERT_TRUE(updateAnnouncement(*db, *id, fields, 60));
  EXPECT_FALSE(readPublishedAnnouncement(*db, *id).value()) << "a draft is not public";
  EXPECT_EQ(readAnnouncement(*db, *id).value()->updatedAt, 60);
  EXPECT_TRUE(listNavAnnouncements(*db, 8).value().empty());
  EXPECT_EQ(countPublishedAnnouncements(*db).value(), 0);
  // The draft is gone from the public reads above, but the unfiltered count and list still hold
  // it.
  EXPECT_EQ(countAnnouncements(*db).value(), 1);
  ASSERT_EQ(listAnnouncements(*db, 10, 0).value().size(), 1u);

  ASSERT_TRUE(deleteAnnouncement(*db, *id));
  // value() needs a successful read, so this is an empty answer for a deleted record, not an
  // error.
  EXPECT_FALSE(readAnnouncement(*db, *id).value());
}

TEST_F(AnnouncementRecordsTest, AFailingStatementIsAnError) {
  // The checks up to the rename back are EXPECTs, so a failing one does not end the test with the
  // table still away.
  ASSERT_TRUE(db->UpdatePrepared("RENAME TABLE vt_announcements TO vt_announcements_away"));
  EXPECT_FALSE(listNavAnnouncements(*db, 8));
  EXPECT_FALSE(countPublishedAnnouncements(*db));
  EXPECT_FALSE(listPublishedAnnouncements(*db, 8, 0));
  EXPECT_FALSE(readAnnouncement(*db, 1));
  EXPECT_FALSE(insertAnnouncement(*db, AnnouncementFields{}, 1, 1));
  EXPECT_FALSE(deleteAnnouncement(*db, 1));
  ASSERT_TRUE(db->UpdatePrepared("RENAME TABLE vt_announcements_away TO vt_announcements"));
}

}  // namespace
}  // namespace vt::stores

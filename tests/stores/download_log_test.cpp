/*
 * Checks that the download log can tell who fetched an item and when, and that it counts downloads
 * by time window and by day. Rows are written through logDownload() with fixed times, so the edges
 * of a window can be tested to the second.
 */
#include "stores/items/download_log.h"

#include <gtest/gtest.h>

#include "stores/store_fixture.h"

namespace vt::stores {
namespace {

class DownloadLog : public test::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    emptyTables({"vt_download_logs"});
  }
};

// A member is known by account, a guest by address; a member's row never stands for a guest's.
TEST_F(DownloadLog, MembersAndGuestsAreToldApart) {
  ASSERT_TRUE(logDownload(*db, 7, 3, "10.0.0.1", 1000));
  ASSERT_TRUE(logDownload(*db, 7, std::nullopt, "10.0.0.2", 1000));
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_download_logs WHERE user_id IS NULL"), 1);

  // The queries run while this array is built; the loop only judges them. The time bound is
  // strict: a download logged at 1000 is found after 999 but not after 1000.
  const struct {
    const char* name;
    Result<bool> found;
    bool expected;
  } cases[] = {
      {"the member", memberDownloadedAfter(*db, 7, 3, 999), true},
      {"the member, at the window's edge", memberDownloadedAfter(*db, 7, 3, 1000), false},
      {"the member, another item", memberDownloadedAfter(*db, 8, 3, 0), false},
      {"another member", memberDownloadedAfter(*db, 7, 4, 0), false},
      {"the guest", guestDownloadedAfter(*db, 7, "10.0.0.2", 999), true},
      {"the member's address as a guest", guestDownloadedAfter(*db, 7, "10.0.0.1", 0), false},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(c.found) << c.name;
    EXPECT_EQ(*c.found, c.expected) << c.name;
  }
}

TEST_F(DownloadLog, CountsByWindowAndDay) {
  for (int64_t at : {100, 200, 86400 + 100}) ASSERT_TRUE(logDownload(*db, 1, std::nullopt, "ip", at));
  // This bound includes its start: of 100, 200 and 86500, the last two count.
  EXPECT_EQ(countDownloadsSince(*db, 200).value(), 2);
  EXPECT_EQ(countDownloadsBetween(*db, 100, 200).value(), 1) << "the end is not included";
  // The range covers all three rows, and only their sum is checked, not how they split into days.
  auto days = countDownloadsPerDay(*db, 0, 86400 * 2);
  ASSERT_TRUE(days);
  int64_t total = 0;
  for (const DayCount& day : *days) total += day.count;
  EXPECT_EQ(total, 3);

  // The table is put back before anything is asserted, so later tests still find it.
  exec("RENAME TABLE vt_download_logs TO vt_download_logs_away");
  auto logged = logDownload(*db, 1, std::nullopt, "ip", 1);
  auto since = countDownloadsSince(*db, 0);
  auto seen = memberDownloadedAfter(*db, 1, 1, 0);
  exec("RENAME TABLE vt_download_logs_away TO vt_download_logs");
  EXPECT_FALSE(logged);
  EXPECT_FALSE(since);
  EXPECT_FALSE(seen);
}

}  // namespace
}  // namespace vt::stores

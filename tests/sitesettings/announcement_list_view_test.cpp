// The public announcement list's pager links.
#include <gtest/gtest.h>

#include "sitesettings/announcement_pages.h"

namespace vt::sitesettings {
namespace {

// The rows are written in terms of the page size, so they hold if it changes. A next page exists
// when page times size is below the total: for page 2 of 2 * per + 1 rows, 2 * per is smaller, so
// next is 3. A total of exactly per gives none.
TEST(AnnouncementListView, PreviousAndNextPagesAreZeroWhereThereIsNone) {
  const int64_t per = kAnnouncementsPerPage;
  const struct {
    int64_t page, total, prev, next;
  } cases[] = {{1, 0, 0, 0}, {1, per, 0, 0}, {1, per + 1, 0, 2}, {2, 2 * per + 1, 1, 3}, {3, 2 * per + 1, 2, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.page << "/" << c.total);
    Map data = announcementListData({.page = c.page, .total = c.total});
    EXPECT_EQ(data.at("AnnouncementPrevPage"), Value(c.prev));
    EXPECT_EQ(data.at("AnnouncementNextPage"), Value(c.next));
    EXPECT_FALSE(data.contains("FlashError"));
  }
  Map notice = announcementListData({.paged = false, .flashError = "gone"});
  EXPECT_FALSE(notice.contains("AnnouncementNextPage")) << "no pager under a missing announcement's notice";
  EXPECT_EQ(notice.at("FlashError"), Value("gone"));
}

}  // namespace
}  // namespace vt::sitesettings

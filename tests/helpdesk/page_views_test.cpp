// The support desk's page conversions where they hold a rule: the member's list without the
// desk's tables, and the desk lists' pager.
#include <gtest/gtest.h>

#include "core/i18n/translate.h"
#include "helpdesk/desk_pager.h"
#include "helpdesk/user_tickets_page_view.h"

namespace vt::helpdesk {

using namespace vt::core;

namespace {

// A view with no unread count given stands for missing tables: it yields the tip and a count of 0.
// Once a count is set the tip is an empty string, but its key is still in the map.
TEST(HelpdeskPageViews, MemberListShowsTheTipOnlyWithoutTheTables) {
  UserTicketsPageView missing;
  Map tip = userTicketsPageData(missing);
  EXPECT_EQ(tip.at("TableMissingTip"), Value(T("ticket_err_table_missing")));
  EXPECT_EQ(tip.at("UnreadCount"), Value(int64_t{0}));

  UserTicketsPageView counted{.unreadCount = 3};
  Map data = userTicketsPageData(counted);
  EXPECT_EQ(data.at("TableMissingTip"), Value(""));
  EXPECT_EQ(data.at("UnreadCount"), Value(int64_t{3}));
}

// With 20 rows a page, the page count is the total divided by 20 and rounded up, but at least 1:
// totals of 0 and 20 give 1, 21 gives 2 and 41 gives 3. A link is empty where there is no
// neighbouring page, and it carries the filters along.
TEST(HelpdeskPageViews, DeskPagerHasOnePageAtLeastAndLinksOnlyWithin) {
  http::Values filters;
  filters.add("keyword", "x");
  const struct {
    int64_t page, total, totalPages;
    const char* prev;
    const char* next;
  } cases[] = {{1, 0, 1, "", ""},
               {1, 20, 1, "", ""},
               {1, 21, 2, "", "/admin/tickets?keyword=x&page=2"},
               {2, 41, 3, "/admin/tickets?keyword=x&page=1", "/admin/tickets?keyword=x&page=3"},
               {3, 41, 3, "/admin/tickets?keyword=x&page=2", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.page) + "/" + std::to_string(c.total));
    DeskPager pager = deskPager("/admin/tickets", filters, c.page, c.total, 20);
    EXPECT_EQ(pager.totalPages, c.totalPages);
    EXPECT_EQ(pager.prevURL, c.prev);
    EXPECT_EQ(pager.nextURL, c.next);
    Map data;
    // putDeskPager must pass on the page size and the total as given, not only the links.
    putDeskPager(data, pager);
    EXPECT_EQ(data.at("PageSize"), Value(int64_t{20}));
    EXPECT_EQ(data.at("Total"), Value(c.total));
  }
}

}  // namespace
}  // namespace vt::helpdesk

/*
 * Checks the pager of the user's list pages, from the page number in the query to the links and
 * the template fields. The number read from the query is the current page handed to
 * userCenterPagination, which derives the page count from the total and the page size.
 */
#include <gtest/gtest.h>

#include "core/view/list_pager.h"

namespace vt::core {
namespace {

http::Request withQuery(const std::string& query) {
  http::Request req;
  req.rawQuery = query;
  return req;
}

TEST(UserCenterPager, PageNumberFromTheQuery) {
  struct Case {
    const char* query;
    // Anything that is not a whole number of at least 1 reads as page 1, including a number too
    // large for int64_t. Escaped spaces around the digits are allowed, and the first of two page
    // values wins.
    int64_t page;
  } cases[] = {{"page=3", 3},       {"page=%203%20", 3}, {"page=0", 1}, {"page=-2", 1},
               {"page=two", 1},     {"page=3x", 1},      {"", 1},       {"page=99999999999999999999", 1},
               {"page=4&page=9", 4}};
  for (const Case& c : cases) EXPECT_EQ(userCenterListPage(withQuery(c.query)), c.page) << c.query;
}

TEST(UserCenterPager, LinksKeepEveryValueAndPageOneOnThePreviousLink) {
  http::Values values;
  values.add("type", "2");
  values.add("status", "4");
  values.add("page", "7");
  UserCenterPager pager = userCenterPagination("/user/items", values, 2, 25, 10);
  // 25 entries at 10 a page need three pages, the last one holding five.
  EXPECT_EQ(pager.totalPages, 3);
  EXPECT_EQ(pager.urlPrev, "/user/items?page=1&status=4&type=2");
  EXPECT_EQ(pager.urlNext, "/user/items?page=3&status=4&type=2");
  ASSERT_EQ(pager.pageNav.size(), 3u);
  EXPECT_EQ(pager.pageNav[0]["url"].asString(), "/user/items?status=4&type=2") << "the numbered page 1 has no page";

  UserCenterPager last = userCenterPagination("/user/comments", {}, 3, 30, 10);
  EXPECT_EQ(last.urlPrev, "/user/comments?page=2");
  EXPECT_EQ(last.urlNext, "");

  // Page 5 of an empty list must not offer page 4 as its previous link.
  UserCenterPager none = userCenterPagination("/user/comments", {}, 5, 0, 10);
  EXPECT_EQ(none.totalPages, 0);
  EXPECT_EQ(none.urlPrev, "");
  EXPECT_EQ(none.urlNext, "");
  EXPECT_TRUE(none.pageNav.empty());

  Map data;
  putUserCenterPager(data, none);
  EXPECT_EQ(data["HasPrev"], Value(false)) << "no previous link without pages";
  EXPECT_EQ(data["HasNext"], Value(false));
  // The count rounds up: 10 entries fill one page exactly, and the 11th opens a second.
  EXPECT_EQ(userCenterTotalPages(10, 10), 1);
  EXPECT_EQ(userCenterTotalPages(11, 10), 2);
}

}  // namespace
}  // namespace vt::core

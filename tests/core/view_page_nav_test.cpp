/*
 * Checks the numbered page navigation in two stages: browsePaginationPages chooses the page
 * numbers and gaps, and browseBuildPageNav turns them into entries with links. The helpers flatten
 * those entries into comparable structs, so a failed test shows a difference in whole lists.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/view/page_nav.h"

namespace vt::core {
namespace {

constexpr int64_t G = kPagerGap;

std::vector<int64_t> range(int64_t from, int64_t to) {
  std::vector<int64_t> out;
  for (int64_t p = from; p <= to; ++p) out.push_back(p);
  return out;
}

std::vector<int64_t> join(std::initializer_list<std::vector<int64_t>> parts) {
  std::vector<int64_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The list holds the first page, the last page and up to five pages on either side of the current
// one. For page 10 of 20 the window is 5 to 15, with a gap on each side. For page 8 the window
// starts at 3, and page 2 is written out because a gap would hide only that one. The INT64 limits
// are included because adding or subtracting the window there must not overflow.
TEST(PageNav, PageNumbersWithGaps) {
  struct Case {
    int64_t current, pages;
    std::vector<int64_t> want;
  } cases[] = {
      {1, 0, {}},
      {1, -4, {}},
      {1, 1, {1}},
      {4, 10, range(1, 10)},
      {1, 11, {1, 2, 3, 4, 5, 6, G, 11}},
      {6, 11, range(1, 11)},
      {1, 20, {1, 2, 3, 4, 5, 6, G, 20}},
      {8, 20, join({range(1, 13), {G, 20}})},
      {10, 20, join({{1, G}, range(5, 15), {G, 20}})},
      {13, 20, join({{1, G}, range(8, 20)})},
      {20, 20, join({{1, G}, range(15, 20)})},
      // A gap never stands for one page: 1 and 3 get 2 between them instead.
      {8, 30, join({range(1, 13), {G, 30}})},
      {9, 30, join({{1, G}, range(4, 14), {G, 30}})},
      // Current pages outside the range: no window, only the ends.
      {25, 20, {1, G, 20}},
      {INT64_MAX, 20, {1, G, 20}},
      {0, 20, {1, 2, 3, 4, 5, G, 20}},
      {-50, 20, {1, G, 20}},
      {INT64_MIN, 20, {1, G, 20}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(browsePaginationPages(c.current, c.pages), c.want) << c.current << " of " << c.pages;
  }
}

struct Entry {
  bool gap;
  int64_t page;
  std::string url;
  bool current;
  bool operator==(const Entry&) const = default;
};

// Turns the navigation into plain entries. A gap carries no page or address, so it gets fixed
// empty fields and compares equal to any other gap.
std::vector<Entry> entries(const List& nav) {
  std::vector<Entry> out;
  for (const Value& e : nav) {
    if (e["gap"].asBool()) {
      EXPECT_EQ(e.asMap().size(), 1u) << "a gap has no other field";
      out.push_back({true, 0, "", false});
    } else {
      out.push_back({false, e["page"].asInt(), e["url"].asString(), e["current"].asBool()});
    }
  }
  return out;
}

TEST(PageNav, EntriesKeepTheQueryAndAddressPageOneWithoutPage) {
  // The query still says page 3, but the page argument 2 decides which entry is current, and each
  // link replaces the old page value.
  http::Values values = http::Values::parse("page=3&q=a+b");
  std::vector<Entry> want = {
      {false, 1, "/source?q=a+b", false},        {false, 2, "/source?page=2&q=a+b", true},
      {false, 3, "/source?page=3&q=a+b", false}, {false, 4, "/source?page=4&q=a+b", false},
      {false, 5, "/source?page=5&q=a+b", false},
  };
  EXPECT_EQ(entries(browseBuildPageNav("/source", values, 2, 5)), want);

  std::vector<Entry> bare = entries(browseBuildPageNav("/tag/x", http::Values{}, 1, 2));
  EXPECT_EQ(bare, (std::vector<Entry>{{false, 1, "/tag/x", true}, {false, 2, "/tag/x?page=2", false}}));

  std::vector<Entry> gapped = entries(browseBuildPageNav("/source", http::Values::parse("z=1&a=%26"), 1, 12));
  // Page 1 of 12 gives pages 1 to 6, a gap and page 12, which makes eight entries. The size is
  // asserted first because the indexes below depend on it.
  ASSERT_EQ(gapped.size(), 8u);
  EXPECT_TRUE(gapped[6].gap);
  EXPECT_EQ(gapped[7].url, "/source?a=%26&page=12&z=1") << "keys in ascending byte order, values escaped";
}

TEST(PageNav, NoPagerBelowTwoPagesAndNoCurrentBeyondTheLast) {
  EXPECT_TRUE(browseBuildPageNav("/source", {}, 1, 1).empty());
  EXPECT_TRUE(browseBuildPageNav("/source", {}, 1, 0).empty());
  // Page 9 of 3 still builds a navigation, but no entry may claim to be the current page.
  for (const Entry& e : entries(browseBuildPageNav("/source", {}, 9, 3))) EXPECT_FALSE(e.current);
}

}  // namespace
}  // namespace vt::core

/*
 * Covers the reading of posted ids from comma-separated text, from form strings and from integers.
 * The three ways share one result: the distinct positive ids in the order first seen, cut at the
 * limit, and a flag telling that the input went past it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/web/posted_ids.h"

namespace vt::core {
namespace {

using IDs = std::vector<int64_t>;

TEST(PostedIDs, KeepsDistinctIDsAboveZeroInOrder) {
  // The flag does not count distinct ids: "1,1,2,2,3,3,x,-4" holds just three under a limit of 3
  // and still sets it, while the blank entries of "1,,2, ,3," do not. A number too large for
  // int64_t is clamped to INT64_MAX.
  struct Case {
    const char* text;
    std::size_t limit;
    IDs ids;
    bool overLimit;
  } cases[] = {
      {"", 5, {}, false},
      {" 3, 3,x,-1, 7 ", 5, {3, 7}, false},
      {"9,,2,9,0", 5, {9, 2}, false},
      {"1,2,3", 3, {1, 2, 3}, false},
      {"1,2,3,4", 3, {1, 2, 3}, true},
      {"1,1,2,2,3,3,x,-4", 3, {1, 2, 3}, true},
      {"1,,2, ,3,", 3, {1, 2, 3}, false},
      {"1,2,3,3,4", 3, {1, 2, 3}, true},
      {"99999999999999999999999", 3, {INT64_MAX}, false},
  };
  for (const Case& c : cases) {
    const PostedIDs got = commaSeparatedIDs(c.text, c.limit);
    EXPECT_EQ(got.ids, c.ids) << c.text;
    EXPECT_EQ(got.overLimit, c.overLimit) << c.text;
  }
  const PostedIDs form = postedIDs(std::vector<std::string>{" 4 ", "4", "abc", "0", "", "5"}, 5);
  EXPECT_EQ(form.ids, (IDs{4, 5}));
  EXPECT_FALSE(form.overLimit);
  // 0 and -1 are dropped and the second 5 is skipped, so 5 and 7 fill the limit of 2 and 8 is left
  // out.
  const PostedIDs json = postedIDs(IDs{0, 5, 5, -1, 7, 8}, 2);
  EXPECT_EQ(json.ids, (IDs{5, 7}));
  EXPECT_TRUE(json.overLimit);
}

// 200,000 ids in 1.3 MB: the reading stops once the list holds more distinct ids than its limit,
// and a list of one id repeated holds that id once.
TEST(PostedIDs, AHugeListCostsNoMoreThanItsLimit) {
  std::string many;
  for (int id = 1; id <= 200000; ++id) many += std::to_string(id) + ",";
  const PostedIDs got = commaSeparatedIDs(many, 32);
  EXPECT_EQ(got.ids.size(), 32u);
  EXPECT_EQ(got.ids.back(), 32);
  EXPECT_TRUE(got.overLimit);

  std::string same;
  for (int i = 0; i < 200000; ++i) same += "7,";
  EXPECT_EQ(commaSeparatedIDs(same, 32).ids, (IDs{7}));
  EXPECT_TRUE(commaSeparatedIDs(same, 32).overLimit) << "a form never repeats an id 200,000 times";
}

}  // namespace
}  // namespace vt::core

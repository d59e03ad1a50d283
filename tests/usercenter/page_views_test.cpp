// The user centre's page conversions where they hold a rule.
#include <gtest/gtest.h>

#include "usercenter/user_item_page_view.h"

namespace vt::usercenter {
namespace {

// The note that tags count once the item is published follows a save of a pending item with tags.
TEST(UserCenterPageViews, TagCountNoteOnlyAfterSavingAPendingItemWithTags) {
  const struct {
    bool saved, pending, tagged, note;
  } cases[] = {
      {true, true, true, true}, {false, true, true, false}, {true, false, true, false}, {true, true, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.saved << c.pending << c.tagged);
    UserItemPageView view{.pending = c.pending, .saved = c.saved};
    if (c.tagged) view.tags.push_back({.tag = "C++", .key = "c++", .publishedCount = 2});
    Map data = userItemPageData(view);
    EXPECT_EQ(data.at("ShowTagPubCountNote"), Value(c.note));
    EXPECT_EQ(data.at("OkFlash"), Value(c.saved));
  }
}

TEST(UserCenterPageViews, TagsLinkToTheirListAndTheDetailShowsOnlyWhenWritten) {
  UserItemPageView view;
  view.tags.push_back({.tag = "C++", .key = "c++ & go", .publishedCount = 2});
  Map empty = userItemPageData(view);
  EXPECT_EQ(empty.at("DetailHas"), Value(false));
  EXPECT_EQ(empty.at("ItemTags").asList().at(0)["URL"], Value("/source?tag=c%2B%2B+%26+go"));

  view.detailMarkdown = "**bold**";
  Map written = userItemPageData(view);
  EXPECT_EQ(written.at("DetailHas"), Value(true));
  const TrustedHtml* html = written.at("DetailHTML").asHtml();
  ASSERT_TRUE(html);
  EXPECT_NE(html->html.find("<strong>bold</strong>"), std::string::npos);
}

}  // namespace
}  // namespace vt::usercenter

// The social pages' conversions from their views to template values, where they hold a rule.
#include <gtest/gtest.h>

#include "core/masks/masks.h"
#include "platform/base/utf8.h"
#include "social/message_thread_page_view.h"
#include "social/messages_page_view.h"
#include "social/social_shared.h"

namespace vt::social {

using namespace vt::core;

namespace {

TEST(SocialPageViews, MemberNamePrefersTheTrimmedNickname) {
  const struct {
    const char* username;
    const char* nickname;
    const char* name;
  } cases[] = {{"ann", "Annie", "Annie"}, {" ann ", "  ", "ann"}, {"ann", " Ann B ", "Ann B"}, {"", "", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.username) + "/" + c.nickname);
    MemberName member = memberName(c.username, c.nickname);
    EXPECT_EQ(member.name, c.name);
    EXPECT_EQ(member.masked, MaskLoginDisplay(std::string(utf8::trimSpace(c.username)))) << "masked from the user name";
  }
}

TEST(SocialPageViews, ThreadCountsTodaysSendsDownAndOffersTheFormToFollowers) {
  const struct {
    int64_t sentToday;
    bool following;
    int64_t remaining;
  } cases[] = {{0, true, kPMDailyLimitUntilReply}, {1, true, kPMDailyLimitUntilReply - 1}, {2, false, 0}, {7, true, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sentToday);
    Map data = messageThreadPageData({.threadID = 4, .followingPeer = c.following, .sentToday = c.sentToday});
    EXPECT_EQ(data.at("RemainingToday"), Value(c.remaining));
    EXPECT_EQ(data.at("SentTodayCount"), Value(c.sentToday));
    EXPECT_EQ(data.at("ShowSendComposer"), Value(c.following));
  }
}

TEST(SocialPageViews, ComposeFormOnlyForAPeer) {
  MessagesPageView view;
  EXPECT_TRUE(messagesPageData(view).at("ComposePeer").isNull());
  view.composePeer = ComposePeerView{.id = 9, .name = memberName("bob", "Bobby"), .following = true};
  view.threads.list.rows.push_back({.threadID = 12, .peerID = 9});
  Map data = messagesPageData(view);
  EXPECT_EQ(data.at("ComposePeer")["Name"], Value("Bobby"));
  EXPECT_EQ(data.at("Rows").asList()[0]["Href"], Value("/user/message/12"));
}

}  // namespace
}  // namespace vt::social

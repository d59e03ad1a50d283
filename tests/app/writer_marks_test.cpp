// A writer's next request through another process of the site sees its write, also while other
// members replay their own marks there: two processes on one database, whose change feeds the test
// runs round by round, so that the other process reads the writes only when the test lets it.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "admin/admin_fixture.h"
#include "app/started_site.h"
#include "db/changes/change_feed.h"
#include "support/eventually.h"
#include "support/raw_http_client.h"

namespace vt {
namespace {

using namespace std::chrono_literals;

constexpr int64_t kItem = 500;
constexpr int kReplays = 8;  // each replaying member's requests at once

struct Member {
  int64_t id;
  std::string name;
};
const Member kWriter{2, "member"};  // the fixture's member
const Member kReplaying[] = {{51, "replayer_a"}, {52, "replayer_b"}};

class WriterMarksTest : public test::AdminTest {
 protected:
  void SetUp() override {
    test::AdminTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    for (const Member& member : kReplaying) addUser(member.id, member.name, 0);
    exec(
        "INSERT INTO vt_items (id, user_id, item_type, title, intro, status, created_at, updated_at) "
        "VALUES (?, 1, 1, 'Voted across', 'intro', 2, UNIX_TIMESTAMP(), UNIX_TIMESTAMP())",
        {kItem});
    auto handle = db::OpenMySQL(*suiteConfig_);
    ASSERT_TRUE(handle) << handle.error().message;
    otherDB_ = *handle;
    // What the other process keeps stays until the feed tells of a change, however long the test's
    // steps take: only the writer's mark makes it read the vote.
    otherDB_->kept()->setMaxAge(1h);
    // A held request waits until the feed passes its mark, however long the test's steps take.
    const core::MarkHoldBounds holds{.wait = 1h};
    for (auto [started, handle] : {std::pair{&site_, db}, std::pair{&other_, otherDB_}}) {
      started->emplace();
      Status st = (*started)->start(handle, holds);
      ASSERT_TRUE(st) << st.error().message;
    }
    feedSite_.emplace(*db);
    feedOther_.emplace(*otherDB_);
    // Each process publishes as it starts, and lists the other once it read that.
    ASSERT_TRUE(feedSite_->exchange());
    ASSERT_TRUE(feedOther_->exchange());
    ASSERT_TRUE(feedSite_->exchange());
  }
  void TearDown() override {
    feedOther_.reset();
    feedSite_.reset();
    other_.reset();
    site_.reset();
    if (otherDB_) (void)otherDB_->Close();
    test::AdminTest::TearDown();
  }

  // The writer's mark a reply set, as its cookie carries it ("vt_fresh=..."); empty without one.
  static std::string markOf(const net::IncomingReply& reply) {
    for (const auto& [name, value] : reply.headers) {
      if (name == "set-cookie" && value.starts_with("vt_fresh=")) return value.substr(0, value.find(';'));
    }
    return "";
  }

  // The item's page through `through` as `member` sends it with `cookie` beside the sign-in,
  // following the redirect to the page's own address.
  static net::IncomingReply itemPage(const test::StartedSite& through, const Member& member,
                                     const std::string& cookie) {
    std::string target = "/item/" + std::to_string(kItem);
    net::IncomingReply reply;
    for (int hop = 0; hop < 3; ++hop) {
      reply = through.send(member.id, member.name, "GET", target, "", "", {{"Cookie", cookie}});
      if (reply.status < 300 || reply.status > 399) break;
      target = reply.header("location");
      if (auto path = target.find("://"); path != std::string::npos) target = target.substr(target.find('/', path + 3));
    }
    return reply;
  }

  static std::optional<std::string> likePressed(const std::string& body) {
    std::smatch found;
    if (!std::regex_search(body, found, std::regex(R"re(data-vote="like" aria-pressed="(true|false)")re"))) {
      return std::nullopt;
    }
    return found[1].str();
  }

  // Waits for `condition` while the other process's feed goes on reading (it reads nothing of the
  // site's until the site publishes): its rounds stay current, so what it keeps is served.
  bool whileTheOtherReads(const std::function<bool()>& condition) {
    return test::eventually([&] {
      if (Status st = feedOther_->exchange(); !st) ADD_FAILURE() << st.error().message;
      return condition();
    });
  }

  test::StartedSite& site() { return *site_; }
  test::StartedSite& other() { return *other_; }

  std::shared_ptr<db::Database> otherDB_;
  std::optional<test::StartedSite> site_, other_;
  std::optional<db::ChangeFeed> feedSite_, feedOther_;
};

// Two members replay their own real marks on the other process, many requests at once, while it
// has not read their writes; the writer beside them is still held until the feed reads its vote,
// and its page shows the vote. Nobody's request holds a worker meanwhile.
TEST_F(WriterMarksTest, AWriterSeesItsVoteBesideMembersReplayingTheirMarks) {
  const net::IncomingReply before = itemPage(other(), kWriter, "vt_locale=en");
  ASSERT_EQ(before.status, 200);
  ASSERT_EQ(likePressed(before.body), "false") << "the page is kept on the other process before the vote";

  std::vector<std::future<long>> replays;
  for (const Member& member : kReplaying) {
    const net::IncomingReply favourite = site().send(member.id, member.name, "POST", "/api/item/favorite",
                                                     R"({"item_id": )" + std::to_string(kItem) + "}", test::kJSON);
    ASSERT_EQ(favourite.status, 200) << favourite.body;
    const std::string mark = markOf(favourite);
    ASSERT_FALSE(mark.empty()) << "a write sets the writer's mark";
    for (int i = 0; i < kReplays; ++i) {
      replays.push_back(std::async(std::launch::async, [this, member, mark] {
        return other().send(member.id, member.name, "GET", "/", "", "", {{"Cookie", mark}}).status;
      }));
    }
  }
  EXPECT_TRUE(whileTheOtherReads([&] { return other().requestsHeld() == replays.size(); }))
      << "the replays wait for the feed";

  const net::IncomingReply vote =
      site().send(kWriter.id, kWriter.name, "POST", "/api/item/" + std::to_string(kItem) + "/like");
  ASSERT_EQ(vote.status, 200) << vote.body;
  const std::string mark = markOf(vote);
  ASSERT_FALSE(mark.empty());
  auto page = std::async(std::launch::async, [&] { return itemPage(other(), kWriter, mark); });
  EXPECT_TRUE(whileTheOtherReads([&] { return other().requestsHeld() == replays.size() + 1; }))
      << "the writer waits beside them";

  // The site publishes the writes, the other process reads them: every held request goes on.
  ASSERT_TRUE(feedSite_->exchange());
  ASSERT_TRUE(feedOther_->exchange());
  const net::IncomingReply after = page.get();
  ASSERT_EQ(after.status, 200);
  EXPECT_EQ(likePressed(after.body), "true") << "the writer sees its vote";
  for (auto& replay : replays) EXPECT_EQ(replay.get(), 200);
  EXPECT_EQ(other().requestsHeld(), 0u);
}

}  // namespace
}  // namespace vt

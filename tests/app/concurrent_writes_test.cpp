// Concurrent writers through HTTP against a running server with the site's route table and
// request layers: members saving articles at the same moment, and members writing each other
// first private messages at the same moment. Nothing may be lost and nobody may get a failure
// that a lone writer would not get.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "admin/admin_fixture.h"
#include "app/started_site.h"
#include "catalogue/item_test_support.h"
#include "core/i18n/translate.h"
#include "platform/http/request.h"

namespace vt {

using namespace core;

namespace {

class ConcurrentWritesTest : public test::AdminTest {
 protected:
  void SetUp() override {
    test::AdminTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    for (const char* sql :
         {"DELETE FROM vt_articles", "DELETE FROM vt_article_tag_rel", "DELETE FROM vt_tags",
          "DELETE FROM vt_user_follows", "DELETE FROM vt_user_pm_threads", "DELETE FROM vt_user_pm_messages",
          "DELETE FROM vt_group_permissions WHERE group_id = 2 AND permission_id = 3",
          "INSERT INTO vt_group_permissions (group_id, permission_id) VALUES (2, 3)"}) {
      exec(sql);
    }
    Status started = server.start();
    ASSERT_TRUE(started) << started.error().message;
  }

  // Members "m<first>" ... with ids from `first`, signed in as their browsers are.
  std::vector<int64_t> members(int64_t first, int count) {
    std::vector<int64_t> ids;
    for (int64_t id = first; id < first + count; ++id) {
      addUser(id, "m" + std::to_string(id), 0);
      ids.push_back(id);
    }
    return ids;
  }

  net::IncomingReply send(int64_t member, const std::string& method, const std::string& target, std::string body,
                          const std::string& contentType) {
    return server.send(member, "m" + std::to_string(member), method, target, std::move(body), contentType);
  }

  test::StartedSite server;
};

// Saves of new articles and edits of them by several authors at once deadlocked on the tag
// relations and were answered "could not be saved". Every save now lands: each author ends with
// one article holding the last title saved and its three tags.
TEST_F(ConcurrentWritesTest, ConcurrentArticleSavesAreAllKept) {
  constexpr int kSavesEach = 4;  // a new article, then edits of it
  exec("INSERT INTO vt_tags (name, tag_key, status) VALUES ('Shared', 'shared', 1), ('Common', 'common', 1)");
  int64_t firstID = 100;
  for (int authors : {2, 4, 16}) {
    SCOPED_TRACE(std::to_string(authors) + " authors");
    const std::vector<int64_t> ids = members(firstID, authors);
    firstID += authors;
    auto save = [&](int64_t author, int round) -> std::string {
      http::Values form;
      form.add("action", "draft");
      form.add("title", "Title " + std::to_string(author) + " round " + std::to_string(round));
      form.add("summary", "summary");
      form.add("content_format", "2");
      form.add("content_body", "body");
      form.add("tags", "shared, common, own" + std::to_string(author) + "r" + std::to_string(round % 2));
      std::string target = "/user/article/submit";
      if (round > 0) {
        target += "?id=" + std::to_string(scalar("SELECT id FROM vt_articles WHERE user_id = ?", {author}));
      }
      net::IncomingReply reply = send(author, "POST", target, form.encode(), "application/x-www-form-urlencoded");
      if (reply.status == 302 && reply.header("location") == "/user/articles?ok=saved") return "";
      LocaleBinding bound("en");
      return std::to_string(reply.status) + " " + reply.header("location") +
             (reply.body.find(T("article_err_db")) != std::string::npos ? " could not be saved" : "");
    };
    for (int round = 0; round < kSavesEach; ++round) {
      std::vector<std::function<std::string()>> jobs;
      for (int64_t author : ids) jobs.push_back([&, author, round] { return save(author, round); });
      EXPECT_EQ(test::atOnce(jobs), std::vector<std::string>(ids.size(), "")) << "round " << round;
    }
    for (int64_t author : ids) {
      EXPECT_EQ(scalar("SELECT COUNT(*) FROM vt_articles WHERE user_id = ?", {author}), 1) << author;
      EXPECT_EQ(scalar("SELECT COUNT(*) FROM vt_articles WHERE user_id = ? AND title = ?",
                       {author, "Title " + std::to_string(author) + " round " + std::to_string(kSavesEach - 1)}),
                1)
          << author;
      EXPECT_EQ(scalar("SELECT COUNT(*) FROM vt_article_tag_rel r JOIN vt_articles a ON a.id = r.article_id "
                       "WHERE a.user_id = ?",
                       {author}),
                3)
          << author;
    }
  }
}

// What one private-message send answered: its status and message key text.
struct SendOutcome {
  long status = 0;
  std::string message;
  bool operator==(const SendOutcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const SendOutcome& o) { return out << o.status << " " << o.message; }

class PrivateMessageRaces : public ConcurrentWritesTest {
 protected:
  void follow(int64_t follower, int64_t followee) {
    exec("INSERT INTO vt_user_follows (follower_id, followee_id, created_at) VALUES (?, ?, 1)", {follower, followee});
  }

  SendOutcome sendMessage(int64_t from, int64_t to, const std::string& text) {
    net::IncomingReply reply =
        send(from, "POST", "/api/user/pm/send",
             R"({"peer_user_id":)" + std::to_string(to) + R"(,"content":")" + text + R"("})", "application/json");
    const std::string sentText = test::jsonMember(reply.body, "data.message");
    return {reply.status, sentText != "<none>" ? sentText : test::jsonMember(reply.body, "message")};
  }

  int64_t messagesBetween(int64_t a, int64_t b) {
    return scalar(
        "SELECT COUNT(*) FROM vt_user_pm_messages m JOIN vt_user_pm_threads t ON t.id = m.thread_id "
        "WHERE t.user_small = ? AND t.user_large = ?",
        {std::min(a, b), std::max(a, b)});
  }
  int64_t threadsBetween(int64_t a, int64_t b) {
    return scalar("SELECT COUNT(*) FROM vt_user_pm_threads WHERE user_small = ? AND user_large = ?",
                  {std::min(a, b), std::max(a, b)});
  }

  static SendOutcome sent() {
    LocaleBinding bound("en");
    return {200, T("pm_ok_sent")};
  }
  static SendOutcome limited() {
    LocaleBinding bound("en");
    return {429, T("pm_err_daily_limit_until_reply")};
  }
};

// Two members writing each other a first message at the same moment once made the second insert
// of the pair's thread fail on its unique key (a 500). 16 pairs do it at once: 32 sends, one
// thread per pair, every message stored.
TEST_F(PrivateMessageRaces, FirstMessagesCrossingEachOtherAreAllStored) {
  constexpr int kPairs = 16;
  const std::vector<int64_t> ids = members(200, 2 * kPairs);
  std::vector<std::function<SendOutcome()>> jobs;
  for (int p = 0; p < kPairs; ++p) {
    const int64_t a = ids[2 * p], b = ids[2 * p + 1];
    follow(a, b);
    follow(b, a);
    jobs.push_back([&, a, b] { return sendMessage(a, b, "hello from a"); });
    jobs.push_back([&, a, b] { return sendMessage(b, a, "hello from b"); });
  }
  EXPECT_EQ(test::atOnce(jobs), std::vector<SendOutcome>(jobs.size(), sent()));
  for (int p = 0; p < kPairs; ++p) {
    EXPECT_EQ(threadsBetween(ids[2 * p], ids[2 * p + 1]), 1) << p;
    EXPECT_EQ(messagesBetween(ids[2 * p], ids[2 * p + 1]), 2) << p;
  }
}

// Until the peer replies a member may send two messages a day in the thread. Ten sends at once
// once stored six (and lost others to a 500); they now store what the rule allows and refuse the
// rest: two for a first contact, one more after one message was already sent.
TEST_F(PrivateMessageRaces, TheLimitUntilAReplyHoldsForConcurrentSends) {
  constexpr int kSends = 10;
  struct Case {
    const char* name;
    int alreadySent;
  };
  const Case cases[] = {{"first contact", 0}, {"after one message", 1}};
  int64_t next = 300;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int64_t writer = next++, peer = next++;
    members(writer, 1);
    members(peer, 1);
    follow(writer, peer);
    for (int i = 0; i < c.alreadySent; ++i) ASSERT_EQ(sendMessage(writer, peer, "earlier"), sent());
    std::vector<std::function<SendOutcome()>> jobs(kSends, [&] { return sendMessage(writer, peer, "again"); });
    std::vector<SendOutcome> outcomes = test::atOnce(jobs);
    std::map<long, int> byStatus;
    for (const SendOutcome& o : outcomes) {
      ++byStatus[o.status];
      EXPECT_TRUE(o == sent() || o == limited()) << o;
    }
    const int allowed = 2 - c.alreadySent;
    EXPECT_EQ(byStatus[200], allowed);
    EXPECT_EQ(byStatus[429], kSends - allowed);
    EXPECT_EQ(threadsBetween(writer, peer), 1);
    EXPECT_EQ(messagesBetween(writer, peer), 2);
  }
}

}  // namespace
}  // namespace vt

// The anonymous page cache over real connections, with the request path start-up builds: a page
// kept for visitors is served without a statement, never to a signed-in member (nor filled by
// one), per guest vote key where the page shows that key's votes, and built again on the next
// request after a write through the site.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "admin/admin_fixture.h"
#include "app/routes.h"
#include "app/site_server.h"
#include "articles/article_views.h"
#include "core/chrome/site_embed_store.h"
#include "core/refs/public_ref.h"
#include "db/changes/change_feed.h"
#include "db/convert.h"
#include "platform/mysql/connection.h"
#include "platform/mysql/pool.h"
#include "support/eventually.h"
#include "support/raw_http_client.h"

namespace vt {

using namespace std::chrono_literals;

namespace {

constexpr int64_t kItemID = 7101;
constexpr const char* kMemberName = "cachedpagemember";
constexpr const char* kGuestKey = "guestkey0123456789abcdef";

class AnonymousPageCache : public test::AdminTest {
 protected:
  // A row held by another client keeps a statement waiting this long: far above what the steps of a
  // test take meanwhile on a busy machine.
  AnonymousPageCache() { lockWaitSeconds = kHeldRowWaitSeconds; }
  static constexpr unsigned kHeldRowWaitSeconds = 20;

  void SetUp() override {
    test::AdminTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    std::filesystem::create_directories("cache");
    std::ofstream("cache/install.lock") << "x";
    for (const char* table : {"vt_item_likes", "vt_item_like_guests", "vt_item_dislikes", "vt_item_dislike_guests"}) {
      exec(std::string("DELETE FROM ") + table);
    }
    addUser(3, kMemberName, 0);
    exec(
        "INSERT INTO vt_items (id, user_id, item_type, title, intro, status) VALUES (?, 2, 1, 'Kept page item', "
        "'intro', 2)",
        {kItemID});
    ASSERT_TRUE(RegisterRoutes(router_, "."));
    server_ = std::make_unique<http::Server>(siteHandler(router_, db, *siteWork), siteServerOptions(router_));
    ASSERT_TRUE(server_->listen("127.0.0.1:0"));
    server_->start();
    // Kept pages are served only while the change feed runs, as the site runs it.
    feed_ = db::runChangeFeed(db);
    ASSERT_TRUE(test::eventually([&] { return db->changes().lastFeedRound().has_value(); }));
  }
  void TearDown() override {
    if (server_) server_->stop();
    server_.reset();
    if (feed_.joinable()) {
      feed_.request_stop();
      feed_.join();
    }
    test::AdminTest::TearDown();
  }

  // One request on a connection of its own with these cookies, and the statements the database
  // ran for it.
  struct Sent {
    test::RawResponse reply;
    int64_t statements = 0;
  };
  Sent send(const std::string& method, const std::string& target, const std::string& cookies = "",
            const std::string& body = "", const std::string& headers = "") {
    const uint64_t before = mysql::statementsSent();
    test::RawResponse reply = fetch(method, target, cookies, body, headers);
    return {std::move(reply), static_cast<int64_t>(mysql::statementsSent() - before)};
  }
  // The same without counting statements (which takes a connection of the pool). The reply is
  // waited for past a statement's lock wait.
  test::RawResponse fetch(const std::string& method, const std::string& target, const std::string& cookies = "",
                          const std::string& body = "", const std::string& headers = "") {
    std::string head = method + " " + target + " HTTP/1.1\r\nHost: site.test\r\nConnection: close\r\n" + headers;
    if (!cookies.empty()) head += "Cookie: " + cookies + "\r\n";
    if (method == "POST") head += "Content-Type: application/x-www-form-urlencoded\r\n";
    head += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    test::RawClient client(server_->port());
    client.send(head + body);
    std::optional<test::RawResponse> reply =
        client.read(method == "HEAD", std::chrono::seconds(3 * kHeldRowWaitSeconds));
    EXPECT_TRUE(reply) << method << " " << target;
    return reply.value_or(test::RawResponse{});
  }

  // The fewest statements of up to ten alike requests: the counter of this process (the site runs
  // in it) also counts the change feed's rounds.
  int64_t fewestStatements(const std::string& target, const std::string& cookies = "") {
    int64_t fewest = INT64_MAX;
    for (int i = 0; i < 10 && fewest > 0; ++i) fewest = std::min(fewest, send("GET", target, cookies).statements);
    return fewest;
  }

  static std::string member() { return signedIn(3, kMemberName); }
  static std::string signedIn(int64_t id, const std::string& name) {
    return "vt_uid=" + std::to_string(id) + "; vt_uname=" + name + "; vt_token=token-" + name;
  }
  static std::string itemPage() { return "/item/" + std::to_string(kItemID); }
  // The text after mark up to the next tag.
  static std::string shown(const std::string& page, const std::string& mark) {
    const std::size_t at = page.find(mark);
    return at == std::string::npos ? "?" : page.substr(at + mark.size(), page.find('<', at) - at - mark.size());
  }
  static std::string likeCount(const std::string& page) { return shown(page, "data-count=\"like\">"); }
  static std::string viewCount(const std::string& page) { return shown(page, "class=\"article-view-count\">"); }

 private:
  http::Router router_;
  std::unique_ptr<http::Server> server_;
  std::jthread feed_;
};

TEST_F(AnonymousPageCache, SignedInPagesNeitherComeFromNorFillIt) {
  for (const std::string& page :
       {std::string("/"), std::string("/source"), std::string("/source?page=1"), itemPage()}) {
    SCOPED_TRACE(page);
    // A member first: the key is empty, and the member's page must not become the visitors'.
    Sent signedIn = send("GET", page, member());
    ASSERT_EQ(signedIn.reply.status, 200);
    EXPECT_NE(signedIn.reply.body.find(kMemberName), std::string::npos);
    Sent visitor = send("GET", page);
    ASSERT_EQ(visitor.reply.status, 200);
    EXPECT_EQ(visitor.reply.body.find(kMemberName), std::string::npos);
    // The next visits are served as kept: nothing asked of the database.
    EXPECT_EQ(fewestStatements(page), 0);
    // Then the member again, with the visitors' page kept: the member's own page.
    signedIn = send("GET", page, member());
    EXPECT_NE(signedIn.reply.body.find(kMemberName), std::string::npos);
  }
}

TEST_F(AnonymousPageCache, AWriteThroughTheSiteShowsOnTheNextRequest) {
  const std::string page = itemPage();
  const std::string guest = std::string("vt_vote_vid=") + kGuestKey;
  for (const std::string& cookies : {std::string(), guest}) {
    ASSERT_EQ(likeCount(send("GET", page, cookies).reply.body), "0");
    EXPECT_EQ(fewestStatements(page, cookies), 0);
  }
  // A visitor without a guest key is given one with each page, also with the page kept.
  EXPECT_TRUE(send("GET", page).reply.headers["set-cookie"].starts_with("vt_vote_vid="));

  Sent like = send("POST", "/api/item/" + std::to_string(kItemID) + "/like", guest);
  ASSERT_EQ(like.reply.status, 200) << like.reply.body;
  // Every visitor's next request shows the new figure; only the guest who liked sees it pressed.
  Sent other = send("GET", page);
  Sent liker = send("GET", page, guest);
  EXPECT_EQ(likeCount(other.reply.body), "1");
  EXPECT_EQ(likeCount(liker.reply.body), "1");
  EXPECT_NE(other.reply.body.find("data-vote=\"like\" aria-pressed=\"false\""), std::string::npos);
  EXPECT_NE(liker.reply.body.find("data-vote=\"like\" aria-pressed=\"true\""), std::string::npos);

  // A write through the process's database handle, as every store makes one: the item taken
  // offline is missing on the next request, and the list drops it.
  ASSERT_NE(send("GET", "/source").reply.body.find("Kept page item"), std::string::npos);
  exec("UPDATE vt_items SET status = 4 WHERE id = ?", {kItemID});
  EXPECT_EQ(send("GET", page).reply.status, 404);
  EXPECT_EQ(send("GET", "/source").reply.body.find("Kept page item"), std::string::npos);
}

// An article page is kept like the others, and a visit answered from it still counts its view: the
// counter, written by the flush, renews the page.
TEST_F(AnonymousPageCache, AnArticlePageIsKeptAndItsVisitsStillCount) {
  auto id = db->InsertPrepared(
      "INSERT INTO vt_articles (user_id, title, content_format, content_raw, status, published_at, created_at, "
      "updated_at) VALUES (2, 'Kept article', 2, 'Some words', 2, 1, 1, 1)");
  ASSERT_TRUE(id) << id.error().message;
  auto ref = core::EncodePublicArticleRef(*id);
  ASSERT_TRUE(ref);
  const std::string page = "/article/" + *ref;
  auto views = [&] {
    EXPECT_TRUE(articles::flushArticleViews(*db));
    auto value = db->GetOnePrepared("SELECT view_count FROM vt_articles WHERE id = ?", {*id});
    return value ? db::toInt64(*value) : -1;
  };

  // The first visit builds the page; its view shows once written, on the renewed page.
  Sent first = send("GET", page);
  ASSERT_EQ(first.reply.status, 200);
  EXPECT_EQ(viewCount(first.reply.body), "0");
  EXPECT_EQ(views(), 1);
  EXPECT_EQ(viewCount(send("GET", page).reply.body), "1");
  // The address's later visits count nothing and come from the kept page.
  EXPECT_EQ(fewestStatements(page), 0);
  EXPECT_EQ(views(), 1);

  // A member's view counts, and once written the visitors' next page shows it.
  EXPECT_EQ(viewCount(send("GET", page, member()).reply.body), "1");
  EXPECT_EQ(views(), 2);
  EXPECT_EQ(viewCount(send("GET", page).reply.body), "2");

  // Once the window of the address's view has passed, its next visit counts again, answered from
  // the kept page (a page built for it would show its own view).
  exec("UPDATE vt_article_view_logs SET created_at = created_at - 1800");
  EXPECT_EQ(viewCount(send("GET", page).reply.body), "2");
  EXPECT_EQ(views(), 3);
  EXPECT_EQ(viewCount(send("GET", page).reply.body), "3");
}

// A text every page shows from a state file rather than the database (the head and footer HTML)
// shows on the next request after its save, also where the page was kept for visitors.
TEST_F(AnonymousPageCache, ASavedHeadAndFooterShowOnTheNextKeptPage) {
  ASSERT_EQ(send("GET", "/").reply.status, 200);
  EXPECT_EQ(fewestStatements("/"), 0);
  ASSERT_TRUE(core::SaveSiteEmbed("<meta name=\"kept-page-embed\">", "<p>Kept page footer</p>"));
  const std::string after = send("GET", "/").reply.body;
  EXPECT_TRUE(core::SaveSiteEmbed("", ""));
  EXPECT_NE(after.find("kept-page-embed"), std::string::npos);
  EXPECT_NE(after.find("Kept page footer"), std::string::npos);
}

// The key holds what the page reads: a query parameter the page does not read, and a 30 KB Accept
// header, are answered the kept page without a statement, while a parameter it reads makes a page
// of its own; the list's links carry only the parameters the page reads.
TEST_F(AnonymousPageCache, RepliesAreKeptByWhatThePageReadsOfTheRequest) {
  const std::string page = "/source?q=Kept";
  const std::string kept = send("GET", page).reply.body;
  ASSERT_NE(kept.find("Kept page item"), std::string::npos);
  EXPECT_EQ(fewestStatements(page), 0);
  const std::string hugeAccept = "Accept: text/html, " + std::string(30u << 10, 'a') + "\r\n";
  // Up to ten tries, as fewestStatements: the counter also counts the change feed's rounds.
  int64_t fewest = INT64_MAX;
  for (int i = 0; i < 10 && fewest > 0; ++i) {
    Sent other = send("GET", page + "&campaign=spring" + std::to_string(i), "", "", hugeAccept);
    EXPECT_EQ(other.reply.status, 200);
    EXPECT_EQ(other.reply.body, kept) << i;
    fewest = std::min(fewest, other.statements);
  }
  EXPECT_EQ(fewest, 0) << "every one was built";

  // A parameter the page reads makes a page of its own (the keyword shows in the search box).
  EXPECT_EQ(kept.find("value=\"Another\""), std::string::npos);
  EXPECT_NE(send("GET", "/source?q=Another").reply.body.find("value=\"Another\""), std::string::npos);
  const std::string articles = send("GET", "/articles?tab=recommend&campaign=spring").reply.body;
  EXPECT_NE(articles.find("tab=recommend"), std::string::npos);
  const std::size_t echoed = articles.find("campaign=");
  EXPECT_EQ(echoed, std::string::npos) << articles.substr(echoed == std::string::npos ? 0 : echoed - 200, 300);
}

// Every connection of the pool taken by members whose likes wait on a row another client holds:
// the change feed still completes its rounds, on a connection of its own, so the kept home page is
// answered before any like, without a connection of the pool; and each like is answered "busy" at
// the lock wait bound, while the row is still held, not once it is let go. One like per connection:
// a like left waiting for a connection would be answered at the request's database wait bound, half
// the lock wait, which a paused test can reach before the home page is answered.
TEST_F(AnonymousPageCache, KeptPagesAnswerWhileEveryConnectionWaitsOnALockedRow) {
  constexpr int kPoolConnections = 30;
  constexpr int kLikers = kPoolConnections;
  for (int i = 0; i < kLikers; ++i) addUser(100 + i, "liker" + std::to_string(i), 0);
  ASSERT_EQ(send("GET", "/").reply.status, 200);
  ASSERT_EQ(fewestStatements("/"), 0);
  // Every connection opened beforehand, so that the likes take the whole pool in one go.
  {
    std::vector<mysql::Lease> opened;
    for (int i = 0; i < kPoolConnections; ++i) {
      auto lease = db->pool()->acquire();
      ASSERT_TRUE(lease);
      opened.push_back(std::move(*lease));
    }
  }

  auto holderPool = db->pool()->alike({.maxOpen = 1, .maxIdle = 1});
  auto holder = holderPool->acquire();
  ASSERT_TRUE(holder);
  ASSERT_TRUE((*holder)->exec("START TRANSACTION", {}));
  ASSERT_TRUE((*holder)->query("SELECT id FROM vt_items WHERE id = ? FOR UPDATE", {kItemID}));
  // The row is let go once the likes are answered, or long after their lock wait whatever
  // happens, so that a server that waits for it is seen to.
  std::jthread release([&](std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    never.wait_for(lock, stop, std::chrono::seconds(6 * kHeldRowWaitSeconds), [] { return false; });
    EXPECT_TRUE((*holder)->exec("ROLLBACK", {}));
  });

  using Clock = std::chrono::steady_clock;
  struct Answer {
    int status = 0;
    Clock::time_point at;
  };
  std::vector<std::future<Answer>> likes;
  for (int i = 0; i < kLikers; ++i) {
    likes.push_back(std::async(std::launch::async, [&, i] {
      const int status = fetch("POST", "/api/item/" + std::to_string(kItemID) + "/like",
                               signedIn(100 + i, "liker" + std::to_string(i)))
                             .status;
      return Answer{status, Clock::now()};
    }));
  }
  const auto poolTaken = [&] {
    const mysql::Pool::Stats stats = db->pool()->stats();
    return stats.open == kPoolConnections && stats.idle == 0;
  };
  ASSERT_TRUE(test::eventually(poolTaken)) << "the likes took every connection";
  const Clock::time_point taken = Clock::now();
  ASSERT_TRUE(test::eventually([&] { return db->changes().lastFeedRound().value_or(taken) > taken; }))
      << "the change feed went on while every connection was taken";
  const auto answered = [](std::future<Answer>& like) { return like.wait_for(0s) == std::future_status::ready; };

  test::RawResponse home = fetch("GET", "/");
  const Clock::time_point homeAnswered = Clock::now();
  EXPECT_EQ(home.status, 200);

  for (int i = 0; i < kLikers; ++i) {
    ASSERT_TRUE(test::eventually([&] { return answered(likes[i]); }, std::chrono::seconds(3 * kHeldRowWaitSeconds)))
        << "like " << i << " waited for the row";
    const Answer like = likes[i].get();
    EXPECT_EQ(like.status, 503) << i;
    EXPECT_GT(like.at, homeAnswered) << "the home page waited for like " << i << " to give up its connection";
  }
}

}  // namespace

}  // namespace vt

// A database outage against the real route table: every page and endpoint that needs the
// database answers "unavailable" (never an empty list, a 404, a wrong password or a sign-out),
// and the site recovers without a restart.
#include "core/view/database_outage.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "admin/admin_fixture.h"
#include "app/routes.h"
#include "app/started_site.h"
#include "articles/article_views.h"
#include "core/i18n/translate.h"
#include "core/refs/public_ref.h"
#include "core/session/request_context.h"
#include "core/site_request_support.h"
#include "db/convert.h"
#include "db/transaction.h"
#include "platform/mysql/link_watch.h"
#include "services/captcha/captcha.h"
#include "stores/items/download_rows.h"
#include "support/tcp_faults.h"

namespace vt {

using namespace db;
using namespace services;
using namespace core;

namespace {

class DatabaseOutageTest : public test::AdminTest {
 protected:
  void SetUp() override {
    test::AdminTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(RegisterRoutes(router, "."));
    handler = requestContextMiddleware(databaseOutageMiddleware(router.handler()), *siteWork);
    proxy.emplace(suiteConfig_->host, std::stoi(suiteConfig_->port));
    DatabaseConfig viaProxy = *suiteConfig_;
    viaProxy.host = "127.0.0.1";
    viaProxy.port = std::to_string(proxy->port());
    viaProxy.lockWaitSeconds = 1;  // a reply bound of three seconds for a database that hangs
    auto opened = InitDB(viaProxy);
    ASSERT_TRUE(opened) << opened.error().message;
  }

  http::Response serve(http::Request req) {
    LocaleBinding bound("en");
    http::Response res;
    handler(req, res);
    return res;
  }

  http::Router router;
  http::Handler handler;
  std::optional<test::CuttableProxy> proxy;
};

TEST_F(DatabaseOutageTest, EveryAnswerSaysUnavailableUntilTheDatabaseIsBack) {
  processCaptchaStore().put("outage-captcha", "AB7K");
  struct Case {
    const char* name;
    http::Request req;
    bool json;
  };
  const std::string ref = EncodePublicItemRef(1).value_or("x");
  const Case cases[] = {
      {"home", request("GET", "/"), false},
      {"browse", request("GET", "/source?q=x"), false},
      {"item page", request("GET", "/soft/" + ref), false},
      {"tag hub", request("GET", "/tag/php"), false},
      {"member's form", request("GET", "/user/submit", "member"), false},
      {"sign-in",
       request("POST", "/login", "", "username=member&password=whatever&captcha_key=outage-captcha&captcha=AB7K"),
       false},
      {"search endpoint", request("GET", "/api/search/items?q=x"), true},
      {"member's script call", ajax(request("POST", "/api/user/oauth/unlink", "member", "provider=x")), true},
  };
  ASSERT_EQ(serve(request("GET", "/")).status, 200) << "the site works through the proxy";

  proxy->cut();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    http::Response res = serve(c.req);
    EXPECT_EQ(res.status, 503) << res.body.substr(0, 300) << " " << res.headers.get("Location");
    EXPECT_EQ(res.headers.get("Retry-After"), std::to_string(kDatabaseRetryAfterSeconds));
    EXPECT_FALSE(res.headers.has("Set-Cookie")) << "nobody is signed out by an outage";
    if (c.json) {
      EXPECT_TRUE(res.headers.get("Content-Type").starts_with("application/json"));
      EXPECT_NE(res.body.find("\"success\":false"), std::string::npos) << res.body;
    } else {
      EXPECT_TRUE(res.headers.get("Content-Type").starts_with("text/html"));
      LocaleBinding bound("en");
      EXPECT_NE(res.body.find(T("site_unavailable_title")), std::string::npos);
    }
  }

  proxy->restore();
  EXPECT_EQ(serve(request("GET", "/")).status, 200) << "recovered without a restart";
  http::Response form = serve(request("GET", "/user/submit", "member"));
  EXPECT_EQ(form.status, 200) << form.headers.get("Location");
}

// A database that stops answering (the proxy stops forwarding, as a stopped server or a path
// that drops packets does) holds no request: each is answered "unavailable", 503 with Retry-After,
// within the site's bound, whatever it waits on (a statement's reply, a commit, a connection, a
// kept value another request renews), and the site serves again as soon as the database answers.
TEST_F(DatabaseOutageTest, EveryRequestIsAnsweredWhileTheDatabaseHangs) {
  test::StartedSite server;
  Status started = server.start();
  ASSERT_TRUE(started) << started.error().message;
  ASSERT_EQ(server.send(0, "", "GET", "/").status, 200) << "the site works through the proxy";
  struct Case {
    const char* name;
    bool member;
    const char* method;
    const char* target;
    const char* body;
    bool json;
    const char* leadsBackTo = nullptr;  // a write told as not done links to where it is tried again
  };
  const Case cases[] = {
      {"browse, a keyword read nowhere yet", false, "GET", "/source?q=hung", "", false},
      {"the same page at once", false, "GET", "/source?q=hung", "", false},
      {"and once more", false, "GET", "/source?q=hung", "", false},
      {"tag hub", false, "GET", "/tag/php", "", false},
      {"member's form", true, "GET", "/user/submit", "", false},
      {"search endpoint", false, "GET", "/api/search/items?q=hung", "", true},
      {"member's write", true, "POST", "/api/user/oauth/unlink", "provider=x", true},
      {"sign-out", true, "POST", "/logout", "", false, "/logout"},
  };
  std::vector<std::function<net::IncomingReply()>> requests;
  for (const Case& c : cases) {
    requests.push_back([&server, &c] {
      const std::string body = c.body;
      std::vector<std::pair<std::string, std::string>> headers = {{"Sec-Fetch-Site", "same-origin"}};
      if (c.json) headers.emplace_back("X-Requested-With", "XMLHttpRequest");
      return server.send(c.member ? kMemberID : 0, c.member ? "member" : "", c.method, c.target, body,
                         body.empty() ? "" : "application/x-www-form-urlencoded", headers);
    });
  }

  proxy->hold();
  // The site's bound is about 18 s from a request's arrival; the limit is well above it.
  const auto sent = test::returnedWhileHeld(
      *proxy, [&] { return test::atOnce(requests); }, 3 * test::kWaitLimit);
  ASSERT_TRUE(sent) << "a request waited on the hung database past the site's bound";
  const std::vector<net::IncomingReply>& replies = *sent;
  for (std::size_t i = 0; i < replies.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(replies[i].status, 503) << replies[i].body.substr(0, 300);
    EXPECT_EQ(replies[i].header("retry-after"), std::to_string(kDatabaseRetryAfterSeconds));
    EXPECT_EQ(replies[i].header("content-type").starts_with("application/json"), cases[i].json);
    EXPECT_TRUE(replies[i].header("set-cookie").empty()) << "the reply changed the browser's session";
    if (cases[i].leadsBackTo) {
      EXPECT_NE(replies[i].body.find("href=\"" + std::string(cases[i].leadsBackTo) + "\""), std::string::npos)
          << "not told as not done: " << replies[i].body.substr(0, 600);
    }
  }

  EXPECT_EQ(server.send(0, "", "GET", "/source?q=hung").status, 200) << "not serving again once it answers";
  EXPECT_EQ(server.send(kMemberID, "member", "GET", "/user/submit").status, 200);
}

// Every request during an outage once logged its failure: 258,000 lines in half a minute at 256
// connections. Alike lines are now written a few times per interval and then counted, so many
// clients at once cost the log a few dozen lines while each of them is still told.
TEST_F(DatabaseOutageTest, ManyClientsDuringAnOutageCostTheLogAFewLines) {
  test::StartedSite server;
  Status started = server.start();
  ASSERT_TRUE(started) << started.error().message;
  const char* targets[] = {"/", "/source?q=x", "/tag/php", "/api/search/items?q=x"};
  constexpr int kClients = 32, kRequestsEach = 10;
  ASSERT_EQ(server.send(0, "", "GET", "/").status, 200) << "the site works through the proxy";

  proxy->cut();
  testing::internal::CaptureStderr();
  std::vector<std::function<std::vector<long>()>> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.push_back([&, c] {
      std::vector<long> statuses;
      for (int i = 0; i < kRequestsEach; ++i)
        statuses.push_back(server.send(0, "", "GET", targets[(c + i) % 4]).status);
      return statuses;
    });
  }
  const std::vector<std::vector<long>> statuses = test::atOnce(clients);
  const std::string processLog = testing::internal::GetCapturedStderr();
  proxy->restore();

  for (const std::vector<long>& client : statuses) EXPECT_EQ(client, std::vector<long>(kRequestsEach, 503));
  std::size_t written = 0;  // lines written in full; the summaries of the held-back ones come later
  std::istringstream in(processLog);
  for (std::string line; std::getline(in, line);) {
    if (line.find("[log] ") == std::string::npos) ++written;
  }
  EXPECT_LE(written, static_cast<std::size_t>(kClients * kRequestsEach / 5)) << processLog;
  EXPECT_EQ(server.send(0, "", "GET", "/").status, 200) << "recovered without a restart";
}

// A view counts only for a page that was served. Visitors answered "unavailable" during an
// outage count nothing (each was once counted, and a long outage filled the views waiting with
// them); the views of pages served before it wait through it, and the count is exact after it.
TEST_F(DatabaseOutageTest, ArticleVisitsAnsweredUnavailableCountNoView) {
  // Each visitor comes through a proxy on this machine, trusted while no proxy is listed.
  core::Config proxied = test::siteConfig();
  proxied.app.trustForwardedHost = true;
  test::ScopedSiteConfig config(proxied);
  exec("DELETE FROM vt_articles");
  exec("DELETE FROM vt_article_view_logs");
  auto article = db->InsertPrepared(
      "INSERT INTO vt_articles (user_id, title, content_format, content_raw, status, published_at, created_at, "
      "updated_at) VALUES (?, 'Read in an outage', 2, 'Some words', 2, 1, 1, 1)",
      {kAdminID});
  ASSERT_TRUE(article) << article.error().message;
  const std::string page = "/article/" + EncodePublicArticleRef(*article).value_or("x");
  test::StartedSite server;
  Status started = server.start();
  ASSERT_TRUE(started) << started.error().message;
  auto visit = [&](const std::string& visitor) {
    return server.send(0, "", "GET", page, "", "", {{"X-Forwarded-For", visitor}}).status;
  };
  std::shared_ptr<db::Database> site = db::GetDB();
  auto counted = [&] {
    EXPECT_TRUE(articles::flushArticleViews(*site));
    auto v = db->GetOnePrepared("SELECT view_count FROM vt_articles WHERE id = ?", {*article});
    auto logged = db->GetOnePrepared("SELECT COUNT(*) FROM vt_article_view_logs WHERE article_id = ?", {*article});
    EXPECT_TRUE(v && logged);
    EXPECT_EQ(v ? db::toInt64(*v) : -1, logged ? db::toInt64(*logged) : -2) << "the counter and the log agree";
    return v ? db::toInt64(*v) : -1;
  };

  constexpr int kBefore = 20, kAfter = 5, kClients = 8, kVisitsEach = 25;
  for (int i = 0; i < kBefore; ++i) ASSERT_EQ(visit("192.0.2." + std::to_string(i)), 200) << i;

  proxy->cut();
  std::vector<std::function<std::vector<long>()>> flood;
  for (int c = 0; c < kClients; ++c) {
    flood.push_back([&, c] {
      std::vector<long> statuses;
      for (int i = 0; i < kVisitsEach; ++i)
        statuses.push_back(visit("198.51." + std::to_string(c) + "." + std::to_string(i)));
      return statuses;
    });
  }
  for (const std::vector<long>& client : test::atOnce(flood)) {
    EXPECT_EQ(client, std::vector<long>(kVisitsEach, 503));
  }
  EXPECT_FALSE(articles::flushArticleViews(*site)) << "the views wait for the database";
  proxy->restore();

  for (int i = 0; i < kAfter; ++i) ASSERT_EQ(visit("203.0.113." + std::to_string(i)), 200) << i;
  EXPECT_EQ(counted(), kBefore + kAfter);
}

// What counts a visit runs only for the reply that goes out. Here a database call of the request
// lost its link after the handler had answered (the database went away mid-request): the outage
// layer answers 503 in place of the page or the redirect, and neither the view nor the download
// counts. The same visit served counts.
TEST_F(DatabaseOutageTest, AReplyTurnedIntoTheOutageReplyCountsNoVisit) {
  exec("DELETE FROM vt_download_logs");
  exec("DELETE FROM vt_articles");
  exec("DELETE FROM vt_article_view_logs");
  exec(
      "INSERT INTO vt_items (id, user_id, item_type, title, version, intro, detail_html, status, published_at, "
      "created_at, updated_at) VALUES (7, 1, 1, 'Mirrored tool', '1.0', 'intro', 'detail', 2, 1, 1, 1)");
  ASSERT_TRUE(withTransaction(*db, [](Transaction& tx) {
    return stores::replaceItemDownloadRows(tx, 7, {{0, "https://mirror.test/tool.zip", ""}});
  }));
  auto article = db->InsertPrepared(
      "INSERT INTO vt_articles (user_id, title, content_format, content_raw, status, published_at, created_at, "
      "updated_at) VALUES (?, 'Read once', 2, 'Some words', 2, 1, 1, 1)",
      {kAdminID});
  ASSERT_TRUE(article) << article.error().message;

  bool linkLostLate = false;
  http::Handler site = requestContextMiddleware(databaseOutageMiddleware([&](http::Request& req, http::Response& res) {
                                                  router.handler()(req, res);
                                                  if (linkLostLate) mysql::noteDatabaseUnreachable();
                                                }),
                                                *siteWork);
  auto visit = [&](const std::string& target) {
    http::Request req = request("GET", target);
    req.headers.set("Sec-Fetch-Site", "same-origin");
    LocaleBinding bound("en");
    http::Response res;
    site(req, res);
    res.settleServed();
    return res.status;
  };
  auto number = [&](const std::string& sql) {
    EXPECT_TRUE(articles::flushArticleViews(*db::GetDB()));
    auto v = db->GetOnePrepared(sql);
    EXPECT_TRUE(v) << sql;
    return v ? db::toInt64(*v) : -1;
  };
  struct Case {
    const char* name;
    std::string target;
    int served;
    std::string count;
  } cases[] = {
      {"article view", "/article/" + EncodePublicArticleRef(*article).value_or("x"), 200,
       "SELECT view_count FROM vt_articles WHERE id = " + std::to_string(*article)},
      {"download", "/item/" + EncodePublicItemRef(7).value_or("x") + "/download", 302,
       "SELECT download_count FROM vt_items WHERE id = 7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    linkLostLate = true;
    EXPECT_EQ(visit(c.target), 503);
    EXPECT_EQ(number(c.count), 0) << "the visit answered 503 counted";
    linkLostLate = false;
    EXPECT_EQ(visit(c.target), c.served);
    EXPECT_EQ(number(c.count), 1) << "the visit served did not count";
  }
}

}  // namespace
}  // namespace vt

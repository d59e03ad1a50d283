// The installed site served over real connections on loopback, with the request path start-up
// builds: what every route's contract does to hostile requests (broken text, bodies from visitors,
// guessing behind a proxy, floods).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "admin/admin_fixture.h"
#include "app/routes.h"
#include "app/site_server.h"
#include "app/static_routes.h"
#include "articleeditor/drelmo_relay.h"
#include "articles/article_views.h"
#include "catalogue/item_test_support.h"
#include "core/i18n/translate.h"
#include "core/refs/public_ref.h"
#include "core/session/request_locale.h"
#include "platform/http/escape.h"
#include "services/captcha/captcha.h"
#include "services/passwords/password_hash.h"
#include "support/raw_http_client.h"

namespace vt {

using namespace core;
using namespace std::chrono_literals;

namespace {

// Resident memory of this process, which runs the server, in bytes.
int64_t residentBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::stoll(line.substr(6)) * 1024;
  }
  return 0;
}

class SiteOverHTTP : public test::AdminTest {
 protected:
  void SetUp() override {
    test::AdminTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    std::filesystem::create_directories("cache");
    std::ofstream("cache/install.lock") << "x";
    for (const char* sql : {"DELETE FROM vt_tickets", "DELETE FROM vt_ticket_replies", "DELETE FROM vt_articles",
                            "DELETE FROM vt_user_pm_threads", "DELETE FROM vt_user_pm_messages",
                            "DELETE FROM vt_user_follows", "DELETE FROM vt_item_reports"}) {
      exec(sql);
    }
  }
  void TearDown() override {
    if (server_) server_->stop();
    server_.reset();
    config_.reset();
    test::AdminTest::TearDown();
  }

  // Starts the site under `config` as start-up does: the route table, the request path and the
  // server's options.
  void start(Config config = test::siteConfig()) {
    config_.emplace(config);
    ASSERT_TRUE(RegisterRoutes(router_, "."));
    ASSERT_TRUE(registerInstallRoutes(router_));
    server_ = std::make_unique<http::Server>(siteHandler(router_, db, *siteWork), siteServerOptions(router_));
    ASSERT_TRUE(server_->listen("127.0.0.1:0"));
    server_->start();
  }

  // One request on a connection of its own, as `user` sends it ("" for a visitor), from the
  // loopback address `from` (none: 127.0.0.1).
  std::optional<test::RawResponse> send(const std::string& method, const std::string& target, const std::string& user,
                                        const std::string& contentType = "", const std::string& body = "",
                                        const std::string& extraHeaders = "", const char* from = nullptr) {
    std::string head = method + " " + target + " HTTP/1.1\r\nHost: site.test\r\nConnection: close\r\n" + extraHeaders;
    if (!user.empty()) {
      const int64_t id = user == "boss" ? kAdminID : kMemberID;
      head += "Cookie: vt_uid=" + std::to_string(id) + "; vt_uname=" + user + "; vt_token=token-" + user + "\r\n";
    }
    if (!contentType.empty()) head += "Content-Type: " + contentType + "\r\n";
    head += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    test::RawClient client(server_->port(), from);
    client.send(head + body);
    return client.read();
  }

  // A captcha the process store holds, with its right answer.
  static std::string solvedCaptcha() {
    static int n = 0;
    const std::string key = "site-http-" + std::to_string(++n);
    services::processCaptchaStore().put(key, "AB12");
    return "captcha_key=" + key + "&captcha=ab12";
  }

  // A language key's text as the site answers a request without a language of its own.
  static std::string text(std::string_view key) {
    LocaleBinding bound(ResolveLocale(nullptr));
    return T(key);
  }

  int64_t rows(const std::string& table) {
    auto v = db->GetOnePrepared("SELECT COUNT(*) FROM " + table);
    EXPECT_TRUE(v) << table;
    return v ? db::toInt64(*v) : -1;
  }

  uint16_t port() const { return server_->port(); }

 private:
  http::Router router_;
  std::unique_ptr<http::Server> server_;
  std::optional<test::ScopedSiteConfig> config_;
};

using test::kForm;
using test::kJSON;

// Text that is not valid UTF-8 or holds a NUL byte is refused before any route stores it: a
// ticket title, an article title, a private message.
TEST_F(SiteOverHTTP, PostedTextMustBeStorable) {
  start();
  exec("INSERT INTO vt_user_follows (follower_id, followee_id, created_at) VALUES (?, ?, 1)", {kMemberID, kAdminID});
  struct Case {
    const char* name;
    const char* target;
    const char* contentType;
    std::string body;
    bool json;  // the refusal's form
  } cases[] = {
      {"invalid UTF-8 in a ticket title", "/api/user/ticket/create", kForm,
       "category=account&title=%FF%FEbad&content=hello&priority=2", true},
      {"NUL in a ticket title", "/api/user/ticket/create", kForm, "category=account&title=a%00b&content=hello", true},
      {"invalid UTF-8 in an article title", "/user/article/submit", kForm,
       "action=draft&title=%C3%28&summary=s&content_body=b&tags=t", false},
      {"NUL in an article title", "/user/article/submit", kForm,
       "action=draft&title=x%00y&summary=s&content_body=b&tags=t", false},
      {"NUL in a private message", "/api/user/pm/send", kJSON, R"({"peer_user_id": 1, "content": "a\u0000b"})", true},
      {"invalid UTF-8 in a private message", "/api/user/pm/send", kJSON,
       "{\"peer_user_id\": 1, \"content\": \"\xff\xfe\"}", true},
  };
  const std::string refusal = text("error_posted_text_invalid");
  for (const Case& c : cases) {
    auto res = send("POST", c.target, "member", c.contentType, c.body);
    ASSERT_TRUE(res) << c.name;
    EXPECT_EQ(res->status, 400) << c.name;
    if (c.json) {
      EXPECT_EQ(test::jsonMember(res->body, "message"), refusal) << c.name << ": " << res->body;
    } else {
      EXPECT_NE(res->body.find(http::htmlEscape(refusal)), std::string::npos) << c.name;
    }
  }
  EXPECT_EQ(rows("vt_tickets"), 0);
  EXPECT_EQ(rows("vt_articles"), 0);
  EXPECT_EQ(rows("vt_user_pm_messages"), 0);
}

// Visitors posting chunks of the largest cap are refused on their header alone: none of their
// bodies is read, so the server's memory does not grow with them; a member's chunk is read.
TEST_F(SiteOverHTTP, SignedOutChunksAreRefusedBeforeTheirBodies) {
  start();
  constexpr int kClients = 64;
  const uint64_t length = articleeditor::kRelayChunkBodyCap - 1024;
  const int64_t before = residentBytes();
  std::atomic<int64_t> highest{before};
  std::atomic<bool> sampling{true};
  std::thread sampler([&] {
    while (sampling) {
      const int64_t now = residentBytes();
      int64_t seen = highest.load();
      while (now > seen && !highest.compare_exchange_weak(seen, now)) {
      }
      std::this_thread::sleep_for(10ms);
    }
  });
  const std::string chunk(1 << 20, 'c');  // shared, so that the clients add nothing of their own
  std::vector<int> statuses(kClients, 0);
  std::vector<std::string> bodies(kClients);
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] {
      test::RawClient client(port());
      client.send(
          "POST /api/article/drelmo/chunk HTTP/1.1\r\nHost: site.test\r\n"
          "Content-Type: multipart/form-data; boundary=b\r\nContent-Length: " +
          std::to_string(length) + "\r\n\r\n");
      // The body goes out as fast as the server takes it, until the server answers.
      uint64_t sent = 0;
      const auto deadline = std::chrono::steady_clock::now() + 20s;
      while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{client.fd(), static_cast<short>(POLLIN | (sent < length ? POLLOUT : 0)), 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) break;
        const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(chunk.size(), length - sent));
        const ssize_t put = ::send(client.fd(), chunk.data(), n, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK) break;
        if (put > 0) sent += static_cast<uint64_t>(put);
      }
      if (auto res = client.read()) {
        statuses[i] = res->status;
        bodies[i] = res->body;
      }
    });
  }
  for (auto& t : clients) t.join();
  sampling = false;
  sampler.join();
  for (int i = 0; i < kClients; ++i) {
    EXPECT_EQ(statuses[i], 401) << i;
    EXPECT_EQ(test::jsonMember(bodies[i], "message"), text("please_login")) << i;
  }
  EXPECT_LT(highest.load() - before, int64_t{256} << 20) << "the visitors' bodies were held in memory";

  // A member's chunk is read and reaches its handler (which refuses it for want of the right).
  const std::string form =
      "--b\r\nContent-Disposition: form-data; name=\"task_id\"\r\n\r\nt\r\n--b\r\n"
      "Content-Disposition: form-data; name=\"file\"; filename=\"c.bin\"\r\n\r\n" +
      std::string(2 << 20, 'x') + "\r\n--b--\r\n";
  auto member = send("POST", "/api/article/drelmo/chunk", "member", "multipart/form-data; boundary=b", form);
  ASSERT_TRUE(member);
  EXPECT_NE(member->status, 401);
  EXPECT_NE(member->status, 413);
}

// Behind a trusted proxy the client is the address the proxy appended; what the client wrote to
// the left of it changes nothing. And the account itself makes guesses wait wherever they come
// from, so that 60 wrong passwords leave even the right one refused for a while.
TEST_F(SiteOverHTTP, RotatingForwardedForDoesNotEscapeTheLoginThrottle) {
  Config proxied = test::siteConfig();
  proxied.app.trustForwardedHost = true;
  proxied.app.trustedProxies = {"127.0.0.1"};
  start(proxied);
  auto hash = services::HashPassword("Right-password-1");
  ASSERT_TRUE(hash);
  exec("UPDATE vt_users SET password = ? WHERE id IN (?, ?)", {*hash, kAdminID, kMemberID});

  auto attempt = [&](const std::string& name, const std::string& password, const std::string& forwardedFor) {
    auto res =
        send("POST", "/login", "", kForm, "username=" + name + "&password=" + password + "&_ajax=1&" + solvedCaptcha(),
             "X-Forwarded-For: " + forwardedFor + "\r\n");
    EXPECT_TRUE(res);
    return res ? *res : test::RawResponse{};
  };
  const std::string throttled = text("error_login_throttled");
  struct Case {
    const char* name;
    const char* account;
    std::function<std::string(int)> forwardedFor;  // for the i-th guess
    int allowedBeforeWaiting;
  } cases[] = {
      {"a client rotating what it writes itself", "member",
       [](int i) { return "10." + std::to_string(i) + ".0.1, 203.0.113.50"; }, 5},
      {"guesses from ever new addresses", "boss", [](int i) { return "198.51.100." + std::to_string(i + 1); }, 10},
  };
  for (const Case& c : cases) {
    int refusedAsThrottled = 0;
    for (int i = 0; i < 60; ++i) {
      test::RawResponse res = attempt(c.account, "wrong-" + std::to_string(i), c.forwardedFor(i));
      EXPECT_EQ(test::jsonMember(res.body, "success"), "false") << c.name << " " << i;
      if (test::jsonMember(res.body, "message") == throttled) ++refusedAsThrottled;
    }
    EXPECT_GE(refusedAsThrottled, 60 - c.allowedBeforeWaiting - 1) << c.name;
    test::RawResponse right = attempt(c.account, "Right-password-1", c.forwardedFor(61));
    EXPECT_EQ(test::jsonMember(right.body, "success"), "false") << c.name;
    EXPECT_EQ(test::jsonMember(right.body, "message"), throttled) << c.name;
  }
}

// Whether a peer is a trusted proxy is one answer for every reader of forwarding headers: a peer
// the list does not name gets no HSTS and no Secure cookie by saying https, cannot name another
// host to the cross-site check, and is not served a page kept for the proxy's requests.
TEST_F(SiteOverHTTP, AnUnnamedPeersForwardingHeadersChangeNothing) {
  Config proxied = test::siteConfig();
  proxied.app.trustForwardedHost = true;
  proxied.app.trustedProxies = {"127.0.0.1"};
  start(proxied);
  const std::string https = "X-Forwarded-Proto: https\r\n";
  const std::string crossSite = "Origin: http://evil.example\r\nX-Forwarded-Host: evil.example\r\n";
  struct Case {
    const char* from;
    bool believed;
  } cases[] = {{"127.0.0.1", true}, {"127.0.0.2", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    // Twice, so that the proxy's page is kept before the other peer asks for it.
    for (int i = 0; i < 2; ++i) {
      auto page = send("GET", "/", "", "", "", https, c.from);
      ASSERT_TRUE(page);
      EXPECT_EQ(page->status, 200);
      EXPECT_EQ(page->headers.contains("strict-transport-security"), c.believed);
      const std::vector<std::string>& cookies = page->setCookies;
      EXPECT_TRUE(std::ranges::any_of(cookies, [](const std::string& line) { return line.starts_with("vt_locale="); }));
      for (const std::string& line : cookies) EXPECT_EQ(line.find("; Secure") != std::string::npos, c.believed) << line;
    }
    auto write = send("POST", "/api/item/1/like", "", kJSON, "{}", crossSite, c.from);
    ASSERT_TRUE(write);
    EXPECT_EQ(write->status == 403, !c.believed) << write->body;
  }
  auto alone = send("POST", "/api/item/1/like", "", kJSON, "{}", "Origin: http://evil.example\r\n");
  ASSERT_TRUE(alone);
  EXPECT_EQ(alone->status, 403) << "the Origin alone";
}

// Every address of an IPv6 /64 is one visitor: a subscriber is handed the whole network and may
// take another address for each request. Here a proxy on this machine forwards them, trusted
// while the list of proxies is empty; other networks stay other visitors.
TEST_F(SiteOverHTTP, AddressesOfOneIPv6NetworkAreOneVisitor) {
  Config proxied = test::siteConfig();
  proxied.app.trustForwardedHost = true;
  start(proxied);
  exec("DELETE FROM vt_item_like_guests");
  exec("DELETE FROM vt_article_view_logs");
  exec(
      "INSERT INTO vt_items (id, user_id, item_type, title, version, intro, detail_html, status, published_at, "
      "created_at, updated_at) VALUES (1, 1, 1, 'Liked tool', '1.0', 'intro', 'detail', 2, 1, 1, 1)");
  auto article = db->InsertPrepared(
      "INSERT INTO vt_articles (user_id, title, content_format, content_raw, status, published_at, created_at, "
      "updated_at) VALUES (1, 'Read article', 2, 'Some words', 2, 1, 1, 1)");
  ASSERT_TRUE(article) << article.error().message;
  auto ref = EncodePublicArticleRef(*article);
  ASSERT_TRUE(ref);
  // Read once the views noted so far are written (they are, about once a second).
  auto number = [&](const std::string& sql) {
    EXPECT_TRUE(articles::flushArticleViews(*db));
    auto v = db->GetOnePrepared(sql);
    EXPECT_TRUE(v) << sql;
    return v ? db::toInt64(*v) : -1;
  };
  // The i-th address of the network, in the forms clients and proxies write.
  auto inNetwork = [](int i) {
    const std::string n = std::to_string(i);
    return i % 2 ? "2001:db8:1:2::" + n : "2001:0DB8:0001:0002:" + n + ":ffff:0:" + n;
  };
  struct Case {
    const char* name;
    std::function<std::optional<test::RawResponse>(const std::string& forwardedFor)> visit;
    std::string count;
  } cases[] = {
      {"guest likes",
       [&](const std::string& client) {
         return send("POST", "/api/item/1/like", "", kJSON, "{}", "X-Forwarded-For: " + client + "\r\n");
       },
       "SELECT like_count FROM vt_items WHERE id = 1"},
      {"article views",
       [&](const std::string& client) {
         return send("GET", "/article/" + *ref, "", "", "", "X-Forwarded-For: " + client + "\r\n");
       },
       "SELECT view_count FROM vt_articles WHERE id = " + std::to_string(*article)},
  };
  for (const Case& c : cases) {
    for (int i = 1; i <= 40; ++i) ASSERT_TRUE(c.visit(inNetwork(i))) << c.name << " " << i;
    EXPECT_EQ(number(c.count), 1) << c.name;
    for (const char* other : {"2001:db8:1:3::1", "2001:db8:1:4:ffff::2", "192.0.2.1", "192.0.2.2"}) {
      ASSERT_TRUE(c.visit(other)) << c.name << " " << other;
    }
    EXPECT_EQ(number(c.count), 5) << c.name << ": other networks and IPv4 addresses are visitors of their own";
  }
}

// The limits on one client hold for its whole network: new addresses of the same /64 neither open
// a rate window again nor begin the sign-in throttle's count anew.
TEST_F(SiteOverHTTP, ANetworkMeetsItsLimitsAsOneClient) {
  Config proxied = test::siteConfig();
  proxied.app.trustForwardedHost = true;
  start(proxied);
  const std::string throttled = text("error_login_throttled");
  struct Case {
    const char* name;
    const char* target;
    std::function<std::string(int)> body;  // for the i-th address
    int allowed;
    std::function<bool(const test::RawResponse&)> refused;
  } cases[] = {
      {"registrations", "/register",
       [](int i) {
         const std::string name = "network" + std::to_string(i);
         return "username=" + name + "&email=" + name +
                "%40example.org&password=Long-enough-1&password2=Long-enough-1&" + solvedCaptcha();
       },
       5, [](const test::RawResponse& res) { return res.status == 429; }},
      {"sign-in failures under ever new names", "/login",
       [](int i) { return "username=nobody" + std::to_string(i) + "&password=wrong&_ajax=1&" + solvedCaptcha(); }, 20,
       [&](const test::RawResponse& res) { return test::jsonMember(res.body, "message") == throttled; }},
  };
  int network = 10;
  for (const Case& c : cases) {
    const std::string prefix = "2001:db8:" + std::to_string(++network) + ":7::";
    auto attempt = [&](int i) {
      auto res =
          send("POST", c.target, "", kForm, c.body(i), "X-Forwarded-For: " + prefix + std::to_string(i) + "\r\n");
      EXPECT_TRUE(res) << c.name << " " << i;
      return res ? *res : test::RawResponse{};
    };
    for (int i = 1; i <= c.allowed; ++i) EXPECT_FALSE(c.refused(attempt(i))) << c.name << " " << i;
    EXPECT_TRUE(c.refused(attempt(c.allowed + 1))) << c.name;
  }
}

}  // namespace
}  // namespace vt

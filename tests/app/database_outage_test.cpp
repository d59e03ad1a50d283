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
#include "core/i18n/translate.h"
#include "core/refs/public_ref.h"
#include "core/session/request_context.h"
#include "services/captcha/captcha.h"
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

}  // namespace
}  // namespace vt

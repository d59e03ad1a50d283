// Outside services that accept connections and never answer, against the site served over real
// connections with its own middleware, route table and worker pool: a request that finds no free
// call to the service is answered 503 with Retry-After at once, the calls that do go out hold only
// a few workers, and pages and static files keep answering meanwhile.
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json.hpp>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "admin/admin_fixture.h"
#include "app/routes.h"
#include "app/site_server.h"
#include "app/static_routes.h"
#include "core/config/config_store.h"
#include "core/settings/site_settings.h"
#include "core/settings/site_settings_snapshot.h"
#include "platform/http/server.h"
#include "services/hub/version_check.h"
#include "services/outside_calls/outside_calls.h"
#include "services/site_work/site_work.h"
#include "support/eventually.h"
#include "support/http_probe.h"
#include "support/tcp_faults.h"

namespace vt {

using namespace core;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

class OutsideCallsSiteTest : public test::AdminTest {
 protected:
  void SetUp() override {
    test::AdminTest::SetUp();
    // The hub's replies and failures are kept by the process: another test's would decide this one's.
    services::ForgetHubRepliesForTesting();
    if (IsSkipped() || HasFatalFailure()) return;
    // Members may write articles (the relay's permission).
    exec("DELETE FROM vt_group_permissions WHERE group_id = 2 AND permission_id IN (3, 4)");
    exec("INSERT INTO vt_group_permissions (group_id, permission_id) VALUES (2, 3), (2, 4)");
    exec("DELETE FROM vt_config WHERE config_key LIKE 'drelmo_%'");
    setting("drelmo_api_base", hanging.url());
    setting("drelmo_api_key", "key");
    ASSERT_TRUE(UpdateAndSave([&](Config& c) -> Status {
      c.app.officialHubURL = hanging.url();
      return {};
    }));
    fs::create_directories("cache");
    std::ofstream("cache/install.lock") << "installed";

    ASSERT_TRUE(RegisterRoutes(router, "."));
    ASSERT_TRUE(registerStaticRoutes(router, "", GetConfig));
    server = std::make_unique<http::Server>(siteHandler(router, db, *siteWork), siteServerOptions(router));
    ASSERT_TRUE(server->listen("127.0.0.1:0"));
    server->start();
  }
  void TearDown() override {
    hanging.release();  // the calls still waiting on the service end now
    held_.clear();      // and their requests are answered
    if (server) server->stop();
    server.reset();
    test::AdminTest::TearDown();
  }

  void setting(const std::string& key, const std::string& value) {
    ASSERT_TRUE(upsertSiteConfig(*db, key, value, "string", ""));
  }
  static std::string cookieOf(int64_t id, const std::string& name) {
    return "vt_uid=" + std::to_string(id) + "; vt_uname=" + name + "; vt_token=token-" + name;
  }
  static test::ProbeRequest relayInit(const std::string& cookie) {
    return {"POST",
            "/api/article/drelmo/init",
            {{"Cookie", cookie}, {"Content-Type", "application/json"}},
            R"({"filename":"notes.zip","size_bytes":10,"kind":"article_attachment"})"};
  }

  // Sends every request at once, each on a connection of its own, and waits until each one is
  // either answered or holds a call to `service`, which hangs until the test ends; gives the
  // replies in the order sent, those of the requests it holds without a status.
  std::vector<test::ProbeReply> burst(const std::vector<test::ProbeRequest>& requests,
                                      services::OutsideService service) {
    std::vector<std::shared_future<test::ProbeReply>> sent;
    for (const test::ProbeRequest& r : requests) {
      sent.push_back(std::async(std::launch::async, [this, r] { return test::httpProbe(port(), r, 2min); }).share());
    }
    const auto answered = [&] {
      return static_cast<std::size_t>(std::ranges::count_if(
          sent, [](const auto& reply) { return reply.wait_for(0s) == std::future_status::ready; }));
    };
    const auto inUse = [&] { return siteWork->places().requestCallsInUse(service); };
    EXPECT_TRUE(test::eventually([&] { return answered() + inUse() == sent.size(); }))
        << answered() << " answered, " << inUse() << " calls held";
    std::vector<test::ProbeReply> replies;
    for (const auto& reply : sent) {
      replies.push_back(reply.wait_for(0s) == std::future_status::ready ? reply.get() : test::ProbeReply{});
    }
    held_.insert(held_.end(), sent.begin(), sent.end());
    return replies;
  }

  // A page and a static file answer while the outside calls are held.
  void expectTheSiteAnswers() {
    for (const char* target : {"/source", "/static/js/site.js"}) {
      test::ProbeReply reply = test::httpProbe(port(), {"GET", target}, test::kWaitLimit);
      EXPECT_EQ(reply.status, 200) << target << " waited " << reply.took.count() << " ms";
    }
  }

  int port() const { return server->port(); }

  test::HangingServer hanging;
  http::Router router;
  std::unique_ptr<http::Server> server;
  std::vector<std::shared_future<test::ProbeReply>> held_;  // the burst's requests, answered at the end
};

struct Outcome {
  int refusedAtOnce = 0;  // 503 with Retry-After
  int waiting = 0;        // held by the service
  int other = 0;
};

Outcome tally(const std::vector<test::ProbeReply>& replies) {
  Outcome o;
  for (const test::ProbeReply& r : replies) {
    if (r.status == 503 && r.headers.contains("retry-after")) {
      ++o.refusedAtOnce;
    } else if (r.status == 0) {
      ++o.waiting;
    } else {
      ++o.other;
    }
  }
  return o;
}

TEST_F(OutsideCallsSiteTest, OneMembersRelayInitsToAHangingHostHoldTwoWorkers) {
  std::vector<test::ProbeRequest> inits(36, relayInit(cookieOf(kMemberID, "member")));
  Outcome o = tally(burst(inits, services::OutsideService::FileHost));
  EXPECT_EQ(o.waiting, 2) << "the member's share of the host's calls";
  EXPECT_EQ(o.refusedAtOnce, 34);
  EXPECT_EQ(o.other, 0);
  EXPECT_TRUE(hanging.waitForAccepted(2));
  EXPECT_EQ(hanging.accepted(), 2);
  expectTheSiteAnswers();
}

// A second site in the process (a second App) has places of its own: the member's share of the
// file host's calls, taken on one site, leaves the other's whole.
TEST_F(OutsideCallsSiteTest, EachSiteHasPlacesOfItsOwn) {
  services::SiteWork otherWork(db, GetConfig);
  http::Server other(siteHandler(router, db, otherWork), siteServerOptions(router));
  ASSERT_TRUE(other.listen("127.0.0.1:0"));
  other.start();
  const test::ProbeRequest init = relayInit(cookieOf(kMemberID, "member"));
  std::vector<std::future<test::ProbeReply>> held;
  auto holdTwo = [&](int sitePort) {
    for (int i = 0; i < 2; ++i) {
      held.push_back(
          std::async(std::launch::async, [sitePort, init] { return test::httpProbe(sitePort, init, 120s); }));
    }
  };
  holdTwo(port());
  EXPECT_TRUE(test::eventually([&] { return hanging.accepted() == 2; }));
  EXPECT_EQ(test::httpProbe(port(), init, 120s).status, 503) << "the member's share on the first site is taken";
  holdTwo(other.port());
  EXPECT_TRUE(test::eventually([&] { return hanging.accepted() == 4; })) << "the second site's calls went out";
  EXPECT_EQ(test::httpProbe(other.port(), init, 120s).status, 503) << "and took the member's share there";
  hanging.release();
  for (auto& reply : held) EXPECT_EQ(reply.get().status, 502) << "the host closed the held calls";
}

TEST_F(OutsideCallsSiteTest, ManyMembersRelayInitsToAHangingHostHoldAFewWorkers) {
  std::vector<test::ProbeRequest> inits;
  for (int64_t id = 10; id < 50; ++id) {
    const std::string name = "writer" + std::to_string(id);
    addUser(id, name, 0);
    inits.push_back(relayInit(cookieOf(id, name)));
  }
  Outcome o = tally(burst(inits, services::OutsideService::FileHost));
  EXPECT_LE(o.waiting, 6) << "the host's share of the request workers";
  EXPECT_EQ(o.waiting + o.refusedAtOnce, 40);
  expectTheSiteAnswers();
}

TEST_F(OutsideCallsSiteTest, HubCallsToAHangingHubNeverStallThePages) {
  const std::string admin = cookieOf(kAdminID, "boss");
  std::vector<test::ProbeRequest> calls;
  for (int i = 0; i < 10; ++i) {
    calls.push_back({"GET", "/admin/version-check", {{"Cookie", admin}}});
    calls.push_back({"GET", "/admin/notices-proxy", {{"Cookie", admin}}});
    calls.push_back({"GET", "/admin/ipgeo-check", {{"Cookie", admin}, {"X-Requested-With", "XMLHttpRequest"}}});
    calls.push_back({"POST",
                     "/admin/ipgeo-download",
                     {{"Cookie", admin},
                      {"X-Requested-With", "XMLHttpRequest"},
                      {"Content-Type", "application/x-www-form-urlencoded"}},
                     "kind=v4"});
  }
  std::vector<test::ProbeReply> replies = burst(calls, services::OutsideService::Hub);
  int waiting = 0;
  for (std::size_t i = 0; i < replies.size(); ++i) {
    const test::ProbeReply& r = replies[i];
    const std::string& target = calls[i].target;
    if (target == "/admin/version-check" || target == "/admin/notices-proxy") {
      // The dashboard's two calls: answered at once while the hub is asked in the background.
      ASSERT_EQ(r.status, 200) << target;
      auto reply = boost::json::parse(r.body).as_object();
      EXPECT_TRUE(reply["success"].as_bool()) << r.body;
      EXPECT_TRUE(reply.contains("pending")) << target << ": " << r.body;
    } else if (r.status == 0) {
      ++waiting;
    } else if (target == "/admin/ipgeo-download" && r.status == 400) {
      // A download that another call started first and that still waits on the hub.
      EXPECT_NE(r.body.find("already running"), std::string::npos) << r.body;
    } else {
      EXPECT_EQ(r.status, 503) << target << ": " << r.body;
      EXPECT_TRUE(r.headers.contains("retry-after")) << target;
    }
  }
  EXPECT_LE(waiting, 2) << "the administrator's share of the hub's calls";
  expectTheSiteAnswers();
}

}  // namespace
}  // namespace vt

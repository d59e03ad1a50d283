#pragma once
// The site's route table and request layers behind a started server on 127.0.0.1, and requests
// to it as members' browsers send them, for tests of what many clients do at once.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/kept_rereads.h"
#include "app/routes.h"
#include "app/site_server.h"
#include "core/config/config_store.h"
#include "db/changes/change_feed.h"
#include "platform/http/server.h"
#include "platform/net/http_client.h"
#include "support/test_call.h"

namespace vt::test {

class StartedSite {
 public:
  // Registers the site's routes and serves them as the site does (its handler chain and options).
  // The site counts as installed (the install check would send every page to the wizard); its
  // database is the published one, or for a second process of the site a handle of its own, and
  // its background work and mail outbox its own. `markHolds`: how requests wait for a writer's mark.
  Status start(std::shared_ptr<db::Database> db = db::GetDB(), core::MarkHoldBounds markHolds = {}) {
    std::filesystem::create_directories("cache");
    std::ofstream("cache/install.lock") << "installed";
    if (Status st = RegisterRoutes(router_, "."); !st) return st;
    if (!db) return fail("no published database");
    db_ = db;
    work_ = std::make_unique<services::SiteWork>(db, core::GetConfig);
    server_ =
        std::make_unique<http::Server>(siteHandler(router_, db, *work_), siteServerOptions(router_, db, markHolds));
    if (Status st = server_->listen("127.0.0.1:0"); !st) return st;
    server_->start();
    return {};
  }
  ~StartedSite() {
    if (server_) server_->stop();
    if (feed_.joinable()) {
      db_->kept()->offPath().install({});
      feed_.request_stop();
      feed_.join();
    }
  }

  // Requests held for a writer's mark now (http::Server::requestsHeld).
  std::size_t requestsHeld() const { return server_->requestsHeld(); }

  // Beside the server, as the site runs: aged kept values read again on its background work, and
  // the change feed that tells it of the other processes' writes (its position taken before this
  // returns). Both end with the site.
  void runBackgroundAsTheSiteDoes() {
    app::rereadAgedValuesOn(*db_->kept(), work_->background());
    feed_ = db::runChangeFeed(db_);
  }

  // A request by the member of that id and user name (signed in with the token "token-<name>",
  // as the fixtures store it; id 0: a visitor), in English. A transport failure fails the test
  // and answers status 0.
  net::IncomingReply send(int64_t memberID, const std::string& memberName, const std::string& method,
                          const std::string& target, std::string body = "", const std::string& contentType = "",
                          const std::vector<std::pair<std::string, std::string>>& headers = {}) const {
    net::OutgoingRequest out;
    out.method = method;
    out.url = "http://127.0.0.1:" + std::to_string(server_->port()) + target;
    std::string cookie = "vt_locale=en";
    if (memberID > 0) {
      cookie += "; vt_uid=" + std::to_string(memberID) + "; vt_uname=" + memberName + "; vt_token=token-" + memberName;
    }
    out.headers = {{"Cookie", cookie}};
    if (!contentType.empty()) out.headers.emplace_back("Content-Type", contentType);
    for (const auto& header : headers) out.headers.push_back(header);
    out.body = std::move(body);
    out.timeout = std::chrono::seconds(120);
    auto reply = net::sendRequest(out, testCall(out.timeout));
    if (!reply) {
      ADD_FAILURE() << method << " " << target << ": " << reply.error().message;
      return {};
    }
    return *reply;
  }

 private:
  http::Router router_;
  std::shared_ptr<db::Database> db_;
  std::unique_ptr<services::SiteWork> work_;
  std::unique_ptr<http::Server> server_;
  std::jthread feed_;
};

// Runs each job on a thread of its own, all released at once; the outcomes in job order.
template <class Outcome>
std::vector<Outcome> atOnce(const std::vector<std::function<Outcome()>>& jobs) {
  std::vector<Outcome> outcomes(jobs.size());
  std::latch start(static_cast<std::ptrdiff_t>(jobs.size()));
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      outcomes[i] = jobs[i]();
    });
  }
  for (std::thread& t : threads) t.join();
  return outcomes;
}

}  // namespace vt::test

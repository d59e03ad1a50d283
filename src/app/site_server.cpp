#include "app/site_server.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "app/page_cache/anonymous_pages.h"
#include "app/page_cache/static_replies.h"
#include "app/static_routes.h"
#include "articleeditor/drelmo_relay.h"
#include "core/config/config_store.h"
#include "core/session/request_context.h"
#include "core/session/request_locale.h"
#include "core/session/security_headers.h"
#include "core/view/database_outage.h"
#include "core/view/server_busy.h"
#include "core/web/client_address.h"
#include "core/web/install_check.h"
#include "core/web/mark_holds.h"
#include "core/web/writer_mark.h"
#include "platform/http/compression.h"
#include "services/storage/r2_policy_origins.h"
#include "setup/install_state.h"

namespace vt {

using namespace core;

SiteOrigins siteOrigins() {
  auto cfg = GetConfig();
  if (!cfg) return {};
  return {cfg->admin.siteURL};
}

http::Handler siteHandler(const http::Router& router, std::shared_ptr<db::Database> db, services::SiteWork& work) {
  http::Handler pages = databaseWaitBoundMiddleware(LocaleMiddleware(
      writerMarkMiddleware(requestContextMiddleware(databaseOutageMiddleware(router.handler()), work, db), db)));
  http::Handler site = http::compressReplies(SecurityHeaders(
      installCheckMiddleware(refuseCrossSiteRequests(filesBesidePages(router.handler(), std::move(pages)), siteOrigins),
                             setup::IsInstalled),
      services::storePolicyOrigins));
  return app::staticFileReplies(app::anonymousPageCache(std::move(site), std::move(db)));
}

http::ServerOptions siteServerOptions(const http::Router& router, std::shared_ptr<db::Database> db,
                                      MarkHoldBounds markHolds) {
  http::ServerOptions options;
  // The largest route cap: the file-host relay's chunks.
  options.bodyLimit = std::max(options.bodyLimit, articleeditor::kRelayChunkBodyCap);
  options.bodyRuleFor = [&router](std::string_view method, std::string_view rawPath) {
    return router.bodyRule(method, rawPath);
  };
  // Files are served by the I/O threads themselves: their handlers wait on nothing but the local
  // disk, and no hand-off to a worker and back is faster.
  options.quickLane = isFileOnDiskRequest;
  options.quickLaneThreads = 0;
  // Files and kept pages are answered on the I/O threads, so those threads are what such replies
  // scale with: one per core, as a static server would run.
  options.ioThreads = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 2, 16);
  // So are anonymous pages kept whole, without the hand-off; a page to build goes to a worker.
  // structure-allow(database-presence): the install mode's server has no database to keep pages of
  if (db) {
    options.quickAnswer = [db](const http::Request& req, http::Response& res) {
      return db->kept()->get<app::AnonymousPages>().answerKept(req, res);
    };
    // A writer's mark this process has not caught up with is waited for off the workers.
    auto holds = std::make_shared<MarkHolds>(std::shared_ptr<db::ChangeLog>(db, &db->changes()), markHolds);
    options.holdBeforeRun = [holds](const http::Request& req) { return holds->holdFor(req); };
  }
  // Whether the peer is a trusted proxy is decided here, once, for every reader of forwarding
  // headers (the request carries the answer). Every client holds at most its share of
  // connections, loopback ones too; behind a trusted proxy each request counts against the client
  // the proxy appended to X-Forwarded-For.
  options.limitLoopback = true;
  const std::shared_ptr<const Config> config = GetConfig();
  const ForwardingTrust trust = ForwardingTrust::of(config.get());
  options.trustedProxy = [trust](std::string_view peer) { return trust.trustsPeer(peer); };
  options.clientBehind = [trust](std::string_view peer, const http::Headers& headers) {
    return trust.clientAddress(peer, headers);
  };
  // A request that waited for a worker past the configured bound, or found no room to wait, is
  // told the site is busy in its own form.
  if (config && config->server.maxQueueWaitSeconds > 0) {
    options.maxQueueWait = std::chrono::seconds(config->server.maxQueueWaitSeconds);
  }
  options.busyReply = writeServerBusy;
  return options;
}

}  // namespace vt

#pragma once
// The anonymous page cache: the browse pages, tag hubs, item pages and the article pages are the
// same bytes for every visitor who is not signed in until a write changes what they were read
// from, so their whole replies (compressed as sent) are kept and served without building the
// page again. Keyed by every input those pages read, reduced to what decides the page: method,
// path, the query parameters the page reads, locale, whether JSON is asked for, the coding sent,
// the origin's inputs (core::originInputs), the configuration snapshot and the revision of the
// state files every page shows (core::shownStateRevision), and on item and article pages the
// visitor's guest vote key (the page shows that key's votes). A visit to an article page
// answered from it counts its view as the page would (noted in memory, written in batches). A
// reply is kept only when it is a 200 that sets no cookie other than a new guest key, which each
// reply served from it makes afresh.
//
// Freshness: a kept reply holds the number of the last change it was built after, and is built
// again after any change of the groups its page reads (db/changes/change_log.h): at once for a
// write through this process, within the change feed's round for another process's write, and
// at least every KeptPagesLimits::maxAge. The request that renews a reply goes before the work
// waiting for a worker. Meanwhile the others are served the previous reply, but only within
// KeptPagesLimits::standIn of the change that outdated it (then they wait for the renewal), and
// never a writer's own requests (its mark), which build the page themselves.
//
// Requests carrying any login cookie never use the cache: a page served to a member is never
// kept and a kept page never served to one, without asking the database who they are. Kept
// replies are served only while the change feed runs (db/changes/change_feed.h): without its
// rounds another process's write could be missed, and a database outage would go unnoticed.
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "app/page_cache/kept_pages.h"
#include "core/config/config.h"
#include "db/database.h"
#include "platform/http/handler.h"
#include "platform/http/server.h"
#include "services/votes/vote_key.h"

namespace vt::app {

// What the cache knows of a page it keeps: the groups its reads come from, the query parameters
// it reads, whether it shows the guest vote key's own votes, and what a GET answered from a kept
// reply still does that the page would have done (none: nothing), given the guest key the reply
// carries.
struct AnonymousPage {
  db::ChangeGroups follows = 0;
  std::span<const std::string_view> reads;
  bool byGuestKey = false;
  void (*keptVisit)(const http::Request& req, http::Response& res, db::KeptValues& kept, const core::Config* config,
                    const services::GuestVoteKey& guest) = nullptr;
};
// The page kept for path, or none for a path the cache leaves alone.
std::optional<AnonymousPage> anonymousPageOf(std::string_view path);

// The kept replies of one database (one of its kept values).
class AnonymousPages {
 public:
  explicit AnonymousPages(db::KeptValues& kept) : values_(kept), changes_(kept.changes()), kept_(changes_) {}

  // Serves req from a kept reply, or builds it with next and keeps it when it may be.
  void serve(const http::Handler& next, http::Request& req, http::Response& res);
  // A kept reply that may be served to req, answered without building or waiting for anything
  // (for the server's I/O threads); else whether the request goes to the handler ahead of others
  // (it renews an outdated reply) or as usual.
  http::QuickAnswer answerKept(const http::Request& req, http::Response& res);

 private:
  db::KeptValues& values_;
  db::ChangeLog& changes_;
  KeptPages kept_;
};

// Wraps the whole site handler (outside compression, so the compressed bytes are kept); the pages
// are kept with `db`, the site's open database.
http::Handler anonymousPageCache(http::Handler next, std::shared_ptr<db::Database> db);

}  // namespace vt::app

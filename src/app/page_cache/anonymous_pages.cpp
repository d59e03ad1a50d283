#include "app/page_cache/anonymous_pages.h"

#include <cstdint>
#include <string>
#include <utility>

#include "articles/article_list_page.h"
#include "articles/article_views.h"
#include "catalogue/browse_query.h"
#include "catalogue/tag_hub.h"
#include "core/chrome/state_file.h"
#include "core/config/config_store.h"
#include "core/session/absolute_url.h"
#include "core/session/auth_cookies.h"
#include "core/session/request_locale.h"
#include "core/web/request_helpers.h"
#include "core/web/writer_mark.h"
#include "db/changes/change_log.h"
#include "platform/base/ascii.h"
#include "platform/http/compression.h"
#include "services/votes/vote_key.h"
#include "setup/install_state.h"

namespace vt::app {

namespace {

using db::ChangeGroup;

// A member's marks show on their own pages only. Article views are counted on every article page,
// and only article pages and lists show them.
constexpr db::ChangeGroups kAnonymousPages = db::kAllChangeGroups & ~db::groupBit(ChangeGroup::ViewerMarks);
constexpr db::ChangeGroups kCataloguePages = kAnonymousPages & ~db::groupBit(ChangeGroup::ArticleCounters);
constexpr db::ChangeGroups kArticleLists = kAnonymousPages;
// A visit's view is checked against memory, not the view log.
constexpr db::ChangeGroups kArticlePages = kAnonymousPages & ~db::groupBit(ChangeGroup::ArticleViews);

// The one segment after prefix, when path is prefix followed by it.
bool oneSegmentUnder(std::string_view path, std::string_view prefix) {
  if (!path.starts_with(prefix)) return false;
  std::string_view rest = path.substr(prefix.size());
  return !rest.empty() && rest.find('/') == std::string_view::npos;
}

// What the kept pages read of the request besides the path and the change log, each reduced to
// what decides the page: the locale it resolves to (the locale cookie the reply sets follows from
// it), the coding, the origin's inputs, whether JSON is asked for, the query parameters the page
// reads and, where it shows that key's votes, the guest vote key. The whole headers and query a
// client may fill at will are not in it.
std::string pageKey(const http::Request& req, const AnonymousPage& page, const core::Config* config) {
  std::string key = std::to_string(reinterpret_cast<std::uintptr_t>(config));
  // The texts every page shows from state files rather than the database.
  key += ' ';
  key += std::to_string(core::shownStateRevision());
  key += ' ';
  // structure-allow(method-test): a HEAD and a GET of a page are kept apart
  key += req.method;
  key += ' ';
  key += req.rawPath;
  for (std::string_view name : page.reads) {
    for (const std::string& value : req.query().all(name)) {
      key += '\n';
      key += name;
      key += '=';
      key += value;
    }
  }
  key += "\n\n";
  key += core::ResolveLocale(&req);
  key += '\n';
  key += http::codingName(http::pickCoding(req.header("Accept-Encoding")));
  key += core::asksForJSON(req) ? "\njson\n" : "\npage\n";
  key += core::originInputs(req);
  if (page.byGuestKey) {
    key += '\n';
    key += services::usableVoteAnonKey(req);
  }
  return key;
}

bool signedInOrSigningIn(const http::Request& req) {
  for (std::string_view name : {core::kTokenCookie, core::kUserIDCookie, core::kUsernameCookie}) {
    if (req.cookie(name)) return true;
  }
  return false;
}

// A request the cache may answer: its page, its key and the configuration it is served under.
struct CacheableRequest {
  AnonymousPage page;
  std::string key;
  std::shared_ptr<const core::Config> config;
};

void serveKept(const KeptPage& page, const CacheableRequest& request, const http::Request& req, db::KeptValues& values,
               http::Response& res) {
  res.status = page.status;
  for (const auto& [name, value] : page.headers) res.headers.add(name, value);
  res.body.clear();
  res.sharedBody = page.body;
  res.written = true;
  services::GuestVoteKey guest;
  if (page.newGuestKey) {
    guest = services::guestVoteKey(req);
    if (guest.fresh) res.setCookie(services::voteAnonCookie(guest.key));
  } else if (request.page.byGuestKey) {
    guest.key = services::usableVoteAnonKey(req);
  }
  // A HEAD writes nothing on any page.
  // structure-allow(method-test): the page cache, before any route, answers a HEAD from what a GET kept
  if (request.page.keptVisit && req.method == "GET") {
    request.page.keptVisit(req, res, values, request.config.get(), guest);
  }
}

bool setsCookie(std::string_view setCookie, std::string_view name) {
  return setCookie.starts_with(name) && setCookie.substr(name.size()).starts_with('=');
}

// The reply as kept, or none when it is not one to show other visitors.
std::optional<KeptPage> keptReply(const http::Request& req, http::Response& res, uint64_t seq,
                                  std::shared_ptr<const void> config) {
  if (res.status != 200 || !res.bodyFile.empty()) return std::nullopt;
  KeptPage page{.status = res.status, .seq = seq, .builtAt = KeptPages::Clock::now(), .config = std::move(config)};
  const bool hadGuestKey = !services::usableVoteAnonKey(req).empty();
  for (const auto& [name, value] : res.headers.all()) {
    if (equalFoldAscii(name, "Set-Cookie")) {
      // The locale cookie repeats the locale the page is served in, the same for every request
      // of the key; a new guest key is made afresh for each reply; any other cookie is one
      // visitor's.
      if (setsCookie(value, services::kVoteAnonCookie) && !hadGuestKey) {
        page.newGuestKey = true;
        continue;
      }
      if (!setsCookie(value, core::kLocaleCookie)) return std::nullopt;
    }
    // Every page says "private" (for shared caches, as pages differ by their login cookies);
    // "no-store" marks a reply for this request alone.
    if (equalFoldAscii(name, "Cache-Control") && value.find("no-store") != std::string::npos) return std::nullopt;
    page.headers.emplace_back(name, value);
  }
  page.body = res.sharedBody ? res.sharedBody : std::make_shared<const std::string>(std::move(res.body));
  // This reply goes out from the kept body too.
  res.body.clear();
  res.sharedBody = page.body;
  return page;
}

// Kept replies are served only while this process hears of the others' writes: the change feed
// completed a round lately. Without it (the database gone, the feed stuck, no feed at all) every
// page is built, and answers as its reads do.
bool feedIsCurrent(const db::ChangeLog& changes) { return changes.lastFeedRound() && !changes.feedSilent(); }

std::optional<CacheableRequest> cacheable(const http::Request& req) {
  // structure-allow(method-test): the page cache, before any route, keeps only reads
  if (req.method != "GET" && req.method != "HEAD") return std::nullopt;
  std::optional<AnonymousPage> page = anonymousPageOf(req.path);
  if (!page || signedInOrSigningIn(req) || !setup::IsInstalled()) return std::nullopt;
  // A configuration loaded again is a new snapshot (its address part of the key); in debug mode
  // templates are read again for every page.
  std::shared_ptr<const core::Config> config = core::GetConfig();
  if (config && config->app.debug) return std::nullopt;
  std::string key = pageKey(req, *page, config.get());
  return CacheableRequest{*page, std::move(key), std::move(config)};
}

}  // namespace

std::optional<AnonymousPage> anonymousPageOf(std::string_view path) {
  if (path == "/") return AnonymousPage{.follows = kCataloguePages};
  if (path == "/source") return AnonymousPage{.follows = kCataloguePages, .reads = catalogue::kBrowseQueryKeys};
  if (oneSegmentUnder(path, "/item/") || oneSegmentUnder(path, "/soft/")) {
    return AnonymousPage{.follows = kCataloguePages, .byGuestKey = true};
  }
  if (path == "/articles") return AnonymousPage{.follows = kArticleLists, .reads = articles::kArticleListQueryKeys};
  if (oneSegmentUnder(path, "/tag/"))
    return AnonymousPage{.follows = kArticleLists, .reads = catalogue::kTagHubQueryKeys};
  if (oneSegmentUnder(path, "/article/")) {
    return AnonymousPage{.follows = kArticlePages, .byGuestKey = true, .keptVisit = articles::countKeptArticleVisit};
  }
  return std::nullopt;
}

http::QuickAnswer AnonymousPages::answerKept(const http::Request& req, http::Response& res) {
  std::optional<CacheableRequest> request = cacheable(req);
  if (!request || !feedIsCurrent(changes_)) return http::QuickAnswer::No;
  // A writer's mark this process has not caught up with yet is waited for on a worker.
  std::optional<uint64_t> mark = core::writerMarkOf(req, changes_);
  if (!mark) return http::QuickAnswer::No;
  KeptPages::Look look = kept_.peek(request->key, request->page.follows, *mark);
  switch (look.use) {
    case KeptPages::Use::Serve:
    case KeptPages::Use::Previous:
      serveKept(*look.page, *request, req, values_, res);
      return http::QuickAnswer::Answered;
    case KeptPages::Use::Ahead:
      return http::QuickAnswer::Ahead;
    case KeptPages::Use::Renew:
    case KeptPages::Use::Build:
      break;
  }
  return http::QuickAnswer::No;
}

void AnonymousPages::serve(const http::Handler& next, http::Request& req, http::Response& res) {
  std::optional<CacheableRequest> request = cacheable(req);
  if (!request) return next(req, res);
  // A writer's mark this process has not caught up with yet: the page is built, once the
  // server held the request until the feed passed the mark (core::MarkHolds).
  std::optional<uint64_t> mark = core::writerMarkOf(req, changes_);
  if (!mark) return next(req, res);
  KeptPages::Look look = kept_.look(request->key, request->page.follows, *mark);
  switch (look.use) {
    case KeptPages::Use::Serve:
    case KeptPages::Use::Previous:
      if (feedIsCurrent(changes_)) return serveKept(*look.page, *request, req, values_, res);
      return next(req, res);
    case KeptPages::Use::Build:
    case KeptPages::Use::Ahead:
      return next(req, res);
    case KeptPages::Use::Renew:
      break;
  }
  // Taken before the build: a change committed while it runs leaves the reply outdated. The
  // build's own reads see every change up to it, none from a value still being renewed.
  const uint64_t seq = kept_.stamp();
  struct Finish {
    KeptPages& kept;
    const std::string& key;
    std::optional<KeptPage> page;
    ~Finish() { kept.finish(key, std::move(page)); }
  } finish{kept_, request->key, std::nullopt};
  {
    core::RaisedWriterMark raised(seq);
    next(req, res);
  }
  finish.page = keptReply(req, res, seq, request->config);
}

http::Handler anonymousPageCache(http::Handler next, std::shared_ptr<db::Database> db) {
  AnonymousPages& pages = db->kept()->get<AnonymousPages>();
  return [next = std::move(next), db = std::move(db), &pages](http::Request& req, http::Response& res) {
    pages.serve(next, req, res);
  };
}

}  // namespace vt::app

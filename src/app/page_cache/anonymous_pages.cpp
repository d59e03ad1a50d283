#include "app/page_cache/anonymous_pages.h"

#include <cstdint>
#include <string>
#include <utility>

#include "articles/article_views.h"
#include "core/config/config_store.h"
#include "core/session/auth_cookies.h"
#include "core/session/request_locale.h"
#include "core/web/writer_mark.h"
#include "db/changes/change_feed.h"
#include "platform/base/ascii.h"
#include "platform/http/compression.h"
#include "services/votes/vote_key.h"
#include "setup/install_state.h"

namespace vt::app {

namespace {

using db::ChangeGroup;

// A member's marks show on their own pages only. Article views are counted on every article page,
// and only article lists show them.
constexpr db::ChangeGroups kAnonymousPages = db::kAllChangeGroups & ~db::groupBit(ChangeGroup::ViewerMarks);
constexpr db::ChangeGroups kCataloguePages = kAnonymousPages & ~db::groupBit(ChangeGroup::ArticleCounters);
constexpr db::ChangeGroups kArticleLists = kAnonymousPages;
constexpr db::ChangeGroups kArticlePages = kAnonymousPages;
// Past this long without a round of the change feed, another process's write could be missed.
constexpr std::chrono::milliseconds kFeedSilence = 4 * db::kChangeFeedRound;

// The one segment after prefix, when path is prefix followed by it.
bool oneSegmentUnder(std::string_view path, std::string_view prefix) {
  if (!path.starts_with(prefix)) return false;
  std::string_view rest = path.substr(prefix.size());
  return !rest.empty() && rest.find('/') == std::string_view::npos;
}

// The request inputs the kept pages read besides the path and their change log.
constexpr std::string_view kKeyHeaders[] = {"Host",
                                            "Accept",
                                            "X-Requested-With",
                                            "X-Forwarded-Host",
                                            "X-Forwarded-Proto",
                                            "X-Forwarded-Ssl",
                                            "Front-End-Https",
                                            "CF-Visitor"};

std::string pageKey(const http::Request& req, const AnonymousPage& page, const void* config) {
  std::string key = std::to_string(reinterpret_cast<std::uintptr_t>(config));
  key += ' ';
  // structure-allow(method-test): a HEAD and a GET of a page are kept apart
  key += req.method;
  key += ' ';
  key += req.target;
  key += '\n';
  key += core::ResolveLocale(&req);
  key += '\n';
  // Whether the reply sets the locale cookie, and with which flags.
  key += req.cookie(core::kLocaleCookie).value_or("\x01");
  key += '\n';
  key += http::codingName(http::pickCoding(req.header("Accept-Encoding")));
  key += req.tls ? "\ntls" : "\n";
  for (std::string_view name : kKeyHeaders) {
    key += '\n';
    for (const std::string& value : req.headers.values(name)) {
      key += value;
      key += '\t';
    }
  }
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

void serveKept(const KeptPage& page, const http::Request& req, http::Response& res) {
  res.status = page.status;
  for (const auto& [name, value] : page.headers) res.headers.add(name, value);
  res.body.clear();
  res.sharedBody = page.body;
  res.written = true;
  if (page.newGuestKey) {
    const services::GuestVoteKey guest = services::guestVoteKey(req);
    if (guest.fresh) res.setCookie(services::voteAnonCookie(guest.key));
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
bool feedIsCurrent(const db::ChangeLog& changes) {
  const std::optional<KeptPages::Clock::time_point> round = db::lastChangeFeedRound(changes);
  return round && KeptPages::Clock::now() - *round < kFeedSilence;
}

// A request the cache may answer: its page, its key and the configuration it is served under.
struct CacheableRequest {
  AnonymousPage page;
  std::string key;
  std::shared_ptr<const core::Config> config;
};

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

bool answerable(const CacheableRequest& request, const http::Request& req, db::KeptValues& values) {
  // A HEAD writes nothing on any page.
  // structure-allow(method-test): the page cache, before any route, answers a HEAD from what a GET kept
  return !request.page.answerable || req.method == "HEAD" || request.page.answerable(req, values, request.config.get());
}

}  // namespace

std::optional<AnonymousPage> anonymousPageOf(std::string_view path) {
  if (path == "/" || path == "/source") return AnonymousPage{kCataloguePages, false};
  if (oneSegmentUnder(path, "/item/") || oneSegmentUnder(path, "/soft/")) return AnonymousPage{kCataloguePages, true};
  if (path == "/articles" || oneSegmentUnder(path, "/tag/")) return AnonymousPage{kArticleLists, false};
  if (oneSegmentUnder(path, "/article/")) {
    return AnonymousPage{kArticlePages, true, articles::articleVisitCountsNothing};
  }
  return std::nullopt;
}

bool AnonymousPages::answerKept(const http::Request& req, http::Response& res) {
  std::optional<CacheableRequest> request = cacheable(req);
  if (!request || !feedIsCurrent(changes_) || !answerable(*request, req, values_)) return false;
  std::shared_ptr<const KeptPage> page =
      kept_.peek(request->key, request->page.follows, core::writerMarkOf(req, changes_));
  if (!page) return false;
  serveKept(*page, req, res);
  return true;
}

void AnonymousPages::serve(const http::Handler& next, http::Request& req, http::Response& res) {
  std::optional<CacheableRequest> request = cacheable(req);
  if (!request || !answerable(*request, req, values_)) return next(req, res);
  KeptPages::Look look = kept_.look(request->key, request->page.follows, core::writerMarkOf(req, changes_));
  switch (look.use) {
    case KeptPages::Use::Serve:
    case KeptPages::Use::Previous:
      if (feedIsCurrent(changes_)) return serveKept(*look.page, req, res);
      return next(req, res);
    case KeptPages::Use::Build:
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

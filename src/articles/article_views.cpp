#include "articles/article_views.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "core/refs/public_ref.h"
#include "core/session/request_context.h"
#include "core/web/client_address.h"
#include "db/transaction.h"
#include "platform/base/log.h"
#include "platform/base/unix_time.h"
#include "platform/base/utf8.h"

namespace vt::articles {

using namespace vt::db;

namespace {

constexpr std::string_view kArticlePathPrefix = "/article/";

// The names a visitor's views are known by: a member's id; a guest's address and their key (none
// when empty).
struct VisitorKeys {
  std::string first;
  std::string second;
};
VisitorKeys keysOf(int64_t articleID, std::optional<int64_t> userID, std::string_view ip, std::string_view guestKey) {
  auto named = [articleID](char kind, std::string_view who) {
    std::string key = std::to_string(articleID);
    key += kind;
    key += who;
    return key;
  };
  if (userID) return {named('u', std::to_string(*userID)), {}};
  return {named('a', ip), guestKey.empty() ? std::string() : named('k', guestKey)};
}
VisitorKeys keysOf(const stores::ArticleView& view) {
  return keysOf(view.articleID, view.userID, view.ip, view.guestKey);
}

// The latest time each visitor's view was counted.
class LastCounted {
 public:
  void add(const stores::ArticleView& view, int64_t at) {
    VisitorKeys keys = keysOf(view);
    raise(std::move(keys.first), at);
    if (!keys.second.empty()) raise(std::move(keys.second), at);
  }
  // Whoever made the view was counted after since.
  bool countedAfter(const stores::ArticleView& view, int64_t since) const {
    const VisitorKeys keys = keysOf(view);
    return after(keys.first, since) || (!keys.second.empty() && after(keys.second, since));
  }

 private:
  void raise(std::string key, int64_t at) {
    int64_t& last = at_[std::move(key)];
    last = std::max(last, at);
  }
  bool after(const std::string& key, int64_t since) const {
    auto it = at_.find(key);
    return it != at_.end() && it->second > since;
  }
  std::unordered_map<std::string, int64_t> at_;
};

// Of the noted views, those that count: the article still exists, and neither the log nor an
// earlier view of the batch holds one of the same visitor within the window before it.
Result<std::vector<stores::ArticleView>> viewsThatCount(SqlRunner& tx, const std::vector<stores::ArticleView>& noted) {
  std::set<int64_t> ids;
  for (const stores::ArticleView& view : noted) ids.insert(view.articleID);
  auto existing = stores::lockArticlesForViews(tx, ids);
  if (!existing) return std::unexpected(existing.error());
  LastCounted last;
  for (std::size_t from = 0; from < noted.size(); from += stores::kArticleViewsPerStatement) {
    std::span<const stores::ArticleView> part(noted.data() + from,
                                              std::min(stores::kArticleViewsPerStatement, noted.size() - from));
    int64_t earliest = part.front().createdAt;
    for (const stores::ArticleView& view : part) earliest = std::min(earliest, view.createdAt);
    auto logged = stores::loggedViewsOfVisitors(tx, part, earliest - kArticleViewWindowSeconds);
    if (!logged) return std::unexpected(logged.error());
    for (const stores::ArticleView& view : *logged) last.add(view, view.createdAt);
  }
  std::vector<stores::ArticleView> counting;
  for (const stores::ArticleView& view : noted) {
    if (!existing->contains(view.articleID)) continue;
    if (last.countedAfter(view, view.createdAt - kArticleViewWindowSeconds)) continue;
    last.add(view, view.createdAt);
    counting.push_back(view);
  }
  return counting;
}

Status writeViews(Database& db, const std::vector<stores::ArticleView>& noted) {
  return withTransaction(db, [&](Transaction& tx) -> Status {
    auto counting = viewsThatCount(tx, noted);
    if (!counting) return std::unexpected(counting.error());
    std::map<int64_t, int64_t> perArticle;
    for (const stores::ArticleView& view : *counting) ++perArticle[view.articleID];
    for (std::size_t from = 0; from < counting->size(); from += stores::kArticleViewsPerStatement) {
      std::span<const stores::ArticleView> part(counting->data() + from,
                                                std::min(stores::kArticleViewsPerStatement, counting->size() - from));
      if (auto st = stores::insertArticleViews(tx, part); !st) return st;
    }
    for (const auto& [articleID, count] : perArticle) {
      if (auto added = stores::addArticleViewCount(tx, articleID, count); !added) {
        return std::unexpected(added.error());
      }
    }
    return {};
  });
}

}  // namespace

bool CountedArticleViews::note(int64_t articleID, const ArticleVisitor& who, int64_t at) {
  const std::string_view guestKey = who.userID ? std::string_view() : who.guestKey;
  VisitorKeys keys = keysOf(articleID, who.userID, who.ip, guestKey);
  const int64_t since = at - kArticleViewWindowSeconds;
  std::lock_guard lock(mutex_);
  followLogLocked();
  if (countedLocked(keys.first, since) || (!keys.second.empty() && countedLocked(keys.second, since))) return false;
  if (waiting_.size() + taken_ >= kMaxWaiting) {
    ++refused_;
    return false;
  }
  rememberLocked(std::move(keys.first), at);
  if (!keys.second.empty()) rememberLocked(std::move(keys.second), at);
  waiting_.push_back({.articleID = articleID,
                      .userID = who.userID,
                      .ip = std::string(who.ip),
                      .guestKey = std::string(guestKey),
                      .newGuestKey = !guestKey.empty() && who.newGuestKey,
                      .createdAt = at});
  if (waiting_.size() == kFlushAtOnce) full_.notify_one();
  return true;
}

CountedArticleViews::Waiting CountedArticleViews::take(std::size_t most) {
  std::lock_guard lock(mutex_);
  Waiting out{{}, std::exchange(refused_, 0)};
  const auto end = waiting_.begin() + static_cast<std::ptrdiff_t>(std::min(most, waiting_.size()));
  out.views.assign(std::make_move_iterator(waiting_.begin()), std::make_move_iterator(end));
  waiting_.erase(waiting_.begin(), end);
  taken_ += out.views.size();
  return out;
}

void CountedArticleViews::written(std::size_t count) {
  std::lock_guard lock(mutex_);
  taken_ -= std::min(count, taken_);
}

void CountedArticleViews::putBack(std::vector<stores::ArticleView> views) {
  std::lock_guard lock(mutex_);
  taken_ -= std::min(views.size(), taken_);
  waiting_.insert(waiting_.begin(), std::make_move_iterator(views.begin()), std::make_move_iterator(views.end()));
}

void CountedArticleViews::awaitFlush(std::stop_token stop, std::chrono::steady_clock::time_point due, bool whenFull) {
  std::unique_lock lock(mutex_);
  full_.wait_until(lock, stop, due, [&] { return whenFull && waiting_.size() >= kFlushAtOnce; });
}

std::size_t CountedArticleViews::size() const {
  std::lock_guard lock(mutex_);
  return countedAt_.size();
}

std::size_t CountedArticleViews::waitingCount() const {
  std::lock_guard lock(mutex_);
  return waiting_.size();
}

void CountedArticleViews::followLogLocked() {
  const uint64_t now = changes_.generation(groupBit(ChangeGroup::ArticleViews));
  if (now == generation_) return;
  countedAt_.clear();
  generation_ = now;
}

bool CountedArticleViews::countedLocked(const std::string& key, int64_t since) const {
  auto it = countedAt_.find(key);
  return it != countedAt_.end() && it->second > since;
}

void CountedArticleViews::rememberLocked(std::string key, int64_t at) {
  if (countedAt_.size() >= kMaxEntries && !countedAt_.contains(key)) {
    // Views whose window ended tell nothing; past the bound the rest are forgotten too: their
    // visitors' next views are noted again, and the flush finds them in the log.
    const int64_t since = at - kArticleViewWindowSeconds;
    std::erase_if(countedAt_, [since](const auto& entry) { return entry.second <= since; });
    if (countedAt_.size() >= kMaxEntries) countedAt_.clear();
  }
  int64_t& kept = countedAt_[std::move(key)];
  kept = std::max(kept, at);
}

bool recordArticleView(Database& db, int64_t articleID, const ArticleVisitor& who) {
  return db.kept()->get<CountedArticleViews>().note(articleID, who, unixNow());
}

void countArticleViewWhenServed(http::Response& res, KeptValues& kept, int64_t articleID, std::optional<int64_t> userID,
                                std::string ip, const services::GuestVoteKey& guest) {
  // The kept values live as long as their database, which outlives every request it serves.
  res.whenServed([&views = kept.get<CountedArticleViews>(), articleID, userID, ip = std::move(ip), guest] {
    views.note(articleID, {userID, ip, guest.key, guest.fresh}, unixNow());
  });
}

void countKeptArticleVisit(const http::Request& req, http::Response& res, KeptValues& kept, const core::Config* config,
                           const services::GuestVoteKey& guest) {
  if (!req.path.starts_with(kArticlePathPrefix)) return;
  // A kept reply is a published article's page as a visitor (never its author) sees it; an old
  // numeric link whose reference can be made is sent on and never kept.
  const core::PathSegmentId id = core::parsePathSegment(
      core::RefKind::Article, utf8::trimSpace(std::string_view(req.path).substr(kArticlePathPrefix.size())),
      core::refSecretOf(config));
  if (id.id <= 0) return;
  countArticleViewWhenServed(res, kept, id.id, std::nullopt, core::clientKey(req), guest);
}

Status flushArticleViews(Database& db) {
  CountedArticleViews& memo = db.kept()->get<CountedArticleViews>();
  // Those waiting now, not those noted while it writes: a flood never keeps one flush going.
  for (std::size_t left = std::max<std::size_t>(memo.waitingCount(), 1);;) {
    CountedArticleViews::Waiting waiting = memo.take(CountedArticleViews::kMaxPerTransaction);
    if (waiting.refused > 0) {
      logf("[article view] %zu views not counted: %zu were waiting for their flush", waiting.refused,
           CountedArticleViews::kMaxWaiting);
    }
    if (waiting.views.empty()) return {};
    const std::size_t taken = waiting.views.size();
    if (Status written = writeViews(db, waiting.views); !written) {
      memo.putBack(std::move(waiting.views));
      return written;
    }
    memo.written(taken);
    if (taken >= left) return {};
    left -= taken;
  }
}

std::jthread runArticleViewFlush(std::shared_ptr<Database> db) {
  return std::jthread([db = std::move(db)](std::stop_token stop) {
    using Clock = std::chrono::steady_clock;
    CountedArticleViews& memo = db->kept()->get<CountedArticleViews>();
    bool failing = false;
    Clock::time_point due = Clock::now() + kArticleViewFlushInterval;
    for (;;) {
      // A failing database is asked again once an interval, not at every full batch.
      memo.awaitFlush(stop, due, !failing);
      // The last flush runs after the stop was asked for: a clean stop loses no view.
      const Clock::time_point started = Clock::now();
      Status st = flushArticleViews(*db);
      if (!st && !failing) logf("[article view] %s; the views wait for the next flush", st.error().message.c_str());
      if (st && failing) logLine("[article view] counting again");
      failing = !st;
      if (stop.stop_requested()) return;
      // The interval counts from a flush's start, so a long one is followed by the next at once;
      // a failed one leaves the database a whole interval.
      due = (failing ? Clock::now() : started) + kArticleViewFlushInterval;
    }
  });
}

}  // namespace vt::articles

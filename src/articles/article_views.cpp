#include "articles/article_views.h"

#include <algorithm>
#include <ctime>
#include <utility>

#include "core/refs/public_ref.h"
#include "core/session/request_context.h"
#include "core/web/client_address.h"
#include "platform/base/log.h"
#include "platform/base/utf8.h"
#include "services/votes/vote_key.h"
#include "stores/articles/article_views.h"
#include "stores/articles/article_writes.h"

namespace vt::articles {

using namespace vt::db;

namespace {

constexpr std::string_view kArticlePathPrefix = "/article/";

std::string entryKey(int64_t articleID, char kind, std::string_view who) {
  std::string key = std::to_string(articleID);
  key += kind;
  key += who;
  return key;
}

bool viewNotCounted(int64_t articleID, const char* step, const Error& error) {
  logf("[article view] id=%lld %s: %s", static_cast<long long>(articleID), step, error.message.c_str());
  return false;
}

int64_t unixNow() { return static_cast<int64_t>(std::time(nullptr)); }

// Asks the log whether who was counted after since, and remembers what it answers.
Result<bool> countedInLog(SqlRunner& db, CountedArticleViews* memo, uint64_t readAt, int64_t articleID,
                          const ArticleVisitor& who, int64_t since) {
  if (who.userID) {
    auto last = stores::lastMemberArticleView(db, articleID, *who.userID, since);
    if (!last) return std::unexpected(last.error());
    if (*last && memo) memo->rememberMember(readAt, articleID, *who.userID, **last);
    return last->has_value();
  }
  auto last = stores::lastGuestArticleViews(db, articleID, std::string(who.ip), std::string(who.guestKey), since);
  if (!last) return std::unexpected(last.error());
  if (memo && last->byAddress) memo->rememberAddress(readAt, articleID, who.ip, *last->byAddress);
  if (memo && last->byGuestKey) memo->rememberGuestKey(readAt, articleID, who.guestKey, *last->byGuestKey);
  return last->byAddress || last->byGuestKey;
}

}  // namespace

bool CountedArticleViews::counted(int64_t articleID, const ArticleVisitor& who, int64_t since) {
  std::lock_guard lock(mutex_);
  followLogLocked();
  auto after = [&](const std::string& key) {
    auto it = countedAt_.find(key);
    return it != countedAt_.end() && it->second > since;
  };
  if (who.userID) return after(entryKey(articleID, 'u', std::to_string(*who.userID)));
  return after(entryKey(articleID, 'a', who.ip)) ||
         (!who.guestKey.empty() && after(entryKey(articleID, 'k', who.guestKey)));
}

uint64_t CountedArticleViews::stamp() const { return changes_.generation(groupBit(ChangeGroup::ArticleViews)); }

void CountedArticleViews::rememberMember(uint64_t readAt, int64_t articleID, int64_t userID, int64_t at) {
  remember(readAt, entryKey(articleID, 'u', std::to_string(userID)), at);
}

void CountedArticleViews::rememberAddress(uint64_t readAt, int64_t articleID, std::string_view ip, int64_t at) {
  remember(readAt, entryKey(articleID, 'a', ip), at);
}

void CountedArticleViews::rememberGuestKey(uint64_t readAt, int64_t articleID, std::string_view guestKey, int64_t at) {
  if (!guestKey.empty()) remember(readAt, entryKey(articleID, 'k', guestKey), at);
}

std::size_t CountedArticleViews::size() const {
  std::lock_guard lock(mutex_);
  return countedAt_.size();
}

void CountedArticleViews::followLogLocked() {
  const uint64_t now = stamp();
  if (now == generation_) return;
  countedAt_.clear();
  generation_ = now;
}

void CountedArticleViews::remember(uint64_t readAt, std::string key, int64_t at) {
  std::lock_guard lock(mutex_);
  followLogLocked();
  if (readAt != generation_) return;
  if (countedAt_.size() >= kMaxEntries && !countedAt_.contains(key)) {
    // Views whose window ended tell nothing; past the bound the rest are forgotten too, which
    // costs their visitors one statement each.
    const int64_t since = unixNow() - kArticleViewWindowSeconds;
    std::erase_if(countedAt_, [since](const auto& entry) { return entry.second <= since; });
    if (countedAt_.size() >= kMaxEntries) countedAt_.clear();
  }
  int64_t& kept = countedAt_[std::move(key)];
  kept = std::max(kept, at);
}

bool recordArticleView(SqlRunner& db, int64_t articleID, const ArticleVisitor& who) {
  const int64_t now = unixNow();
  const int64_t since = now - kArticleViewWindowSeconds;
  CountedArticleViews* memo = keptOf<CountedArticleViews>(db);
  if (memo && memo->counted(articleID, who, since)) return false;
  const uint64_t readAt = memo ? memo->stamp() : 0;
  auto seen = countedInLog(db, memo, readAt, articleID, who, since);
  if (!seen) return viewNotCounted(articleID, "seen", seen.error());
  if (*seen) return false;
  auto inserted = stores::insertArticleView(db, {.articleID = articleID,
                                                 .userID = who.userID,
                                                 .ip = std::string(who.ip),
                                                 .guestKey = who.userID ? std::string() : std::string(who.guestKey),
                                                 .createdAt = now});
  if (!inserted) return viewNotCounted(articleID, "log", inserted.error());
  if (memo && who.userID) memo->rememberMember(readAt, articleID, *who.userID, now);
  if (memo && !who.userID) {
    memo->rememberAddress(readAt, articleID, who.ip, now);
    memo->rememberGuestKey(readAt, articleID, who.guestKey, now);
  }
  auto counted = stores::adjustArticleCounter(db, articleID, stores::ArticleCounter::Views, true);
  if (!counted) return viewNotCounted(articleID, "count", counted.error());
  return true;
}

bool articleVisitCountsNothing(const http::Request& req, KeptValues& kept, const core::Config* config) {
  if (!req.path.starts_with(kArticlePathPrefix)) return true;
  const core::PathSegmentId id = core::parsePathSegment(
      core::RefKind::Article, utf8::trimSpace(std::string_view(req.path).substr(kArticlePathPrefix.size())),
      core::refSecretOf(config));
  // No article's page, or a link's old form that is sent on: nothing is counted.
  if (id.id <= 0 || id.legacy) return true;
  const std::string ip = core::clientKey(req);
  const std::string guestKey = services::usableVoteAnonKey(req);
  return kept.get<CountedArticleViews>().counted(id.id, {std::nullopt, ip, guestKey},
                                                 unixNow() - kArticleViewWindowSeconds);
}

}  // namespace vt::articles

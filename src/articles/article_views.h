#pragma once
// Counted article views. A visitor's view counts once in a window: a member by id, a guest by
// address or guest key, and only for a page that was served (a visit answered with an error counts
// nothing). A visit asks the database nothing: the views this process noted are remembered, a
// visitor not among them is noted as a new view, and a thread writes the noted views
// (flushArticleViews) at least once a second, and at once whenever a statement's worth waits; the
// log, under the articles' row locks, drops any visitor another process (or an earlier run)
// counted within the window. The shown count therefore trails the views by up to a flush, and a
// crash loses the views not written yet: under a second's worth unless visitors come faster than
// the database writes them.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/config/config.h"
#include "db/database.h"
#include "db/kept/kept_values.h"
#include "platform/http/request.h"
#include "platform/http/response.h"
#include "services/votes/vote_key.h"
#include "stores/articles/article_views.h"

namespace vt::articles {

inline constexpr int64_t kArticleViewWindowSeconds = 1800;
inline constexpr std::chrono::milliseconds kArticleViewFlushInterval{1000};

// Who views: a member, else a guest by address and guest key (empty: none).
struct ArticleVisitor {
  std::optional<int64_t> userID;
  std::string_view ip;
  std::string_view guestKey;
  bool newGuestKey = false;  // made for this visit: the log is not asked for it
};

// The views this process noted, by article and visitor, and those not yet written; a kept value of
// the database. The memory begins again after any write of the view log other than an addition
// (an operator's edit), so it never holds a view the log no longer does.
class CountedArticleViews {
 public:
  static constexpr std::size_t kMaxEntries = std::size_t{1} << 16;
  // Views waiting for their flush or being written by one; past it a visit is not counted (and
  // the flush says how many). Views a failed flush puts back always fit: the newest visits are
  // refused, never the older views.
  static constexpr std::size_t kMaxWaiting = std::size_t{1} << 18;
  // So many views waiting start a flush without waiting for the interval: under a flood the
  // writer never lets a second's worth pile up before it begins.
  static constexpr std::size_t kFlushAtOnce = stores::kArticleViewsPerStatement;
  // The most views one flush transaction writes: its row locks and its statements stay short
  // however many views wait, and each committed part shows at once.
  static constexpr std::size_t kMaxPerTransaction = 4000;

  explicit CountedArticleViews(db::KeptValues& kept) : changes_(kept.changes()) {}

  // Notes a view of the article by who at `at` unless this process noted one of theirs within the
  // window before it: true when noted (it waits for the next flush).
  bool note(int64_t articleID, const ArticleVisitor& who, int64_t at);
  // The oldest `most` views noted since the last take, and how many were refused meanwhile. They
  // stay within the bound until written() or putBack() says what became of them.
  struct Waiting {
    std::vector<stores::ArticleView> views;
    std::size_t refused = 0;
  };
  Waiting take(std::size_t most);
  // `count` views taken were committed.
  void written(std::size_t count);
  // Puts back views taken that a failed flush could not write, before any noted since.
  void putBack(std::vector<stores::ArticleView> views);

  // Waits until a flush is due: kFlushAtOnce views wait (unless `whenFull` is false), `due` came,
  // or a stop was asked for.
  void awaitFlush(std::stop_token stop, std::chrono::steady_clock::time_point due, bool whenFull);

  std::size_t size() const;
  std::size_t waitingCount() const;

 private:
  // Forgets everything when the log was written since; the caller holds mutex_.
  void followLogLocked();
  bool countedLocked(const std::string& key, int64_t since) const;
  void rememberLocked(std::string key, int64_t at);

  db::ChangeLog& changes_;
  mutable std::mutex mutex_;
  uint64_t generation_ = 0;                             // guarded by mutex_
  std::unordered_map<std::string, int64_t> countedAt_;  // guarded by mutex_
  std::deque<stores::ArticleView> waiting_;             // guarded by mutex_; taken from the front
  std::size_t taken_ = 0;                               // guarded by mutex_; being written
  std::size_t refused_ = 0;                             // guarded by mutex_
  std::condition_variable_any full_;                    // kFlushAtOnce views wait
};

// Notes the view unless the same visitor was noted within the window: true when it counts. No
// statement runs; the view is written by the next flush.
bool recordArticleView(db::Database& db, int64_t articleID, const ArticleVisitor& who);

// Notes the visitor's view of the article once `res` is served (http::Response::whenServed): the
// page answered with an error, or turned into one by a later step, counts nothing.
void countArticleViewWhenServed(http::Response& res, db::KeptValues& kept, int64_t articleID,
                                std::optional<int64_t> userID, std::string ip, const services::GuestVoteKey& guest);

// A GET of an article page answered from a kept reply counts its view as the page would have:
// the visitor is the request's address and guest key (the one the reply carries).
void countKeptArticleVisit(const http::Request& req, http::Response& res, db::KeptValues& kept,
                           const core::Config* config, const services::GuestVoteKey& guest);

// Writes the views noted since the last flush, oldest first, in transactions of at most
// CountedArticleViews::kMaxPerTransaction: each visitor's view at most once in its window, whoever
// noted it, as one insert per thousand views and one counter update per article. Views that cannot
// be written wait for the next flush.
Status flushArticleViews(db::Database& db);

// Flushes every kArticleViewFlushInterval, and as soon as CountedArticleViews::kFlushAtOnce views
// wait, until stopped, and once more when stopped. While the database fails, it tries again once
// an interval.
std::jthread runArticleViewFlush(std::shared_ptr<db::Database> db);

}  // namespace vt::articles

#pragma once
// Counted article views. A visitor's view counts once in a window: a member by id, a guest by
// address or guest key. The views this process saw counted are remembered, so a visit within the
// window asks the database nothing and an anonymous article page may come whole from the page
// cache. The view log is only ever added to, so a view remembered stays counted until its window
// ends whatever any process writes; a view forgotten costs one statement.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/config/config.h"
#include "core/session/session_user.h"
#include "db/kept/kept_values.h"
#include "db/sql_runner.h"
#include "platform/http/request.h"

namespace vt::articles {

inline constexpr int64_t kArticleViewWindowSeconds = 1800;

// Who views: a member, else a guest by address and guest key (empty: none).
struct ArticleVisitor {
  std::optional<int64_t> userID;
  std::string_view ip;
  std::string_view guestKey;
};

// The views this process saw counted, by article and visitor; a kept value of the database, begun
// again after any write of the view log other than an addition.
class CountedArticleViews {
 public:
  static constexpr std::size_t kMaxEntries = std::size_t{1} << 16;

  explicit CountedArticleViews(db::KeptValues& kept) : changes_(kept.changes()) {}

  // A view of the article by who was counted after `since`.
  bool counted(int64_t articleID, const ArticleVisitor& who, int64_t since);
  // What a reading of the log is stamped with before it runs; what it learnt is remembered only
  // while no later write of the log began the memory again.
  uint64_t stamp() const;
  // A view by the member, or by the guest's address or key, was counted at `at`.
  void rememberMember(uint64_t readAt, int64_t articleID, int64_t userID, int64_t at);
  void rememberAddress(uint64_t readAt, int64_t articleID, std::string_view ip, int64_t at);
  void rememberGuestKey(uint64_t readAt, int64_t articleID, std::string_view guestKey, int64_t at);

  std::size_t size() const;

 private:
  // Forgets everything when the log was written since; the caller holds mutex_.
  void followLogLocked();
  void remember(uint64_t readAt, std::string key, int64_t at);

  db::ChangeLog& changes_;
  mutable std::mutex mutex_;
  uint64_t generation_ = 0;                             // guarded by mutex_
  std::unordered_map<std::string, int64_t> countedAt_;  // guarded by mutex_
};

// Counts the view unless the same visitor was counted within the window. True when it was
// counted; a view that cannot be counted is logged and leaves the page as it is.
bool recordArticleView(db::SqlRunner& db, int64_t articleID, const ArticleVisitor& who);

// The anonymous GET req of an article page counts no view (a page that is no article's, or a
// guest counted within the window): a kept page may answer it.
bool articleVisitCountsNothing(const http::Request& req, db::KeptValues& kept, const core::Config* config);

}  // namespace vt::articles

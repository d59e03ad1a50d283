#pragma once
// The log of counted article views (vt_article_view_logs).
#include <cstdint>
#include <optional>
#include <string>

#include "db/sql_runner.h"

namespace vt::stores {

// When the newest view of the article counted after `since` was counted, or none: the member's;
// a guest's from the address, and under guestKey (none for an empty key).
[[nodiscard]] Result<std::optional<int64_t>> lastMemberArticleView(db::SqlRunner& db, int64_t articleID, int64_t userID,
                                                                   int64_t since);
struct GuestArticleViews {
  std::optional<int64_t> byAddress;
  std::optional<int64_t> byGuestKey;
};
[[nodiscard]] Result<GuestArticleViews> lastGuestArticleViews(db::SqlRunner& db, int64_t articleID,
                                                              const std::string& ip, const std::string& guestKey,
                                                              int64_t since);

struct ArticleView {
  int64_t articleID = 0;
  std::optional<int64_t> userID{};  // none for a guest
  std::string ip{};
  std::string guestKey{};  // a guest's only
  int64_t createdAt = 0;
};
[[nodiscard]] Result<int64_t> insertArticleView(db::SqlRunner& db, const ArticleView& view);

}  // namespace vt::stores

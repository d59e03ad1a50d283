#pragma once
// The log of counted article views (vt_article_view_logs).
#include <cstdint>
#include <optional>
#include <string>

#include "db/sql_runner.h"

namespace vt::stores {

// Views of the article counted after `since`: the member's, or a guest's from the address or,
// when guestKey is not empty, under that key.
[[nodiscard]] Result<int64_t> countMemberArticleViewsSince(db::SqlRunner& db, int64_t articleID, int64_t userID,
                                                           int64_t since);
[[nodiscard]] Result<int64_t> countGuestArticleViewsSince(db::SqlRunner& db, int64_t articleID, const std::string& ip,
                                                          const std::string& guestKey, int64_t since);

struct ArticleView {
  int64_t articleID = 0;
  std::optional<int64_t> userID{};  // none for a guest
  std::string ip{};
  std::string guestKey{};  // a guest's only
  int64_t createdAt = 0;
};
[[nodiscard]] Result<int64_t> insertArticleView(db::SqlRunner& db, const ArticleView& view);

}  // namespace vt::stores

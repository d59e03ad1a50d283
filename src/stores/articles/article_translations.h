#pragma once
// The texts of an article per locale (vt_article_i18n): the author's own as the zh-cn row and
// the machine translations, each with the hash of the source it was made from.
#include <cstdint>
#include <optional>
#include <string>

#include "db/sql_runner.h"

namespace vt::stores {

struct ArticleTranslation {
  int64_t articleID = 0;
  std::string locale{};
  std::string title{};
  std::string summary{};
  std::string contentRaw{};
  std::string contentHtml{};
  std::string sourceHash{};
  int64_t updatedAt = 0;
};

[[nodiscard]] Result<std::optional<ArticleTranslation>> findArticleTranslation(db::SqlRunner& db, int64_t articleID,
                                                                               const std::string& locale);
// Writes the row of its article and locale, over the one there may be; the rows changed.
[[nodiscard]] Result<int64_t> saveArticleTranslation(db::SqlRunner& db, const ArticleTranslation& translation);

}  // namespace vt::stores

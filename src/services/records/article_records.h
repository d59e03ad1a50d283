#pragma once
// The article record (vt_articles): status and format codes, the shared body operations and
// the counters that only ever move by one inside the database.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/sql_runner.h"
#include "platform/base/value.h"

namespace vt {

enum ArticleStatus : int {
  kArticleDraft = 0,
  kArticlePending = 1,
  kArticlePublished = 2,
  kArticleRejected = 3,
  kArticleOffline = 4,
  kArticleDeleted = 9,
};

enum ArticleFormat : int { kArticleFormatHTML = 1, kArticleFormatMarkdown = 2 };

inline constexpr int kArticleBodyMinRunes = 50;

// Every code but 2 is HTML, for rendering, validation and labels alike.
inline bool articleIsMarkdown(int64_t format) { return format == kArticleFormatMarkdown; }

std::string_view articleStatusLabelKey(int64_t status);
// The translated labels in the locale of the request being served.
std::string articleStatusLabel(int64_t status);
std::string articleFormatLabel(int64_t format);

// The stored body as HTML: Markdown rendered and sanitised, anything else sanitised as
// user-written HTML; empty for a blank body.
TrustedHtml articleRenderContent(int64_t format, std::string_view raw);

// A body fit for review: error "body_empty" for a blank body, "body_short" when its plain text
// has fewer than 50 code points.
Status articleValidateBody(int64_t format, std::string_view body);

Result<std::optional<Row>> loadArticle(SqlRunner& db, int64_t articleID);

enum class ArticleCounter { Views, Likes, Dislikes };
// One statement adds 1, or takes 1 away without going below 0; the number of rows changed.
Result<int64_t> adjustArticleCounter(SqlRunner& db, int64_t articleID, ArticleCounter counter, bool increment);

}  // namespace vt

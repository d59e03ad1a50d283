#include "services/records/article_records.h"

#include "core/i18n/translate.h"
#include "platform/base/utf8.h"
#include "platform/markdown/sanitize_policy.h"
#include "platform/markdown/sanitizer.h"
#include "services/markdown/markdown.h"

namespace vt {

namespace {

const markdown::SanitizePolicy& articleHtmlPolicy() {
  static const markdown::SanitizePolicy policy = markdown::ugcPolicy();
  return policy;
}

std::string_view counterColumn(ArticleCounter counter) {
  switch (counter) {
    case ArticleCounter::Views: return "view_count";
    case ArticleCounter::Likes: return "like_count";
    case ArticleCounter::Dislikes: return "dislike_count";
  }
  return "view_count";
}

}  // namespace

std::string_view articleStatusLabelKey(int64_t status) {
  switch (status) {
    case kArticleDraft: return "article_status_draft";
    case kArticlePending: return "article_status_pending";
    case kArticlePublished: return "article_status_published";
    case kArticleRejected: return "article_status_rejected";
    case kArticleOffline: return "article_status_offline";
    case kArticleDeleted: return "article_status_deleted";
    default: return "article_status_unknown";
  }
}

std::string articleStatusLabel(int64_t status) { return T(articleStatusLabelKey(status)); }

std::string articleFormatLabel(int64_t format) {
  return T(articleIsMarkdown(format) ? "article_format_markdown" : "article_format_html");
}

TrustedHtml articleRenderContent(int64_t format, std::string_view raw) {
  std::string_view body = utf8::trimSpace(raw);
  if (body.empty()) return {};
  if (articleIsMarkdown(format)) return RenderItemDetailMarkdown(body);
  return TrustedHtml{markdown::sanitizeHtml(body, articleHtmlPolicy())};
}

Status articleValidateBody(int64_t format, std::string_view body) {
  std::string_view trimmed = utf8::trimSpace(body);
  if (trimmed.empty()) return fail("body_empty");
  std::string plain = articleIsMarkdown(format)
                          ? ItemIntroBrowseSnippet(trimmed, 0)
                          : ItemDetailPlainFromHTML(markdown::sanitizeHtml(trimmed, articleHtmlPolicy()), 0);
  if (utf8::runeCount(plain) < kArticleBodyMinRunes) return fail("body_short");
  return {};
}

Result<std::optional<Row>> loadArticle(SqlRunner& db, int64_t articleID) {
  return db.GetRowPrepared("SELECT * FROM vt_articles WHERE id = ?", {articleID});
}

Result<int64_t> adjustArticleCounter(SqlRunner& db, int64_t articleID, ArticleCounter counter, bool increment) {
  // The column name comes from the fixed table above, never from input.
  const std::string column(counterColumn(counter));
  const std::string sql = increment ? "UPDATE vt_articles SET " + column + " = " + column + " + 1 WHERE id = ?"
                                    : "UPDATE vt_articles SET " + column + " = GREATEST(" + column +
                                          ", 1) - 1 WHERE id = ?";
  return db.UpdatePrepared(sql, {articleID});
}

}  // namespace vt

/*
 * Reads and writes the texts of one article in one locale, the pair that addresses a row in both
 * statements. The source hash is stored and returned as given; comparing it with the current
 * source is left to the caller.
 */
#include "stores/articles/article_translations.h"

#include "db/convert.h"

namespace vt::stores {

using namespace vt::db;

Result<std::optional<ArticleTranslation>> findArticleTranslation(SqlRunner& db, int64_t articleID,
                                                                 const std::string& locale) {
  auto row = db.GetRowPrepared(
      "SELECT title, summary, content_raw, content_html, source_hash, updated_at FROM vt_article_i18n "
      "WHERE article_id = ? AND locale = ?",
      {articleID, locale});
  if (!row) return std::unexpected(row.error());
  // Two layers are tested in turn: the Result for a failed statement, then the optional for a
  // missing row. Only after both may the row be dereferenced.
  if (!*row) return std::optional<ArticleTranslation>();
  const Row& r = **row;
  return ArticleTranslation{.articleID = articleID,
                            .locale = locale,
                            .title = toString(r.at("title")),
                            .summary = toString(r.at("summary")),
                            .contentRaw = toString(r.at("content_raw")),
                            .contentHtml = toString(r.at("content_html")),
                            .sourceHash = toString(r.at("source_hash")),
                            .updatedAt = toInt64(r.at("updated_at"))};
}

// A single upsert, so no prior lookup is needed and every text column is replaced, also by an
// empty one. MySQL by default counts 1 for a new row, 2 for a changed one and 0 when nothing
// differs, so a count of 0 is no failure.
Result<int64_t> saveArticleTranslation(SqlRunner& db, const ArticleTranslation& t) {
  return db.UpdatePrepared(
      "INSERT INTO vt_article_i18n (article_id, locale, title, summary, content_raw, content_html, source_hash, "
      "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON DUPLICATE KEY UPDATE title = VALUES(title), "
      "summary = VALUES(summary), content_raw = VALUES(content_raw), content_html = VALUES(content_html), "
      "source_hash = VALUES(source_hash), updated_at = VALUES(updated_at)",
      {t.articleID, t.locale, t.title, t.summary, t.contentRaw, t.contentHtml, t.sourceHash, t.updatedAt});
}

}  // namespace vt::stores

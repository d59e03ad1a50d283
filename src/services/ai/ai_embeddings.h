#pragma once
// The AI refresh of a published item or article: its per-locale texts, then one embedding vector
// per locale, kept in vt_item_embeddings / vt_article_embeddings with an "active" flag that
// follows whether the record is published.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "db/database.h"
#include "platform/base/error.h"
#include "platform/net/call_context.h"
#include "services/outside_calls/background_calls.h"

namespace vt::services {

// Start the refresh on db (kept until it ends) in a background task of its own, once one of the
// AI providers' places among `calls` is free, and return at once; verbose logs its failures.
void aiScheduleSyncItemEmbedding(BackgroundCalls& calls, std::shared_ptr<db::Database> db, bool verbose,
                                 int64_t itemID);
void aiScheduleSyncArticleEmbedding(BackgroundCalls& calls, std::shared_ptr<db::Database> db, bool verbose,
                                    int64_t articleID);

// The whole refresh of one record: a translation and two vectors, each call within 75 seconds.
inline constexpr std::chrono::minutes kAIRefreshTimeout{4};

// The refresh itself, its service calls made within the AI call: texts and vectors for a
// published record, inactive vectors otherwise. verbose logs the failures of a locale's texts or
// vector, which do not fail the refresh.
Status syncItemI18nAndEmbeddings(db::SqlRunner& db, int64_t itemID, bool verbose, const net::CallContext& ai);
Status syncArticleI18nAndEmbeddings(db::SqlRunner& db, int64_t articleID, bool verbose, const net::CallContext& ai);

// One locale's vector; no service call while the document and the provider are unchanged.
Status syncItemEmbeddingRow(db::SqlRunner& db, int64_t itemID, std::string_view locale, const net::CallContext& ai);
Status syncArticleEmbeddingRow(db::SqlRunner& db, int64_t articleID, std::string_view locale,
                               const net::CallContext& ai);

struct EmbedTexts {
  std::string title, intro, detail;  // for articles: title, summary, body
};
// The locale's text row, else the "zh-cn" row, else the record itself; none when nothing is found.
std::optional<EmbedTexts> loadItemI18nForEmbed(db::SqlRunner& db, int64_t itemID, std::string_view locale);
std::optional<EmbedTexts> loadArticleI18nForEmbed(db::SqlRunner& db, int64_t articleID, std::string_view locale);

std::string buildItemEmbedDocumentLocale(std::string_view locale, std::string_view title, std::string_view intro,
                                         std::string_view excerpt);
std::string buildArticleEmbedDocumentLocale(std::string_view locale, std::string_view title, std::string_view summary,
                                            std::string_view excerpt);

}  // namespace vt::services

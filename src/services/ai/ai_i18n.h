#pragma once
// The searchable texts of published items and articles per locale: a "zh-cn" copy of the record
// and an "en" row translated by the chat model whenever the Chinese texts changed.
#include <cstdint>
#include <string>
#include <string_view>

#include "db/sql_runner.h"
#include "platform/base/error.h"
#include "platform/net/call_context.h"

namespace vt::services {

// Lower-case hexadecimal SHA-256 of the bytes.
std::string sha256HexString(std::string_view text);
// Hash of the three texts trimmed and joined by the record separator 0x1E.
std::string itemI18nSourceHash(std::string_view title, std::string_view intro, std::string_view detail);
std::string articleI18nSourceHash(std::string_view title, std::string_view summary, std::string_view contentRaw);

// The JSON object inside a model's reply: a Markdown fence and text around the braces dropped.
std::string extractJSONObjectFromLLM(std::string_view reply);

struct ItemTranslateOut {
  std::string Title, Intro, DetailExcerpt;
};
struct ArticleTranslateOut {
  std::string Title, Summary, ContentExcerpt;
};
// Keys matched in any letter case, others ignored; a value that is not a text fails.
Result<ItemTranslateOut> decodeItemTranslation(std::string_view jsonText);
Result<ArticleTranslateOut> decodeArticleTranslation(std::string_view jsonText);

// Rewrite the "zh-cn" row from the record.
Status upsertItemI18nPrimary(db::SqlRunner& db, int64_t itemID);
Status upsertArticleI18nPrimary(db::SqlRunner& db, int64_t articleID);
// Make the "en" row current, asking the chat model (within the AI call) only when the Chinese
// texts changed.
Status ensureItemI18nEnglish(db::SqlRunner& db, int64_t itemID, const net::CallContext& ai);
Status ensureArticleI18nEnglish(db::SqlRunner& db, int64_t articleID, const net::CallContext& ai);

}  // namespace vt::services

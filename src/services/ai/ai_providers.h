#pragma once
// Choosing the AI provider (a row of vt_ai_llm_providers, which the site only reads) for chat
// and for embeddings, as the site settings say. Nothing is cached: every pick reads afresh.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sql_runner.h"
#include "platform/base/value.h"

namespace vt::services {

// The chat provider by ai_chat_pick_mode ("random", "default", else "sort"); none without an
// error when no provider qualifies. A failed read is returned.
Result<std::optional<Row>> aiPickProviderRow(db::SqlRunner& db);
// The embedding provider: ai_embed_default_provider_id when active, else the automatic order;
// the error "no active llm provider" otherwise, or the error of a failed read.
Result<Row> aiEmbedPickProviderRow(db::SqlRunner& db);
// One row drawn with the cryptographic source; none for an empty list.
std::optional<Row> aiRandomPickProviderRow(const std::vector<Row>& rows);
// The pairs of a JSON object of texts with blank names or values dropped; empty for anything else.
std::map<std::string, std::string> aiExtraHeadersMap(std::string_view json);
// A chat provider with model, key and base URL is to be had.
bool submitAIAssistAvailable(db::SqlRunner& db);

}  // namespace vt::services

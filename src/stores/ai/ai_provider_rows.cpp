/*
 * Reads AI provider rows with three queries assembled by one helper. select joins a column list, a
 * scope condition and a tail, and each public function supplies only the tail that orders or
 * narrows the result. Every query is limited to rows with status 1.
 */
#include "stores/ai/ai_provider_rows.h"

#include <string>
#include <string_view>

namespace vt::stores {

using namespace vt::db;

namespace {

// The tail follows the condition directly, so it must begin with a space and may add further AND
// terms. Values belong in placeholders, not in the tail.
std::string select(ProviderColumns columns, ProviderScope scope, std::string_view tail) {
  std::string sql =
      columns == ProviderColumns::Chat
          ? "SELECT id, name, base_url, api_key, chat_model, embedding_model, extra_headers_json, status, "
            "use_for_chat, "
            "use_in_random, sort_order, created_at, updated_at FROM vt_ai_llm_providers "
          : "SELECT id, name, base_url, api_key, embedding_model, extra_headers_json FROM vt_ai_llm_providers ";
  // The parentheses matter: AND binds tighter than OR, so without them a row with a null
  // use_for_chat would pass whatever its status.
  sql += scope == ProviderScope::ChatEligible ? "WHERE status = 1 AND (use_for_chat = 1 OR use_for_chat IS NULL)"
                                              : "WHERE status = 1";
  return sql + std::string(tail);
}

}  // namespace

Result<std::optional<Row>> firstAIProvider(SqlRunner& db, ProviderColumns columns, ProviderScope scope) {
  return db.GetRowPrepared(select(columns, scope, " ORDER BY sort_order ASC, id ASC"));
}

// An id that exists but lies outside the scope matches no row, just like an unknown id.
Result<std::optional<Row>> aiProviderInScope(SqlRunner& db, ProviderColumns columns, ProviderScope scope, int64_t id) {
  return db.GetRowPrepared(select(columns, scope, " AND id = ?"), {id});
}

Result<std::vector<Row>> listRandomChatProviders(SqlRunner& db) {
  return db.GetAllPrepared(select(ProviderColumns::Chat, ProviderScope::ChatEligible,
                                  " AND (use_in_random = 1 OR use_in_random IS NULL) ORDER BY id ASC"));
}

}  // namespace vt::stores

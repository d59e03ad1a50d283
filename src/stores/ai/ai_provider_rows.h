#pragma once
// The AI providers (vt_ai_llm_providers), which the site only reads. A row goes to the provider
// client as it is; which columns it carries depends on what it is picked for.
#include <cstdint>
#include <optional>
#include <vector>

#include "db/sql_runner.h"
#include "platform/base/error.h"

namespace vt::stores {

enum class ProviderColumns { Chat, Embedding };
// Every active provider, or only those that also serve chat (use_for_chat 1 or unset).
enum class ProviderScope { Active, ChatEligible };

// The first provider of the scope by sort order, then id.
// structure-allow(untyped-row): the provider client reads the row; its columns differ by what it is picked for
[[nodiscard]] Result<std::optional<Row>> firstAIProvider(db::SqlRunner& db, ProviderColumns columns,
                                                         ProviderScope scope);
// The provider with the id, when it is in the scope.
// structure-allow(untyped-row): the provider client reads the row; its columns differ by what it is picked for
[[nodiscard]] Result<std::optional<Row>> aiProviderInScope(db::SqlRunner& db, ProviderColumns columns,
                                                           ProviderScope scope, int64_t id);
// The chat-eligible providers open to random picking (use_in_random 1 or unset), by id.
// structure-allow(untyped-row): the provider client reads the row; its columns differ by what it is picked for
[[nodiscard]] Result<std::vector<Row>> listRandomChatProviders(db::SqlRunner& db);

}  // namespace vt::stores

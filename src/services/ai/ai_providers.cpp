/*
 * Turns the site settings into one provider row, trying the configured choice first and then wider
 * scopes. A failed read stops the search at once, while an empty result moves it on to the next
 * step. When nothing is left, the chat pick returns an empty optional and the embedding pick an
 * error.
 */
#include "services/ai/ai_providers.h"

#include <openssl/rand.h>

#include <boost/json.hpp>
#include <cstdint>

#include "core/settings/site_settings.h"
#include "platform/base/ascii.h"
#include "platform/base/utf8.h"
#include "services/ai/provider_client.h"
#include "stores/ai/ai_provider_rows.h"

namespace vt::services {

using namespace db;
using namespace vt::core;

std::optional<Row> aiRandomPickProviderRow(const std::vector<Row>& rows) {
  if (rows.empty()) return std::nullopt;
  unsigned char bytes[8] = {};
  // When the random source fails, the first row is used, so a non-empty list still yields a
  // provider.
  if (RAND_bytes(bytes, sizeof bytes) != 1) return rows.front();
  uint64_t n = 0;
  // Joins the bytes with the first one highest: 01 then 02 gives 0x0102, or 258.
  for (unsigned char b : bytes) n = (n << 8) | b;
  // The remainder is a valid index because the list is not empty: 258 with 4 rows picks index 2.
  return rows[n % rows.size()];
}

Result<std::optional<Row>> aiPickProviderRow(SqlRunner& db) {
  using stores::ProviderColumns;
  using stores::ProviderScope;
  // Case and outer blanks do not matter, and an unknown mode takes the ordered path at the end.
  const std::string mode = lowerAsciiTrimmed(siteConfigString(db, "ai_chat_pick_mode", "sort"));
  const int64_t defaultID = siteConfigInt(db, "ai_chat_default_provider_id", 0);

  if (mode == "random") {
    auto rows = stores::listRandomChatProviders(db);
    if (!rows) return std::unexpected(rows.error());
    // An empty list is no failure; the pick goes on to the ordered search below.
    if (!rows->empty()) return aiRandomPickProviderRow(*rows);
  } else if (mode == "default" && defaultID > 0) {
    auto row = stores::aiProviderInScope(db, ProviderColumns::Chat, ProviderScope::ChatEligible, defaultID);
    // Returns on an error or on a found row. Only a successful read that found nothing falls
    // through.
    if (!row || *row) return row;
  }
  auto row = stores::firstAIProvider(db, ProviderColumns::Chat, ProviderScope::ChatEligible);
  if (!row || *row) return row;
  return stores::firstAIProvider(db, ProviderColumns::Chat, ProviderScope::Active);
}

Result<Row> aiEmbedPickProviderRow(SqlRunner& db) {
  using stores::ProviderColumns;
  using stores::ProviderScope;
  if (int64_t defaultID = siteConfigInt(db, "ai_embed_default_provider_id", 0); defaultID > 0) {
    auto named = stores::aiProviderInScope(db, ProviderColumns::Embedding, ProviderScope::Active, defaultID);
    if (!named) return std::unexpected(named.error());
    if (*named) return std::move(**named);
  }
  // The order matters: chat-eligible rows are preferred, and the wider active scope is asked only
  // when there are none.
  for (ProviderScope scope : {ProviderScope::ChatEligible, ProviderScope::Active}) {
    auto first = stores::firstAIProvider(db, ProviderColumns::Embedding, scope);
    if (!first) return std::unexpected(first.error());
    if (*first) return std::move(**first);
  }
  return fail("no active llm provider");
}

std::map<std::string, std::string> aiExtraHeadersMap(std::string_view text) {
  std::map<std::string, std::string> out;
  text = utf8::trimSpace(text);
  if (text.empty()) return out;
  boost::system::error_code ec;
  boost::json::value doc = boost::json::parse(text, ec);
  if (ec || !doc.is_object()) return out;
  for (const auto& member : doc.as_object()) {
    // The check is a pass of its own because one value that is not a text voids the whole set:
    // {"X-A":"1","X-B":2} gives no headers, not just X-A.
    if (!member.value().is_string()) return {};
  }
  for (const auto& member : doc.as_object()) {
    std::string_view name = utf8::trimSpace(std::string_view(member.key()));
    std::string_view value = utf8::trimSpace(std::string_view(member.value().as_string()));
    // Names that become equal once trimmed share one entry, and the later value stays.
    if (!name.empty() && !value.empty()) out[std::string(name)] = std::string(value);
  }
  return out;
}

// A failed read counts as not available. Only the picked row is checked, and an empty chat_model
// fails here although callChat in ai_i18n.cpp would put in a default.
bool submitAIAssistAvailable(SqlRunner& db) {
  auto row = aiPickProviderRow(db);
  if (!row || !*row) return false;
  for (const char* column : {"chat_model", "api_key", "base_url"}) {
    if (rowText(**row, column).empty()) return false;
  }
  return true;
}

}  // namespace vt::services

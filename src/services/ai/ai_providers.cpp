#include "services/ai/ai_providers.h"

#include <openssl/rand.h>

#include <boost/json.hpp>

#include <cstdint>

#include "core/settings/site_settings.h"
#include "platform/base/utf8.h"
#include "services/ai/provider_client.h"

namespace vt {

namespace {

constexpr std::string_view kChatColumns =
    "SELECT id, name, base_url, api_key, chat_model, embedding_model, extra_headers_json, status, use_for_chat, "
    "use_in_random, sort_order, created_at, updated_at FROM vt_ai_llm_providers ";
constexpr std::string_view kEmbedColumns =
    "SELECT id, name, base_url, api_key, embedding_model, extra_headers_json FROM vt_ai_llm_providers ";
constexpr std::string_view kChatEligible = "status = 1 AND (use_for_chat = 1 OR use_for_chat IS NULL)";
constexpr std::string_view kPreferenceOrder = " ORDER BY sort_order ASC, id ASC";

std::string sql(std::string_view columns, std::string_view where, std::string_view tail = "") {
  return std::string(columns) + "WHERE " + std::string(where) + std::string(tail);
}

std::string lowerTrimmed(std::string_view s) {
  std::string out(utf8::trimSpace(s));
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

std::optional<Row> firstRow(SqlRunner* db, const std::string& query, const SqlArgs& args = {}) {
  auto row = db->GetRowPrepared(query, args);
  if (!row) return std::nullopt;
  return *row;
}

}  // namespace

std::optional<Row> aiRandomPickProviderRow(const std::vector<Row>& rows) {
  if (rows.empty()) return std::nullopt;
  unsigned char bytes[8] = {};
  if (RAND_bytes(bytes, sizeof bytes) != 1) return rows.front();
  uint64_t n = 0;
  for (unsigned char b : bytes) n = (n << 8) | b;
  return rows[n % rows.size()];
}

Result<std::optional<Row>> aiPickProviderRow(SqlRunner* db) {
  if (!db) return std::optional<Row>{};
  const std::string mode = lowerTrimmed(siteConfigString(db, "ai_chat_pick_mode", "sort"));
  const int64_t defaultID = siteConfigInt(db, "ai_chat_default_provider_id", 0);

  if (mode == "random") {
    auto rows = db->GetAllPrepared(
        sql(kChatColumns, kChatEligible, " AND (use_in_random = 1 OR use_in_random IS NULL) ORDER BY id ASC"));
    if (rows && !rows->empty()) return aiRandomPickProviderRow(*rows);
  } else if (mode == "default" && defaultID > 0) {
    if (auto row = firstRow(db, sql(kChatColumns, kChatEligible, " AND id = ?"), {defaultID}); row) return row;
  }
  if (auto row = firstRow(db, sql(kChatColumns, kChatEligible, kPreferenceOrder)); row) return row;
  auto last = db->GetRowPrepared(sql(kChatColumns, "status = 1", kPreferenceOrder));
  if (!last) return std::unexpected(last.error());
  return *last;
}

Result<Row> aiEmbedPickProviderRow(SqlRunner* db) {
  if (!db) return fail("no active llm provider");
  if (int64_t defaultID = siteConfigInt(db, "ai_embed_default_provider_id", 0); defaultID > 0) {
    if (auto row = firstRow(db, sql(kEmbedColumns, "status = 1 AND id = ?"), {defaultID})) return *row;
  }
  if (auto row = firstRow(db, sql(kEmbedColumns, kChatEligible, kPreferenceOrder))) return *row;
  if (auto row = firstRow(db, sql(kEmbedColumns, "status = 1", kPreferenceOrder))) return *row;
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
    if (!member.value().is_string()) return {};
  }
  for (const auto& member : doc.as_object()) {
    std::string_view name = utf8::trimSpace(std::string_view(member.key()));
    std::string_view value = utf8::trimSpace(std::string_view(member.value().as_string()));
    if (!name.empty() && !value.empty()) out[std::string(name)] = std::string(value);
  }
  return out;
}

bool submitAIAssistAvailable(SqlRunner* db) {
  if (!db) return false;
  auto row = aiPickProviderRow(db);
  if (!row || !*row) return false;
  for (const char* column : {"chat_model", "api_key", "base_url"}) {
    if (rowText(**row, column).empty()) return false;
  }
  return true;
}

}  // namespace vt

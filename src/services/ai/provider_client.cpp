/*
 * Turns a provider's database row into the client record of one call; rowText reads each column,
 * so an absent one ends as an empty string instead of an error.
 */
#include "services/ai/provider_client.h"

#include "db/convert.h"
#include "platform/base/utf8.h"
#include "services/ai/ai_providers.h"

namespace vt::services {

using namespace db;

std::string rowText(const Row& row, std::string_view column) {
  auto it = row.find(column);
  if (it == row.end()) return "";
  return utf8::trimmedCopy(toString(it->second));
}

OpenAICompatClient providerClient(const Row& provider) {
  OpenAICompatClient client;
  client.baseURL = rowText(provider, "base_url");
  client.apiKey = rowText(provider, "api_key");
  client.extraHeaders = aiExtraHeadersMap(rowText(provider, "extra_headers_json"));
  // Replaces the record's own default of 120 seconds with 90.
  client.timeout = kAIClientTimeout;
  return client;
}

}  // namespace vt::services

#pragma once
// A minimal client of an OpenAI-compatible service: chat completions and embeddings over JSON
// with a bearer key. Stateless; callers build one record per call from the provider they picked.
#include <chrono>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"
#include "platform/net/call_context.h"

namespace vt::services {

struct OpenAICompatMsg {
  std::string Role;  // "system" or "user"
  std::string Content;
};

// Replies larger than this are refused rather than held in memory.
inline constexpr std::size_t kAIReplyMaxBytes = std::size_t{16} << 20;

struct OpenAICompatClient {
  std::string baseURL;
  std::string apiKey;
  std::map<std::string, std::string> extraHeaders;
  // The whole exchange, as the HTTP client's time-out; the caller's context may end it sooner.
  std::chrono::milliseconds timeout{120'000};

  // baseURL trimmed, trailing "/" removed.
  std::string base() const;

  // The first choice's message content, trimmed (possibly empty).
  Result<std::string> ChatCompletion(const net::CallContext& ctx, std::string_view model,
                                     const std::vector<OpenAICompatMsg>& messages, int maxTokens) const;
  // The first vector of the reply.
  Result<std::vector<double>> CreateEmbeddings(const net::CallContext& ctx, std::string_view model,
                                               std::string_view input) const;
};

// "content-type" -> "Content-Type": the first letter and each letter after "-" upper-cased.
std::string canonicalHeaderName(std::string_view name);

}  // namespace vt::services

#pragma once
// The file host's API: chunked uploads (init, chunk, merge) and link lookups, authenticated with
// the X-API-Key header. Stateless; one value per call site.
#include <boost/json/object.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/error.h"
#include "platform/net/call_context.h"

namespace vt::services {

// The reply envelope of every request.
struct DrelmoAPIResp {
  bool success = false;
  std::string message;
  int64_t errorCode = 0;
  boost::json::object data;  // empty when absent or null
};

// A failed call: the failure, with the envelope when one was decoded.
struct DrelmoCallError : Error {
  std::optional<DrelmoAPIResp> reply;
};

template <typename T>
using DrelmoResult = std::expected<T, DrelmoCallError>;

inline constexpr std::size_t kDrelmoReplyMaxBytes = std::size_t{8} << 20;
inline constexpr std::size_t kDrelmoChunkReplyMaxBytes = std::size_t{4} << 20;

struct DrelmoClient {
  // The caller's place among the calls to the host and its deadline.
  net::CallContext context;
  std::string baseURL;
  std::string apiKey;
  // Each request's own limit; the caller's context may end it sooner.
  std::chrono::milliseconds timeout{120'000};

  // POST/GET path with an optional JSON body; the envelope when `success` is true.
  [[nodiscard]] DrelmoResult<DrelmoAPIResp> apiJSON(std::string_view method, std::string_view path,
                                                    const std::optional<boost::json::object>& body) const;
  [[nodiscard]] DrelmoResult<DrelmoAPIResp> InitUpload(std::string_view filename, int64_t size, std::string_view hash,
                                                       int64_t folderID) const;
  Status UploadChunk(std::string_view taskID, int64_t chunkIndex, std::string_view bytes) const;
  [[nodiscard]] DrelmoResult<DrelmoAPIResp> FetchAccessLinks(std::string_view fileID) const;
};

// The envelope of a reply body; a wrong type under one of its keys fails the whole decoding.
Result<DrelmoAPIResp> decodeDrelmoEnvelope(std::string_view body);

}  // namespace vt::services

#pragma once
// Small outgoing HTTP requests (identity providers, outside APIs) whose replies fit in memory.
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/error.h"

namespace vt {

struct OutgoingRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::chrono::milliseconds timeout{20000};  // the whole exchange
  std::size_t maxBodyBytes = 1 << 20;        // a longer reply body is cut here, not refused
};

struct IncomingReply {
  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;

  std::string header(std::string_view lowerName) const;
  bool ok() const { return status >= 200 && status <= 299; }
};

// Fails on transport errors and time-outs only; every HTTP status is a reply. Redirects are
// not followed.
Result<IncomingReply> sendRequest(const OutgoingRequest& request);

}  // namespace vt

#pragma once
// Small outgoing HTTP requests (identity providers, outside APIs) whose replies fit in memory.
#include <chrono>
#include <cstddef>
#include <string>

#include "platform/base/error.h"
#include "platform/net/http_transfer.h"

namespace vt::net {

struct OutgoingRequest {
  std::string method = "GET";
  std::string url;
  HeaderPairs headers;
  std::string body;
  std::chrono::milliseconds timeout{0};  // the whole exchange, besides the context's deadline; 0: none
  std::size_t maxBodyBytes = 1 << 20;    // a longer reply body is cut here, not refused
};

using IncomingReply = HttpReply;

// Fails on transport errors, time-outs and the context's end only; every HTTP status is a reply.
// Redirects are not followed. A body without a Content-Type goes as a form.
Result<IncomingReply> sendRequest(const OutgoingRequest& request, const CallContext& ctx);

}  // namespace vt::net

#pragma once
// One HTTP exchange over libcurl for the object-store client.
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/error.h"
#include "platform/net/call_context.h"

namespace vt {

using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

struct HttpCall {
  std::string method;
  std::string url;
  HeaderPairs headers;
  std::string body;
};

struct HttpReply {
  long status = 0;
  HeaderPairs headers;  // names in lower case
  std::string body;      // the body, unless a sink took it

  std::string header(std::string_view lowerName) const;
};

// Takes the body of a 2xx reply chunk by chunk; returning false ends the transfer early, which
// is not an error.
using BodySink = std::function<bool(std::string_view chunk)>;

// Fails on transport errors and the context's deadline or cancellation, not on HTTP statuses.
// Bodies kept in the reply are capped so a misbehaving server cannot exhaust memory.
Result<HttpReply> httpTransfer(const HttpCall& call, const CallContext& ctx, const BodySink& sink = {});

}  // namespace vt

#pragma once
// Outgoing HTTP exchanges over libcurl, for every client of outside services: the object store,
// identity providers, the AI providers, the file host and the official hub.
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/error.h"
#include "platform/net/call_context.h"

namespace vt::net {

using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

struct HttpCall {
  std::string method;
  std::string url;
  HeaderPairs headers;  // no Content-Type: see HttpOptions::untypedBodyAsForm
  std::string body;
};

struct HttpReply {
  long status = 0;
  HeaderPairs headers;  // names in lower case
  std::string body;     // the body, unless a sink took it

  std::string header(std::string_view lowerName) const;
  bool ok() const { return status >= 200 && status <= 299; }
};

// How one call may run besides its context.
struct HttpOptions {
  std::size_t maxKeptBody = 8 << 20;
  // A longer body is cut at maxKeptBody and the rest read and dropped; otherwise the call fails.
  bool cutLongBody = false;
  std::chrono::milliseconds connectTimeout{15000};  // 0: bounded only by the whole call's time
  std::chrono::milliseconds timeout{0};             // the whole call, besides the deadline; 0: none
  // A body sent without a Content-Type goes as a form (libcurl's own default); otherwise it goes
  // without one, as signed requests need.
  bool untypedBodyAsForm = false;
  // What transport failures start with; blank: "http <METHOD>".
  std::string label;
  // The failure for a body over maxKeptBody that is not cut; blank: "<label>: reply body too large".
  std::string tooLongFailure;
};

// Takes the body of a 2xx reply chunk by chunk; returning false ends the transfer early, which
// is not an error.
using BodySink = std::function<bool(std::string_view chunk)>;

// Fails on transport errors, time-outs and the context's deadline or cancellation (also at once
// for a context without a call slot), not on HTTP statuses. Redirects are not followed. Bodies kept in the reply are
// capped so a misbehaving server cannot exhaust memory.
Result<HttpReply> httpTransfer(const HttpCall& call, const CallContext& ctx, const BodySink& sink = {},
                               const HttpOptions& options = {});

}  // namespace vt::net

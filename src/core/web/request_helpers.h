#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/base/value.h"
#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vt::core {

// The client's IP address. Forwarding headers (X-Forwarded-For, then X-Real-IP) count only when
// the deployment trusts its reverse proxy (app.trust_forwarded_host); otherwise anyone could
// claim any address. Falls back to the host part of the connection's remote address.
std::string getClientIP(const http::Request& req, bool trustForwarded);

// The target when it is a path on this site of at most kMaxRedirectBytes, else the empty text
// (callers use their default).
inline constexpr std::size_t kMaxRedirectBytes = 2048;
std::string safeRedirect(std::string_view target);

// Whether the answer to req goes out as JSON rather than as a page: an /api/ path, a JSON body
// already written by the handler, an AJAX call, or an Accept that asks for JSON and not HTML.
bool wantsJSONReply(const http::Request& req, const http::Response& written);

// The positive ids as a set keyed by their decimal text, each value true (for template lookups).
Map int64SetMap(std::span<const int64_t> ids);

}  // namespace vt::core

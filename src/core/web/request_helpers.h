#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/base/value.h"
#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vt::core {

// The target when it is a path on this site of at most kMaxRedirectBytes, else the empty text
// (callers use their default).
inline constexpr std::size_t kMaxRedirectBytes = 2048;
std::string safeRedirect(std::string_view target);

// An AJAX request of the back office's scripts: X-Requested-With "XMLHttpRequest" (any case) or
// the form value _ajax "1".
bool adminIsAjax(const http::Request& req);

// Whether the answer to req goes out as JSON rather than as a page: an /api/ path, a JSON body
// already written by the handler, or a request that asks for JSON.
bool wantsJSONReply(const http::Request& req, const http::Response& written);
// What of that the request's headers decide: an AJAX call, or an Accept that asks for JSON and
// not HTML.
bool asksForJSON(const http::Request& req);

// The posted form field as a whole number: 0 when absent or no number, clamped when out of range.
int64_t formInt64(const http::Request& req, std::string_view name);

// The positive ids as a set keyed by their decimal text, each value true (for template lookups).
Map int64SetMap(std::span<const int64_t> ids);

}  // namespace vt::core

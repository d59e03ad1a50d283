#pragma once
// Addresses of articles and the article a route names.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/route/route_context.h"
#include "platform/http/request.h"

namespace vt::articles {

inline constexpr std::string_view kArticleListPath = "/articles";

// The article's public reference under `refSecret`; empty when it cannot be made.
std::string articleRefOrEmpty(int64_t articleID, std::string_view refSecret);
// "/article/" followed by the public reference, or "#" when it cannot be made.
std::string articleDetailURL(int64_t articleID, std::string_view refSecret);

// The {ref} path value read as a public reference or a legacy decimal id; 0 when it is neither.
int64_t articleIDFromPath(const http::Request& req, const core::RouteContext& ctx);

}  // namespace vt::articles

#pragma once
#include <string>
#include <string_view>

namespace vt::http {

// Lexical cleaning of a slash-separated path: doubled slashes, "." and ".." segments removed,
// ".." at the root dropped, no trailing slash except for "/"; an empty result becomes ".".
std::string cleanPath(std::string_view path);
// A request path as the router matches it: rooted, cleaned, and keeping a trailing slash.
std::string cleanRequestPath(std::string_view path);

}  // namespace vt::http

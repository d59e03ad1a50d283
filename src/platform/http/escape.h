#pragma once
// Percent-encoding as URLs and form bodies use it.
#include <optional>
#include <string>
#include <string_view>

namespace vt::http {

// Form/query component: unreserved bytes stay, space becomes '+', the rest %XX.
std::string queryEscape(std::string_view s);
// Inverse of queryEscape; empty when a '%' is not followed by two hex digits.
std::optional<std::string> queryUnescape(std::string_view s);
// Path text: '+' stays itself; empty when a '%' escape is malformed.
std::optional<std::string> pathUnescape(std::string_view s);
// Escapes '&', '<', '>', '"' and '\'' for HTML text and attributes.
std::string htmlEscape(std::string_view s);

}  // namespace vt::http

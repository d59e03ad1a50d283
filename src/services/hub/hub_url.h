#pragma once
// Every request to the official hub is built here, on one base URL for the process.
#include <map>
#include <string>
#include <string_view>

namespace vt {

// app.official_hub_url when the deployment sets one, else the official hub origin chosen at
// start-up, else the brand's web-site URL; without trailing "/".
std::string HubBaseURL();

// base + "/" + path (leading "/" dropped) + "?" + the non-blank parameters, keys in byte order,
// query-escaped with "+" for a blank.
std::string officialHubAPIURL(std::string_view path, const std::map<std::string, std::string>& params);

// Query escaping of one key or value (form style: a blank becomes "+").
std::string queryEscape(std::string_view s);

}  // namespace vt

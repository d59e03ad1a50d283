#pragma once
// Every request to the official hub is built here, on one base URL for the process.
#include <map>
#include <string>
#include <string_view>

#include "core/config/config.h"

namespace vt::services {

// app.official_hub_url when the configuration (may be null) sets one, else the official hub
// origin chosen at start-up, else the brand's web-site URL; without trailing "/".
std::string HubBaseURL(const core::Config* config);

// HubBaseURL(config) + "/" + path (leading "/" dropped) + "?" + the non-blank parameters, keys in byte order,
// query-escaped with "+" for a blank.
std::string officialHubAPIURL(const core::Config* config, std::string_view path,
                              const std::map<std::string, std::string>& params);

// Query escaping of one key or value (form style: a blank becomes "+").
std::string queryEscape(std::string_view s);

}  // namespace vt::services

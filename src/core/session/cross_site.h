#pragma once
#include <functional>
#include <string>

#include "platform/http/handler.h"

namespace vt::core {

// What names this site besides the Host header the request was sent with, and besides the
// X-Forwarded-Host of a request that came through a trusted proxy.
struct SiteOrigins {
  std::string siteURL;  // the configured public address (admin.site_url)
};

// Refuses state-changing requests (POST, PUT, PATCH, DELETE) that a page of another site made:
// their Origin names another site, or without Origin, Sec-Fetch-Site says so, or without either,
// the Referer is another site's. Requests with none of them (scripts, curl) pass. Also refuses a
// JSON body not declared as JSON, and a body without a type, since browsers let other sites send
// those without asking first. `origins` is asked per request.
http::Handler refuseCrossSiteRequests(http::Handler next, std::function<SiteOrigins()> origins);

}  // namespace vt::core

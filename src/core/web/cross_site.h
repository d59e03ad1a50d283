#pragma once
#include <functional>

#include "platform/http/handler.h"

namespace vt {

// Refuses state-changing requests (POST, PUT, PATCH, DELETE) that a page of another site made:
// their Origin names another host, or without Origin, Sec-Fetch-Site says so, or without either,
// the Referer is another host's. Requests with none of them (scripts, curl) pass. Also refuses a
// JSON body not declared as JSON, and a body without a type, since browsers let other sites send
// those without asking first. trustForwarded tells whether X-Forwarded-Host names this site.
http::Handler refuseCrossSiteRequests(http::Handler next, std::function<bool()> trustForwarded);

}  // namespace vt

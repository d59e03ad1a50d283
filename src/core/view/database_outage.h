#pragma once
// While the database cannot be reached, a request whose database calls failed for that reason
// is answered "unavailable" (503 with Retry-After, as a page or as JSON in the request's own
// form) in place of whatever its handler made of the failure: an outage must never read as an
// empty list, a missing page, a wrong password or a sign-out. The site recovers by itself once
// the database answers again.
#include "platform/http/handler.h"

namespace vt::core {

inline constexpr int kDatabaseRetryAfterSeconds = 30;

// Wraps the route table; the install wizard's own database checks pass through untouched.
http::Handler databaseOutageMiddleware(http::Handler next);

// The 503 answer itself, replacing anything written to res except its headers.
void respondDatabaseUnavailable(const http::Request& req, http::Response& res);

}  // namespace vt::core

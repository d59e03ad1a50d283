#pragma once
// While the database cannot be reached, a request whose database calls failed for that reason
// is answered "unavailable" (503 with Retry-After, as a page or as JSON in the request's own
// form) in place of whatever its handler made of the failure: an outage must never read as an
// empty list, a missing page, a wrong password or a sign-out. The site recovers by itself once
// the database answers again.
#include <chrono>

#include "core/view/error_reply.h"
#include "platform/http/handler.h"

namespace vt::core {

// How long after its arrival a request may wait for the database (for a pooled connection, a new
// connection's turn, a kept value another request renews) or start a statement: as long as it may
// wait for a worker. A statement begun before then ends within its reply bound, a connection
// opened then within its connect bound and its settings' reply bound, so a request is answered
// within about 18 s of its arrival however long the database hangs.
inline constexpr std::chrono::seconds kRequestDatabaseWait{10};

inline constexpr int kDatabaseRetryAfterSeconds = 30;
// What a client is told to wait when a row it needs stayed locked past the lock wait bound.
inline constexpr int kDatabaseBusyRetryAfterSeconds = 5;

// Wraps the route table; the install wizard's own database checks pass through untouched.
http::Handler databaseOutageMiddleware(http::Handler next);

// Bounds the database waits of each request under it to `wait` after its arrival
// (platform/mysql/link_watch.h); the outermost of the page layers, so that the reads before the
// route (the page settings, the session) are bounded too. The install wizard's pass untouched.
http::Handler databaseWaitBoundMiddleware(http::Handler next, std::chrono::milliseconds wait = kRequestDatabaseWait);

// The 503 answer itself, replacing anything written to res except its headers; a write that did not
// happen tells so as notDone says.
void respondDatabaseUnavailable(const http::Request& req, http::Response& res, const NotDone& notDone = {});
// The same 503 for a database that answers but kept a row this request needed locked past the
// lock wait bound (and its retries), or is at its limits: busy, not gone, so the client is told
// to come back sooner.
void respondDatabaseBusy(const http::Request& req, http::Response& res, const NotDone& notDone = {});
// The same 503 for a database that answers but takes no writes (it runs read-only).
void respondDatabaseReadOnly(const http::Request& req, http::Response& res, const NotDone& notDone = {});

}  // namespace vt::core

#pragma once
// The body of the server's own 503 for a request it refused before any route ran: the queue for a
// worker was full, the request waited in it too long, or the server stops
// (http::ServerOptions::busyReply). In the request's own form as far as its path and headers
// tell, at no cost: no template, no database, no site settings, so that the I/O thread that
// writes it never waits; in the fallback locale, which the request's own is not known before its
// route.
#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vt::core {

// JSON under /api/ and for a request that asks for JSON, else a short page.
void writeServerBusy(const http::Request& req, http::Response& res);

}  // namespace vt::core

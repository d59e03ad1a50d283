#pragma once
#include "platform/http/handler.h"

namespace vt {

// Sets the browser-hardening headers on every response before the wrapped handler runs;
// handlers may overwrite them.
http::Handler SecurityHeaders(http::Handler next);

// True when the request came over TLS or through a proxy that says it did.
bool requestIsHTTPS(const http::Request& req);

}  // namespace vt

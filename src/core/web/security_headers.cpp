/*
 * Wraps a handler so that each response starts out with a fixed set of browser policy headers,
 * with Strict-Transport-Security added only when the request counts as HTTPS.
 */
#include "core/web/security_headers.h"

#include <strings.h>

#include <utility>

namespace vt {

bool requestIsHTTPS(const http::Request& req) {
  // The forwarded value must match as a whole, in any case: "HTTPS" passes, a list such as
  // "https,http" does not.
  return req.tls || strcasecmp(req.header("X-Forwarded-Proto").c_str(), "https") == 0;
}

http::Handler SecurityHeaders(http::Handler next) {
  return [next = std::move(next)](http::Request& req, http::Response& res) {
    res.setHeader("X-Content-Type-Options", "nosniff");
    res.setHeader("Referrer-Policy", "strict-origin-when-cross-origin");
    res.setHeader("X-Frame-Options", "SAMEORIGIN");
    res.setHeader("Content-Security-Policy",
                  "default-src 'self'; img-src 'self' data: blob: https:; media-src 'self' data: blob: https:; "
                  "style-src 'self' 'unsafe-inline' https:; script-src 'self' 'unsafe-inline' https:; "
                  "font-src 'self' data: https:; connect-src 'self' https: wss: blob:; frame-src 'self' https:; "
                  "frame-ancestors 'self'; base-uri 'self'; form-action 'self'");
    res.setHeader("Permissions-Policy", "camera=(), microphone=(), geolocation=()");
    // Browsers ignore this header over plain HTTP; 31536000 seconds make 365 days of HTTPS only.
    if (requestIsHTTPS(req)) res.setHeader("Strict-Transport-Security", "max-age=31536000; includeSubDomains");
    next(req, res);
  };
}

}  // namespace vt

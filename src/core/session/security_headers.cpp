/*
 * Builds the content policy around the object store's origins and sets it, with the other
 * hardening headers, before passing the request on. The origins come through a callback, so a
 * changed store shows in the next response without rebuilding the handler chain.
 */
#include "core/session/security_headers.h"

#include <utility>

#include "core/session/absolute_url.h"

namespace vt::core {

namespace {

std::string withOrigin(std::string sources, const std::string& origin) {
  if (!origin.empty()) sources += " " + origin;
  return sources;
}

}  // namespace

std::string contentSecurityPolicy(const StorePolicyOrigins& store) {
  // When both origins are equal, media-src would list the same one twice, so the second is
  // blanked; connect-src still takes store.upload.
  const std::string videoOrigin = store.upload == store.media ? "" : store.upload;
  return "default-src 'self'; img-src " + withOrigin("'self' data: blob: https:", store.media) + "; media-src " +
         withOrigin(withOrigin("'self' data: blob: https:", store.media), videoOrigin) +
         "; style-src 'self' 'unsafe-inline' https:; script-src 'self' 'unsafe-inline' https:; "
         "font-src 'self' data: https:; connect-src " +
         withOrigin("'self' https: wss: blob:", store.upload) +
         "; frame-src 'self' https:; frame-ancestors 'self'; base-uri 'self'; form-action 'self'";
}

http::Handler SecurityHeaders(http::Handler next, std::function<StorePolicyOrigins()> storeOrigins) {
  return [next = std::move(next), storeOrigins = std::move(storeOrigins)](http::Request& req, http::Response& res) {
    res.setHeader("X-Content-Type-Options", "nosniff");
    res.setHeader("Referrer-Policy", "strict-origin-when-cross-origin");
    res.setHeader("X-Frame-Options", "SAMEORIGIN");
    // Calling an empty std::function throws, hence the test; default origins leave just the fixed
    // sources.
    res.setHeader("Content-Security-Policy",
                  contentSecurityPolicy(storeOrigins ? storeOrigins() : StorePolicyOrigins{}));
    res.setHeader("Permissions-Policy", "camera=(), microphone=(), geolocation=()");
    // Browsers ignore this header over plain http.
    if (requestIsHTTPS(req)) res.setHeader("Strict-Transport-Security", "max-age=31536000; includeSubDomains");
    next(req, res);
  };
}

}  // namespace vt::core

#pragma once
#include <functional>
#include <string>

#include "platform/http/handler.h"

namespace vt::core {

// Origins of the deployment's object store that the policy admits beyond its fixed sources:
// the store's API, which pages upload to and play videos from through signed links (connect-src,
// media-src), and its public base, where stored images load from (img-src, media-src). Empty
// members add nothing.
struct StorePolicyOrigins {
  std::string upload;
  std::string media;
};

// The Content-Security-Policy value with the store's origins added.
std::string contentSecurityPolicy(const StorePolicyOrigins& store);

// Sets the browser-hardening headers on every response before the wrapped handler runs;
// handlers may overwrite them. storeOrigins, when given, is asked on every request; HSTS goes out
// over TLS, or when a trusted proxy says the visitor used https.
http::Handler SecurityHeaders(http::Handler next, std::function<StorePolicyOrigins()> storeOrigins = {});

}  // namespace vt::core

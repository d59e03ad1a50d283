#pragma once
// The public origin of the site as a request reached it, for canonical addresses and links
// that leave the page (structured data, sitemaps, sign-out return addresses). Forwarding
// headers count only when the deployment trusts its reverse proxy (app.trust_forwarded_host);
// the configuration is the request context's, and a request without one trusts none.
#include <string>
#include <string_view>

#include "platform/http/request.h"

namespace vt::core {

// "https" or "http".
std::string requestScheme(const http::Request& req);
// The host (with any port) the visitor addressed.
std::string requestHost(const http::Request& req);
// The host name without port, lower-cased.
std::string hostNameOnly(std::string_view host);

// Scheme "://" host; empty when the request names no host.
std::string absoluteOrigin(const http::Request& req);
// The origin followed by the path (a "/" added in front when missing); empty without origin.
std::string absoluteURL(const http::Request& req, std::string_view path);

}  // namespace vt::core

#pragma once
// The public origin of the site, for canonical addresses and links that leave the page
// (structured data, sitemaps, sign-out return addresses): the configured site address when there
// is one, else the origin the request reached. Forwarding headers count only on a request that
// came through a trusted proxy (http::Request::viaTrustedProxy, core/web/client_address.h); the
// site address is the request context's configuration's, and a request without one knows none.
#include <string>
#include <string_view>

#include "core/config/config.h"
#include "platform/http/request.h"

namespace vt::core {

// True when the visitor reached the site over https: TLS on this connection, or, only through a
// trusted proxy, the proxy saying so (X-Forwarded-Proto and its kin).
bool requestIsHTTPS(const http::Request& req);

// "https" or "http".
std::string requestScheme(const http::Request& req);
// The host (with any port) the visitor addressed.
std::string requestHost(const http::Request& req);
// The host name without port, lower-cased.
std::string hostNameOnly(std::string_view host);

// Scheme "://" host[:port] of an http(s) site address (its path dropped); empty for anything else.
std::string siteURLOrigin(std::string_view siteURL);

// The configured site address's origin when set; else scheme "://" host of the request, empty
// when the request names no host. The Host header never decides it while a site address is set.
std::string absoluteOrigin(const http::Request& req);
// The origin followed by the path (a "/" added in front when missing); empty without origin.
std::string absoluteURL(const http::Request& req, std::string_view path);

// What the answers above (and the security headers and the locale cookie, which follow the https
// test) read of req besides the configured site address, reduced to what decides them: two
// requests with the same text get the same answers. For a cache of replies, which keys on it
// instead of the headers a client may fill at will.
std::string originInputs(const http::Request& req);

}  // namespace vt::core

#pragma once
// The installed site's request path as start-up builds it (and the tests that serve over real
// connections): the layers every request passes, outermost first, and the server's options that
// go with the route table.
#include "core/config/config.h"
#include "core/web/cross_site.h"
#include "platform/http/handler.h"
#include "platform/http/router.h"
#include "platform/http/server.h"

namespace vt {

// What names the site besides a request's Host, under the configuration current at the moment.
core::SiteOrigins currentSiteOrigins();
// Whether the current configuration trusts the proxy's forwarding headers, for the layers in
// front of the request context.
bool forwardingTrustedNow();

// Compression, security headers, the install check, the cross-site refusal, then static files
// straight to the router and pages through the locale, the request context and the
// database-outage reply (the contract layer sits in their routes).
http::Handler siteRequestChain(const http::Router& router);

// Each route's body rule before the body is read, static files on the I/O threads, and the
// per-client connection caps under the configuration's forwarding trust. `router` must outlive
// the server.
http::ServerOptions siteServerOptions(const http::Router& router, const core::Config* config);

}  // namespace vt

#pragma once
// The normal mode's server as the site runs it: the middleware chain around the route table and
// the server's options. Start-up and the tests that serve the site over real connections use the
// same two.
#include <memory>

#include "core/session/cross_site.h"
#include "core/web/mark_holds.h"
#include "db/database.h"
#include "platform/http/handler.h"
#include "platform/http/router.h"
#include "platform/http/server.h"
#include "services/site_work/site_work.h"

namespace vt {

// The origins the cross-site check accepts, from the current configuration.
core::SiteOrigins siteOrigins();

// The anonymous page cache (app/page_cache/anonymous_pages.h), compression, security headers, the install check, the
// cross-site refusal, then for pages (not static files) the locale, the writer's mark in db's change log, the request
// context and the database-outage reply, outermost first, around the router (the contract layer sits in its routes).
// `db` is the site's open database, `work` the site's background work and mail, which must outlive the handler.
http::Handler siteHandler(const http::Router& router, std::shared_ptr<db::Database> db, services::SiteWork& work);

// Each route's body rule before the body is read, static files on the I/O threads, the current
// configuration's forwarding trust (which peers are proxies whose forwarding headers are believed)
// and the per-client connection caps under it, its bound on a request's wait for a worker, and
// the site's form of the busy reply, the anonymous pages db keeps answered on the I/O threads, and
// requests held off the workers for their writer's mark (`markHolds`: the site's bounds unless a
// test lengthens the wait). The router must outlive the server the options are given to.
http::ServerOptions siteServerOptions(const http::Router& router, std::shared_ptr<db::Database> db = db::GetDB(),
                                      core::MarkHoldBounds markHolds = {});

}  // namespace vt

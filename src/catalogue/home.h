#pragma once
#include <string>
#include <string_view>

#include "core/config/config.h"
#include "core/route/route_context.h"
#include "core/view/page_data.h"
#include "db/sql_runner.h"
#include "platform/http/handler.h"

namespace vt::catalogue {

// GET and HEAD of "/": the featured and latest cards, the site's title texts, the canonical
// address and the structured data describing the site and its search.
void HandleHome(http::Request& req, http::Response& res, const core::RouteContext& ctx);
// The catch-all route: the site's not-found page for every path no other route takes.
void HandleUnknownPath(http::Request& req, http::Response& res);

struct HomePageView {
  List featured, latest;  // cards as the item lists give them
  std::string siteName, description;
  std::string canonicalURL;  // empty when the request names no host
};

// The home page read on db; `config` may be null (none loaded).
Result<HomePageView> homePageView(const http::Request& req, db::SqlRunner& db, const core::Config* config);

// The page record: the frame, the cards and the title record; the canonical address and the
// structured data only when there is a canonical address.
core::TemplateData homePageData(const http::Request& req, const HomePageView& view);

// The schema.org WebSite record of the home page (the view's site texts and canonical address) as
// compact JSON safe inside a script element.
std::string homeStructuredData(const http::Request& req, const HomePageView& view);

}  // namespace vt::catalogue

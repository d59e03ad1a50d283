#pragma once
// The routes that lead to the browse list: the list itself and the shorter and older addresses
// that redirect to it.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/route/route_context.h"
#include "db/sql_runner.h"
#include "platform/base/error.h"
#include "platform/http/handler.h"

namespace vt::catalogue {

// GET /source
void HandleSoftBrowseUnified(http::Request& req, http::Response& res, const core::RouteContext& ctx);
// GET /soft
void HandleSoftBrowse(http::Request& req, http::Response& res);
// GET /category/{slug}, /lang/{slug} and /database/{slug}
void HandleSoftBrowseCategory(http::Request& req, http::Response& res, const core::RouteContext& ctx);
void HandleSoftBrowseLang(http::Request& req, http::Response& res, const core::RouteContext& ctx);
void HandleSoftBrowseDatabase(http::Request& req, http::Response& res, const core::RouteContext& ctx);

// The stored slug of a shown dictionary row matching the slug, none, or the read's error.
using SlugResolver = std::function<Result<std::optional<std::string>>(db::SqlRunner& db, std::string_view slug)>;

// 301 to the list with `key` set to the resolved slug and every other query value kept.
void browseRedirectToBrowseWithParam(const http::Request& req, http::Response& res, db::SqlRunner& db,
                                     std::string_view key, std::string_view slug, const SlugResolver& resolve);
// 301 to the list without the filter parameters (for when the filter panels are hidden).
void browseRedirectWhenFiltersHidden(const http::Request& req, http::Response& res);
std::string browseSansFilterRedirectTarget(const http::Request& req);
// Answers a 301 folding `cat` and `catalog` into `category` and returns true when the query
// has either key.
bool browseRedirectLegacyCategoryParams(const http::Request& req, http::Response& res);

}  // namespace vt::catalogue

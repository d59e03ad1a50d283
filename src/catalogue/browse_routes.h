#pragma once
// The routes that lead to the browse list: the list itself and the shorter and older addresses
// that redirect to it.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "db/sql_runner.h"
#include "platform/base/error.h"
#include "platform/http/handler.h"

namespace vt::catalogue {

void HandleSoftBrowseUnified(http::Request& req, http::Response& res);  // GET /source
void HandleSoftBrowse(http::Request& req, http::Response& res);         // GET /soft
void HandleSoftBrowseCategory(http::Request& req, http::Response& res);  // GET /category/{slug}
void HandleSoftBrowseLang(http::Request& req, http::Response& res);      // GET /lang/{slug}
void HandleSoftBrowseDatabase(http::Request& req, http::Response& res);  // GET /database/{slug}

// The stored slug of a shown dictionary row matching the slug, none, or the read's error.
using SlugResolver = std::function<Result<std::optional<std::string>>(db::SqlRunner& db, std::string_view slug)>;

// 301 to the list with `key` set to the resolved slug and every other query value kept.
void browseRedirectToBrowseWithParam(const http::Request& req, http::Response& res, std::string_view key,
                                     std::string_view slug, const SlugResolver& resolve);
// 301 to the list without the filter parameters (for when the filter panels are hidden).
void browseRedirectWhenFiltersHidden(const http::Request& req, http::Response& res);
std::string browseSansFilterRedirectTarget(const http::Request& req);
// Answers a 301 folding `cat` and `catalog` into `category` and returns true when the query
// has either key.
bool browseRedirectLegacyCategoryParams(const http::Request& req, http::Response& res);

}  // namespace vt::catalogue
